#pragma once
// The small free functions every subsystem shares: conversions between the wide string kinds and
// narrow text, number <-> text, four-character codes and byte order, paths, enumeration-list look-ups,
// the raw byte copies through which typed values cross the message queues, parameter field types,
// and a few flag and processor utilities.
//
// "Wide string" is std::u16string, the class library's string is CString; narrow ("ANSI") text is
// UTF-8. Numbers never depend on the process locale. Paths use '/' when built and accept '\' or '/'
// when read. Unless noted, every function is pure and may run on any thread; the path look-ups do file
// I/O and `LookupNameInTable` may show a message, so neither belongs on the audio thread.

#include "engine/MpBlob.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <string>
#include <string_view>

// ---- Text conversions -----------------------------------------------------------------------------

std::u16string CStringToWString(const CString& text);
CString WStringToCString(const std::u16string& text);
/// Narrow text of the platform's code page (UTF-8 here) to wide.
std::u16string AnsiToWString(std::string_view ansi);
std::u16string Utf8ToWString(std::string_view utf8);
/// Wide to narrow (UTF-8).
std::string CStringToAnsiString(const CString& text);
/// Wide to narrow into a buffer of `size` bytes: cut on a character boundary so that it fits with its
/// terminator, always terminated; nothing is written when size <= 0 (or the buffer is null).
/// Returns the bytes written, terminator excluded. Allocates nothing (audio thread).
int CStringToAnsiBuffer(const CString& text, char* buffer, int size);
/// Copies the text into a buffer of `capacity` wide characters: at most capacity - 1 characters (a
/// surrogate pair is never split) and always a terminator; nothing is written when capacity <= 0.
/// Returns the characters written, terminator excluded.
int CopyCStringToBuffer(const CString& text, char16_t* buffer, int capacity);

// ---- Text to number and number to text ------------------------------------------------------------

/// The decimal number at the start of the text (wcstod rules, no locale); 0 when there is none.
double CStringToDouble(const CString& text);
float WStringToFloat(const std::u16string& text);
/// The integer at the start of the text in `base` (wcstol rules), saturated to int32.
int32_t CStringToLong(const CString& text, int base = 10);
int32_t WStringToLong(const std::u16string& text, int base = 10);

/// The typed text conversions of the value templates; a null text reads as empty.
void TextToCString(const char16_t* text, CString& value);
void TextToFloat(const char16_t* text, float& value);
/// Base 10.
void TextToInt(const char16_t* text, int32_t& value);
/// Base 10, kept to its low 16 bits as the 16-bit value always was.
void TextToShort(const char16_t* text, int16_t& value);
/// A base-10 integer other than 0.
void TextToBool(const char16_t* text, bool& value);
void TextToDouble(const char16_t* text, double& value);
/// Stands where a blob would parse its default text: a blob's default is always empty.
void DoNothingWithArgs(const char16_t* text, MpBlob& value);

/// The same family as one overload set, for templates over the value type.
inline void TextToValue(const char16_t* text, CString& value)
{
    TextToCString(text, value);
}
inline void TextToValue(const char16_t* text, float& value)
{
    TextToFloat(text, value);
}
inline void TextToValue(const char16_t* text, int32_t& value)
{
    TextToInt(text, value);
}
inline void TextToValue(const char16_t* text, int16_t& value)
{
    TextToShort(text, value);
}
inline void TextToValue(const char16_t* text, bool& value)
{
    TextToBool(text, value);
}
inline void TextToValue(const char16_t* text, double& value)
{
    TextToDouble(text, value);
}
inline void TextToValue(const char16_t* text, MpBlob& value)
{
    DoNothingWithArgs(text, value);
}

/// "%d".
CString IntToText(int32_t value);
/// The value with `decimals` decimals ("%.Nf"). A negative count chooses by magnitude: 0 gets 1
/// decimal, below 0.1 gets 4, 0.1 up to 10 gets 2, above 10 gets 1.
CString FloatToText(double value, int decimals);
/// "%f" without trailing zeros, and without the point when nothing follows it (2.5 -> "2.5", 3 -> "3").
CString DoubleToText(double value);
/// rate x (ms / 1000) + rate x (ms mod 1000) / 1000 in integers (exact for whole seconds, no overflow
/// for long times); computed in 64 bits and pinned to int32.
int32_t MillisecondsToSamples(int32_t milliseconds, int32_t sampleRate);

// ---- Four-character codes and byte order ------------------------------------------------------------

/// ((c0 x 256 + c1) x 256 + c2) x 256 + c3 over the bytes of the text, the first in the top byte; a
/// text shorter than four counts zero bytes for the missing characters. Null gives 0.
int32_t MakeFourCharCode(const char* text);
int32_t MakeFourCharCode(std::string_view text);
/// The text followed by four blanks, its first four characters packed as `MakeFourCharCode` does.
int32_t TextToFourCharCode(const CString& text);
/// The four bytes, top byte first, as text, ending at a zero byte.
CString FourCharCodeToText(int32_t code);

/// Each of `count` words, read from memory as big-endian, stored back in the machine's order.
void SwapBytes32InPlace(uint32_t* words, int count);
/// The two words (identifier, length) of a Standard MIDI File chunk header, read big-endian.
void SwapChunkHeaderInPlace(uint32_t& identifier, uint32_t& length);
/// One word, read big-endian.
void SwapWordInPlace(uint32_t& word);

