/*
 * Converts between the forms in which text, numbers and binary values are held: CString, UTF-16,
 * UTF-8, number text, four-character codes and raw byte blocks. Further helpers take paths apart
 * and join them, read enumeration lists, map field types and set flag bits. The functions keep no
 * state between calls. Raw copies come in pairs, one function for the block and one for its size
 * in bytes; the block belongs to the caller, who hands it to RawFree. In many places empty or
 * unknown input gives a neutral result such as 0, an empty text or null rather than an error.
 */
#include "engine/Helpers.h"

#include "document/EnumList.h"
#include "platform/afx/MessageService.h"
#include "platform/afx/Number.h"
#include "platform/sys/ByteOrder.h"
#include "platform/sys/Path.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// ---- Text conversions -----------------------------------------------------------------------------

std::u16string CStringToWString(const CString& text)
{
    return text.str();
}

CString WStringToCString(const std::u16string& text)
{
    return CString(text);
}

// The bytes are decoded as UTF-8, exactly as in Utf8ToWString; no ANSI code page is involved.
std::u16string AnsiToWString(std::string_view ansi)
{
    return ks::utf8ToUtf16(ansi);
}

std::u16string Utf8ToWString(std::string_view utf8)
{
    return ks::utf8ToUtf16(utf8);
}

// The result is UTF-8, the counterpart of AnsiToWString.
std::string CStringToAnsiString(const CString& text)
{
    return text.ToUtf8();
}

int CStringToAnsiBuffer(const CString& text, char* buffer, int size)
{
    return ks::utf16ToUtf8Buffer(text.view(), buffer, size);
}

// Copies what fits and ends it with a zero; returns the characters copied without that zero.
// "abcdef" with a capacity of 4 gives "abc" and 3. Without a buffer or capacity nothing is
// written.
int CopyCStringToBuffer(const CString& text, char16_t* buffer, int capacity)
{
    if (!buffer || capacity <= 0) return 0;
    int count = text.GetLength() < capacity - 1 ? text.GetLength() : capacity - 1;
    // A high surrogate whose partner does not fit would leave half a character.
    if (count > 0 && count < text.GetLength() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF)
        --count;
    std::memcpy(buffer, text.c_str(), size_t(count) * sizeof(char16_t));
    buffer[count] = 0;
    return count;
}

// ---- Text to number and number to text ------------------------------------------------------------

double CStringToDouble(const CString& text)
{
    return ks::parseDouble(text.view());
}

float WStringToFloat(const std::u16string& text)
{
    return float(ks::parseDouble(std::u16string_view(text)));
}

int32_t CStringToLong(const CString& text, int base)
{
    return ks::parseInt32(text.view(), base);
}

int32_t WStringToLong(const std::u16string& text, int base)
{
    return ks::parseInt32(std::u16string_view(text), base);
}

void TextToCString(const char16_t* text, CString& value)
{
    value = CString(text);
}

void TextToFloat(const char16_t* text, float& value)
{
    value = float(ks::parseDouble(text));
}

void TextToInt(const char16_t* text, int32_t& value)
{
    value = ks::parseInt32(text, 10);
}

// A number outside the 16-bit range keeps only its low 16 bits: 70000 becomes 4464.
void TextToShort(const char16_t* text, int16_t& value)
{
    value = int16_t(ks::parseInt32(text, 10));
}

// Goes by the parsed number: "2" and "-1" are true, "0" is false.
void TextToBool(const char16_t* text, bool& value)
{
    value = ks::parseInt32(text, 10) != 0;
}

void TextToDouble(const char16_t* text, double& value)
{
    value = ks::parseDouble(text);
}

// There is no text form for a blob: the one passed in keeps its contents.
void DoNothingWithArgs(const char16_t*, MpBlob&) {}

CString IntToText(int32_t value)
{
    return CString(ks::formatIntWide(value));
}

CString FloatToText(double value, int decimals)
{
    // A negative count lets the size of the value choose: 0.05 is shown with four decimals, 5 and
    // 10 with two, 0 and 440 with one.
    if (decimals < 0)
    {
        const double magnitude = std::fabs(value);
        if (value == 0.0)
            decimals = 1;
        else if (magnitude < 0.1)
            decimals = 4;
        else if (magnitude <= 10.0)
            decimals = 2;
        else
            decimals = 1;
    }
    return CString(ks::formatFixedWide(value, decimals));
}

