#pragma once
// CString: the class library's wide string, UTF-16 over std::u16string.
//
// The one wide text type of the project: archives, queue bodies, parameter fields, GUI pins and
// module interfaces carry it. Narrow text (file systems, hosts, libraries) is UTF-8; conversion
// helpers live beside the class. Plain value type, no locale, no format strings.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CString
{
public:
    CString() = default;
    CString(const char16_t* text) : s_(text ? text : u"") {}
    CString(const char16_t* text, int length) : s_(text, length > 0 ? size_t(length) : 0) {}
    CString(std::u16string text) : s_(std::move(text)) {}
    CString(std::u16string_view text) : s_(text) {}
    /// Narrow text is UTF-8.
    CString(const char* utf8);
    CString(const std::string& utf8);
    explicit CString(char16_t c, int count = 1) : s_(count > 0 ? size_t(count) : 0, c) {}

    static CString FromUtf8(std::string_view utf8);
    /// 8-bit text written by the original editor is Windows-1252.
    static CString FromCp1252(std::string_view bytes);
    /// 8-bit text of unknown origin: UTF-8 when it is well formed, else Windows-1252.
    static CString FromUtf8OrCp1252(std::string_view bytes);

    std::string ToUtf8() const;

    int GetLength() const { return int(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    const char16_t* c_str() const { return s_.c_str(); }
    operator const char16_t*() const { return s_.c_str(); }
    const std::u16string& str() const { return s_; }
    std::u16string& str() { return s_; }
    std::u16string_view view() const { return s_; }

    char16_t GetAt(int i) const { return s_[size_t(i)]; }
    void SetAt(int i, char16_t c) { s_[size_t(i)] = c; }
    char16_t operator[](int i) const { return s_[size_t(i)]; }

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    /// Index of the first match from `start`, or -1.
    int Find(char16_t c, int start = 0) const;
    int Find(const CString& sub, int start = 0) const;
    int ReverseFind(char16_t c) const;
    int FindOneOf(const CString& chars) const;

    /// ASCII letters only: the class library's lower/upper casing of the texts this system uses.
    CString& MakeLower();
    CString& MakeUpper();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim() { return TrimRight().TrimLeft(); }
    int Replace(const CString& from, const CString& to);
    int Remove(char16_t c);
    CString& Insert(int index, const CString& text);
    CString& Delete(int index, int count = 1);

    int Compare(const CString& other) const { return s_.compare(other.s_) < 0 ? -1 : (s_ == other.s_ ? 0 : 1); }
    int CompareNoCase(const CString& other) const;

    CString& operator+=(const CString& other)
    {
        s_ += other.s_;
        return *this;
    }
    CString& operator+=(char16_t c)
    {
        s_ += c;
        return *this;
    }
    CString& operator+=(const char16_t* text)
    {
        s_ += text;
        return *this;
    }
    CString& operator+=(const char* utf8) { return *this += CString(utf8); }

    friend CString operator+(CString a, const CString& b) { return a += b; }
    friend CString operator+(CString a, const char16_t* b) { return a += b; }
    friend CString operator+(const char16_t* a, const CString& b) { return CString(a) += b; }
    friend CString operator+(CString a, char16_t b) { return a += b; }
    friend CString operator+(CString a, const char* b) { return a += b; }
    friend CString operator+(const char* a, const CString& b) { return CString(a) += b; }

    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const char16_t* b) { return a.s_ == (b ? b : u""); }
    friend bool operator==(const CString& a, const char* b) { return a == CString(b); }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.s_ <=> b.s_; }

private:
    std::u16string s_;
};

namespace ks
{
/// UTF-8 -> UTF-16; malformed sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
/// UTF-16 -> UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
/// Windows-1252 bytes -> UTF-16.
std::u16string cp1252ToUtf16(std::string_view bytes);
/// Well-formed UTF-8 -> UTF-16; any other bytes are read as Windows-1252.
std::u16string utf8OrCp1252ToUtf16(std::string_view bytes);
/// Length of a zero-terminated UTF-16 text.
size_t wideLength(const char16_t* text);
/// The longest head of `utf8` of at most `size` bytes that ends on a character boundary.
std::string_view cutUtf8(std::string_view utf8, size_t size);
/// Copies `utf8` into `buffer` of `size` bytes, cut on a character boundary and always terminated;
/// writes nothing when size <= 0. Returns the bytes written, terminator excluded.
int copyUtf8ToBuffer(std::string_view utf8, char* buffer, int size);
/// The UTF-8 form of `text` into `buffer` of `size` bytes, as copyUtf8ToBuffer (utf16ToUtf8 (text))
/// gives it, without the heap: whole characters only, always terminated, nothing written when
/// size <= 0. Returns the bytes written, terminator excluded.
int utf16ToUtf8Buffer(std::u16string_view text, char* buffer, int size);
} // namespace ks

template <> struct std::hash<CString>
{
    size_t operator()(const CString& s) const noexcept { return std::hash<std::u16string>()(s.str()); }
};