// ---- Paths ------------------------------------------------------------------------------------------

/// A non-empty path naming a regular file that can be opened for reading (closed again). A name not
/// found as given is looked up again ignoring letter case in its folder.
bool FileExists(const CString& path);
/// The path without the text from its last '.' on; unchanged when there is no dot or a separator
/// comes after it.
CString RemoveFileExtension(const CString& path);
/// The lower-cased (ASCII) text after the last '.'; empty when there is no dot or a separator comes
/// after it.
CString GetFileExtension(const CString& path);
/// The text after the last separator ('/' or '\'), the whole path when there is none.
CString FileNameFromPath(const CString& path);
/// Folder and name joined by exactly one '/'; an empty folder gives the name alone.
CString CombinePath(const CString& folder, const CString& name);
/// The extension (as `GetFileExtension`), the name without folder and extension, and the folder
/// (without its final separator; empty when the path has none).
void SplitPath(const CString& path, CString& extension, CString& name, CString& folder);

// ---- Enumeration lists --------------------------------------------------------------------------------

/// Same number of entries with the same values in the same order (texts not compared).
bool EnumListsEqual(const CString& a, const CString& b);
/// A range list's upper bound as written; otherwise the last entry's value (0 for no entry).
int32_t EnumListMaximum(const CString& list);
/// The first entry's value, or 0.
int32_t EnumListFirstValue(const CString& list);
/// The position of the entry with that value / (entries - 1); 0 with fewer than 2 entries or no such
/// entry. Counts the entries the list really gives (a final comma or a reversed range adds none).
float EnumValueToNormalized(const CString& list, int32_t value);
/// The value of the entry at min(trunc(entries x n), entries - 1), the position kept at 0 or above;
/// 0 for a list without entries.
int32_t NormalizedToEnumValue(const CString& list, float normalized);
/// A range list: the number as text; otherwise the text of the entry with that value, or "".
CString EnumValueToText(const CString& list, int32_t value);

/// One row of a name table.
struct NameIdPair
{
    const char16_t* name = nullptr;
    int32_t id = 0;
};

/// An empty text gives `defaultId` quietly; the first row whose name equals the text (exactly) gives
/// its id; any other text shows `errorText` in a message box with the error icon and gives `defaultId`.
/// Shows a message: not for the audio thread.
int32_t LookupNameInTable(const CString& text, const NameIdPair* table, int count, int32_t defaultId,
                          const CString& errorText);

// ---- Raw copies ---------------------------------------------------------------------------------------
// Typed values into and out of heap byte blocks for message bodies and events. Texts are UTF-16
// little-endian without terminator. A block is allocated with new[] and released with `RawFree`;
// an empty value gives no block (null) and size 0.

void RawFree(void* data);

void* RawCopyOfCString(const CString& text);
void* RawCopyOfWString(const std::u16string& text);
/// A zero-terminated wide text; null reads as empty.
void* RawCopyOfWideTextRef(const char16_t* text);
int32_t RawSizeOfCString(const CString& text);
int32_t RawSizeOfWString(const std::u16string& text);
int32_t RawSizeOfWideText(const char16_t* text);
int32_t RawSizeOfWideTextRef(const char16_t* text);
void RawCopyOfCStringWithSize(const CString& text, void*& data, int32_t& size);

void* RawCopyOfBlob(const MpBlob& blob);
int32_t RawSizeOfBlob(const MpBlob& blob);
void RawCopyOfBlobWithSize(const MpBlob& blob, void*& data, int32_t& size);

/// bytes / 2 characters (an odd last byte is ignored); empty for a count of 0 or less or null data.
void CStringFromRaw(CString& text, const void* data, int32_t bytes);
void WStringFromRaw(std::u16string& text, const void* data, int32_t bytes);
/// The blob takes a copy of the bytes (empty for a size of 0 or less).
void BlobFromRaw(MpBlob& blob, const void* data, int32_t size);

// ---- Parameter field types --------------------------------------------------------------------------

/// The datatype of a parameter field's value: text 1, bool 4, float 6, int 8; -1 when the parameter's
/// own datatype decides.
int32_t FieldTypeToDatatype(int32_t fieldType);
/// The value size in bytes: 4, 1 or 0 for the fixed fields, -1 for texts and unknown fields.
int32_t FieldTypeToValueSize(int32_t fieldType);

// ---- Flags and processor ----------------------------------------------------------------------------

/// Sets (on) or clears the mask bits; true when the word did not change.
bool SetFlagBits(uint32_t& word, uint32_t mask, bool on);
bool SetFlagBits(int32_t& word, int32_t mask, bool on);
inline bool AreIntsEqual(int32_t a, int32_t b)
{
    return a == b;
}
/// The bits of a float: non-zero, exponent bits 20..30 all 0 and low 20 bits not all 0 (values so
/// small they are flushed to 0).
bool IsTinyFloat(uint32_t bits);
/// The processor's SSE feature (identification function 1, feature bit 25); always true on x86-64.
bool CpuHasSse();
/// Kept for the start-up sequence: this platform converts float to integer with SSE2, so no control
/// word is loaded. The two x87 control words the system would use (all exceptions masked, extended
/// precision; rounding toward zero, and rounding down) stay available to anyone who asks.
void InitFpuControlWords();
uint16_t FpuControlWordTruncate();
uint16_t FpuControlWordRoundDown();