CString DoubleToText(double value)
{
    std::u16string text = ks::formatFixedWide(value, 6);
    // Zeros are only cut behind a decimal point; without one they would belong to the whole
    // number. 2.5 goes from "2.500000" to "2.5", and 3 loses its point as well.
    if (text.find(u'.') != std::u16string::npos)
    {
        while (!text.empty() && text.back() == u'0')
            text.pop_back();
        if (!text.empty() && text.back() == u'.') text.pop_back();
    }
    return CString(std::move(text));
}

int32_t MillisecondsToSamples(int32_t milliseconds, int32_t sampleRate)
{
    // Whole seconds are multiplied exactly and only the rest is rounded, toward zero: 1500 ms at
    // 44100 is 44100 + 22050 = 66150, and 1 ms is 44. The 64-bit sum cannot overflow, so the
    // limits can be applied afterwards.
    const int64_t samples =
        int64_t(sampleRate) * (milliseconds / 1000) + int64_t(sampleRate) * (milliseconds % 1000) / 1000;
    if (samples > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (samples < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(samples);
}

// ---- Four-character codes and byte order ------------------------------------------------------------

int32_t MakeFourCharCode(std::string_view text)
{
    // The first character ends up in the highest byte, and a short text is filled with zeros: "AB"
    // gives 0x41420000.
    uint32_t code = 0;
    bool ended = false;
    for (size_t i = 0; i < 4; ++i)
    {
        // Past the end of a short text only zero bytes count, never what follows it in memory.
        ended = ended || i >= text.size() || text[i] == '\0';
        code = code * 256u + (ended ? 0u : uint32_t(uint8_t(text[i])));
    }
    return int32_t(code);
}

int32_t MakeFourCharCode(const char* text)
{
    return text ? MakeFourCharCode(std::string_view(text)) : 0;
}

// Fills a short text with spaces, where MakeFourCharCode uses zeros: "AB" gives 0x41422020. The
// four spaces added also make sure that four characters can be read from an empty text.
int32_t TextToFourCharCode(const CString& text)
{
    const std::u16string padded = text.str() + u"    ";
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i)
        code = code * 256u + uint32_t(padded[i]);
    return int32_t(code);
}

// Highest byte first, ending at the first zero byte: 0x41420000 gives "AB". Spaces used as filling
// stay in the text.
CString FourCharCodeToText(int32_t code)
{
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = char((uint32_t(code) >> shift) & 0xFF);
        if (c == '\0') break;
        bytes += c;
    }
    return CString::FromCp1252(bytes);
}

namespace
{
// Goes through a byte copy, so `p` needs no alignment and the callers can write the result back
// over the same word.
uint32_t readBigEndian32(const void* p)
{
    uint8_t b[4];
    std::memcpy(b, p, 4);
    return ks::readBe32(b);
}
} // namespace

// On a little-endian machine this reverses the bytes of each word, so a second call restores them.
// A count of 0 or less does nothing.
void SwapBytes32InPlace(uint32_t* words, int count)
{
    if (!words) return;
    for (int i = 0; i < count; ++i)
        words[i] = readBigEndian32(&words[i]);
}

void SwapChunkHeaderInPlace(uint32_t& identifier, uint32_t& length)
{
    identifier = readBigEndian32(&identifier);
    length = readBigEndian32(&length);
}

void SwapWordInPlace(uint32_t& word)
{
    word = readBigEndian32(&word);
}

// ---- Paths ------------------------------------------------------------------------------------------

namespace
{
int lastSeparator(const CString& path)
{
    for (int i = path.GetLength() - 1; i >= 0; --i)
        if (ks::isPathSeparator(path[i])) return i;
    return -1;
}

// The position of the extension's dot, or -1 when there is no dot in the last component.
int extensionDot(const CString& path)
{
    const int dot = path.ReverseFind(u'.');
    // A dot before the last separator belongs to a folder: in "my.folder/file" the dot is at 2 and
    // the separator at 9, so there is no extension. With neither present both are -1, which also
    // gives -1.
    return dot > lastSeparator(path) ? dot : -1;
}
} // namespace

bool FileExists(const CString& path)
{
    if (path.IsEmpty()) return false;
    const std::string found = ks::findPathIgnoringCase(path.ToUtf8());
    // An empty result means that no match was found; a match must also be readable to count.
    return !found.empty() && ks::isReadableFile(found);
}

CString RemoveFileExtension(const CString& path)
{
    const int dot = extensionDot(path);
    return dot < 0 ? path : path.Left(dot);
}

// Lower case and without the dot: "Song.WAV" gives "wav". A name ending in a dot gives an empty
// text, just like one without a dot.
CString GetFileExtension(const CString& path)
{
    const int dot = extensionDot(path);
    if (dot < 0) return CString();
    CString extension = path.Mid(dot + 1);
    extension.MakeLower();
    return extension;
}

// A path that ends in a separator gives an empty name.
CString FileNameFromPath(const CString& path)
{
    const int separator = lastSeparator(path);
    return separator < 0 ? path : path.Mid(separator + 1);
}

CString CombinePath(const CString& folder, const CString& name)
{
    // An empty folder would otherwise turn a relative name into a path from the file-system root.
    if (folder.IsEmpty()) return name;
    std::u16string_view head = folder.view();
    std::u16string_view tail = name.view();
    // At most one separator is dropped on each side, so "dir/" and "/a" join as "dir/a", and a
    // folder of just "/" still gives "/a".
    if (ks::isPathSeparator(head.back())) head.remove_suffix(1);
    if (!tail.empty() && ks::isPathSeparator(tail.front())) tail.remove_prefix(1);
    std::u16string joined(head);
    joined += u'/';
    joined += tail;
    return CString(std::move(joined));
}

// The outputs must be different objects from `path`, which is read again after the first of them
// has been written. "a/b.WAV" gives "wav", "b" and "a".
void SplitPath(const CString& path, CString& extension, CString& name, CString& folder)
{
    extension = GetFileExtension(path);
    const int separator = lastSeparator(path);
    folder = separator < 0 ? CString() : path.Left(separator);
    // Cutting the extension removes only characters after the separator, so its position still
    // holds.
    name = RemoveFileExtension(path).Mid(separator + 1);
}

// ---- Enumeration lists --------------------------------------------------------------------------------

namespace
{
// Entries a list really gives: a reversed range and a final comma give none.
int64_t entryCount(it_enum_list& it)
{
    // Counted in 64 bits: a range over all 32-bit values has 4294967296 entries.
    if (it.IsRange())
        return it.RangeLow() <= it.RangeHigh() ? int64_t(it.RangeHigh()) - it.RangeLow() + 1 : 0;
    int64_t count = 0;
    // This moves the iterator to the end, so callers must position it again before they read an
    // item.
    for (it.First(); !it.IsDone(); it.Next())
        ++count;
    return count;
}
} // namespace

// Compares the values and their order; the entries' texts play no part. A range and a list are
// stepped through together.
bool EnumListsEqual(const CString& a, const CString& b)
{
    it_enum_list ia(a);
    it_enum_list ib(b);
    // Two ranges are compared by their bounds: stepping through billions of values proves nothing more.
    if (ia.IsRange() && ib.IsRange())
    {
        const bool emptyA = ia.RangeLow() > ia.RangeHigh();
        const bool emptyB = ib.RangeLow() > ib.RangeHigh();
        // Reversed ranges hold no entries, so two of them are equal whatever their bounds.
        if (emptyA || emptyB) return emptyA == emptyB;
        return ia.RangeLow() == ib.RangeLow() && ia.RangeHigh() == ib.RangeHigh();
    }
    ia.First();
    ib.First();
    while (!ia.IsDone() && !ib.IsDone())
    {
        if (ia.CurrentItem()->value != ib.CurrentItem()->value) return false;
        ia.Next();
        ib.Next();
    }
    // Both must have ended, or one list is only the beginning of the other.
    return ia.IsDone() && ib.IsDone();
}

// For a range the upper bound; for a list the value of its last entry in list order, or 0 when
// there is none.
int32_t EnumListMaximum(const CString& list)
{
    it_enum_list it(list);
    if (it.IsRange()) return it.RangeHigh();
    int32_t last = 0;
    for (it.First(); !it.IsDone(); it.Next())
        last = it.CurrentItem()->value;
    return last;
}

int32_t EnumListFirstValue(const CString& list)
{
    it_enum_list it(list);
    it.First();
    return it.IsDone() ? 0 : it.CurrentItem()->value;
}

float EnumValueToNormalized(const CString& list, int32_t value)
{
    it_enum_list it(list);
    const int64_t count = entryCount(it);
    // FindValue has to come after entryCount, since it leaves the iterator on the entry whose
    // index is read below. Fewer than two entries would make the divisor 0 or less.
    if (count < 2 || !it.FindValue(value)) return 0.0f;
    const int64_t index = it.IsRange() ? int64_t(value) - it.RangeLow() : it.CurrentItem()->index;
    // The first entry lies at 0 and the last at 1: 15 in a range from 10 to 20 has index 5 of 11
    // entries, which gives 5 / 10 = 0.5.
    return float(double(index) / double(count - 1));
}

int32_t NormalizedToEnumValue(const CString& list, float normalized)
{
    it_enum_list it(list);
    const int64_t count = entryCount(it);
    if (count == 0) return 0;
    // Cuts 0 to 1 into equal bands, one per entry. With 5 entries, index 2 is stored by
    // EnumValueToNormalized as 0.5 and comes back as 2.5, cut to 2. A position of 1 or more takes
    // the last entry.
    const double scaled = double(count) * double(normalized);
    int64_t index = 0;
    if (scaled >= double(count))
        index = count - 1;
    else if (scaled > 0.0) // also keeps NaN and negative positions at the first entry
        index = int64_t(scaled);
    // Added in 64 bits, because the index in a wide range can exceed 32 bits although the sum does
    // not.
    if (it.IsRange()) return int32_t(int64_t(it.RangeLow()) + index);
    return it.FindIndex(int(index)) ? it.CurrentItem()->value : 0;
}

CString EnumValueToText(const CString& list, int32_t value)
{
    it_enum_list it(list);
    // A range has no names, so the number itself is the text, without a check against the bounds.
    if (it.IsRange()) return IntToText(value);
    return it.FindValue(value) ? it.CurrentItem()->text : CString();
}

int32_t LookupNameInTable(const CString& text, const NameIdPair* table, int count, int32_t defaultId,
                          const CString& errorText)
{
    // An empty text silently takes the default; only a text that is not in the table brings up the
    // message. A null table counts as one without entries.
    if (text.IsEmpty()) return defaultId;
    for (int i = 0; table && i < count; ++i)
        if (text == table[i].name) return table[i].id;
    AfxMessageBox(errorText, MB_OK | MB_ICONERROR);
    return defaultId;
}

// ---- Raw copies ---------------------------------------------------------------------------------------

namespace
{
// Stores each character low byte first on any machine, with no terminator: "A" becomes 41 00 in
// hexadecimal. An empty text gives null, not an empty block.
void* copyUtf16(std::u16string_view text)
{
    if (text.empty()) return nullptr;
    auto* block = new uint8_t[text.size() * 2];
    for (size_t i = 0; i < text.size(); ++i)
    {
        block[2 * i] = uint8_t(text[i] & 0xFF);
        block[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    return block;
}

// Reads `bytes` bytes as written by copyUtf16. An odd last byte is dropped, so 5 bytes give 2
// characters; zeros inside do not end the text.
std::u16string readUtf16(const void* data, int32_t bytes)
{
    if (!data || bytes <= 0) return std::u16string();
    const auto* p = static_cast<const uint8_t*>(data);
    std::u16string text(size_t(bytes / 2), u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    return text;
}

int32_t utf16Size(size_t characters)
{
    const size_t bytes = characters * 2;
    return bytes > size_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                               : int32_t(bytes);
}
} // namespace

void RawFree(void* data)
{
    // The cast must match the `new uint8_t[]` of the copy functions, as a void pointer cannot be
    // deleted. Null is allowed.
    delete[] static_cast<uint8_t*>(data);
}

void* RawCopyOfCString(const CString& text)
{
    return copyUtf16(text.view());
}
void* RawCopyOfWString(const std::u16string& text)
{
    return copyUtf16(text);
}
void* RawCopyOfWideTextRef(const char16_t* text)
{
    return text ? copyUtf16(text) : nullptr;
}
// The size counts bytes, not characters, and no terminator: "abc" gives 6.
int32_t RawSizeOfCString(const CString& text)
{
    return utf16Size(size_t(text.GetLength()));
}
int32_t RawSizeOfWString(const std::u16string& text)
{
    return utf16Size(text.size());
}
int32_t RawSizeOfWideText(const char16_t* text)
{
    return utf16Size(ks::wideLength(text));
}
int32_t RawSizeOfWideTextRef(const char16_t* text)
{
    return RawSizeOfWideText(text);
}

// Overwrites `data` without freeing what it pointed to. An empty text gives null and 0.
void RawCopyOfCStringWithSize(const CString& text, void*& data, int32_t& size)
{
    data = RawCopyOfCString(text);
    size = RawSizeOfCString(text);
}

void* RawCopyOfBlob(const MpBlob& blob)
{
    if (blob.GetSize() <= 0) return nullptr;
    auto* block = new uint8_t[size_t(blob.GetSize())];
    std::memcpy(block, blob.GetData(), size_t(blob.GetSize()));
    return block;
}

int32_t RawSizeOfBlob(const MpBlob& blob)
{
    return blob.GetSize();
}

void RawCopyOfBlobWithSize(const MpBlob& blob, void*& data, int32_t& size)
{
    data = RawCopyOfBlob(blob);
    size = RawSizeOfBlob(blob);
}

void CStringFromRaw(CString& text, const void* data, int32_t bytes)
{
    text = CString(readUtf16(data, bytes));
}

void WStringFromRaw(std::u16string& text, const void* data, int32_t bytes)
{
    text = readUtf16(data, bytes);
}

// Null data or a size of 0 or less empties the blob, so the null that RawCopyOfBlob returns for an
// empty one reads back as empty.
void BlobFromRaw(MpBlob& blob, const void* data, int32_t size)
{
    if (!data || size <= 0)
        blob.SetValue(0, nullptr);
    else
        blob.SetValue(size, data);
}

// ---- Parameter field types --------------------------------------------------------------------------

int32_t FieldTypeToDatatype(int32_t fieldType)
{
    switch (fieldType)
    {
    case 1:
    case 2:
    case 3:
    case 7:
    case 8:
    case 12:
        return 1; // text
    case 4:
    case 11:
        return 8; // int
    case 9:
    case 10:
    case 14:
    case 16:
        return 4; // bool
    case 15:
        return 6; // float
    default:
        return -1;
    }
}

int32_t FieldTypeToValueSize(int32_t fieldType)
{
    switch (fieldType)
    {
    case 8:
        return 0;
    case 4:
    case 11:
    case 15:
        return 4;
    case 9:
    case 10:
    case 14:
    case 16:
        return 1;
    default:
        // Types 1, 2, 3, 7 and 12, which FieldTypeToDatatype maps to text, end here together with
        // unknown types; of the text types only 8 has a size of its own, 0.
        return -1;
    }
}

// ---- Flags and processor ----------------------------------------------------------------------------

bool SetFlagBits(uint32_t& word, uint32_t mask, bool on)
{
    const uint32_t before = word;
    word = on ? (word | mask) : (word & ~mask);
    // True means that nothing changed, not that the bits are set: setting bits that are already
    // set returns true.
    return word == before;
}

bool SetFlagBits(int32_t& word, int32_t mask, bool on)
{
    uint32_t bits = uint32_t(word);
    const bool unchanged = SetFlagBits(bits, uint32_t(mask), on);
    word = int32_t(bits);
    return unchanged;
}

bool IsTinyFloat(uint32_t bits)
{
    // Apart from the sign, true for the patterns 0x00000001 to 0x000FFFFF: bits 20 to 30 must be
    // clear and some lower bit set. Zero of either sign gives false.
    return (bits & 0x7FF00000u) == 0 && (bits & 0x000FFFFFu) != 0;
}

bool CpuHasSse()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    // Bit 25 of EDX in CPUID leaf 1 reports SSE.
    return (edx >> 25) & 1u;
#else
    return false;
#endif
}

namespace
{
// x87 control word: exceptions masked (bits 0-5, and the reserved bit 6 as the unit sets it),
// extended precision (bits 8-9 = 11), rounding in bits 10-11.
constexpr uint16_t kFpuMaskedExtended = 0x037F;
constexpr uint16_t kRoundTowardZero = 0x0C00;
constexpr uint16_t kRoundDown = 0x0400;
} // namespace

void InitFpuControlWords() {}

uint16_t FpuControlWordTruncate()
{
    // Bits 10-11 are clear in the base word, so adding the mode with OR is enough: 0x037F becomes
    // 0x0F7F here and 0x077F for rounding down.
    return kFpuMaskedExtended | kRoundTowardZero;
}

uint16_t FpuControlWordRoundDown()
{
    return kFpuMaskedExtended | kRoundDown;
}
