/*
 * Converts text between UTF-8, Windows-1252 and UTF-16, and implements the longer CString members
 * on top of those conversions. Malformed input is no error: it becomes U+FFFD or, for text of
 * unknown origin, switches the whole text to a Windows-1252 reading. Both ways out to UTF-8 share
 * one character walker that its callback can stop early, so the growing string and the fixed
 * buffer encode alike. Lengths and indices count UTF-16 units, so a character above U+FFFF takes
 * two and the slicing members can cut through it.
 */
#include "platform/afx/CString.h"

#include <algorithm>

namespace ks
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate; decodeUtf8 checks this before it
// calls.
void appendUtf16(std::u16string& out, char32_t cp)
{
    if (cp >= 0x10000)
    {
        // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    }
    else
        out += char16_t(cp);
}

// The UTF-8 bytes of one code point; returns their count (1 to 4).
int encodeUtf8(char32_t cp, char* out)
{
    if (cp < 0x80)
    {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800)
    {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000)
    {
        // U+20AC becomes E2 82 AC.
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Calls sink(bytes, count) with the UTF-8 form of each character in turn; stops when it answers false.
template <class Sink> void forEachUtf8Character(std::u16string_view in, Sink sink)
{
    for (size_t i = 0; i < in.size(); ++i)
    {
        char32_t c = in[i];
        // A high surrogate is joined only with a low one right after it. Otherwise it alone is
        // replaced, and the next unit is examined in its own right.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = kReplacement;
        char bytes[4];
        // The arguments are evaluated before the call, so bytes is already filled when sink reads
        // it. The buffer lives only for this one character.
        if (!sink(bytes, encodeUtf8(c, bytes))) return;
    }
}

// The 0x80-0x9F block of Windows-1252; 0 marks the five unassigned bytes (kept as C1 controls).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

namespace
{
// `malformed` is set when a sequence had to be replaced.
std::u16string decodeUtf8(std::string_view in, bool& malformed)
{
    std::u16string out;
    // No sequence yields more UTF-16 units than it has bytes (four bytes give two units), so this
    // one reservation is enough.
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size())
    {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80)
        {
            out += char16_t(c);
            ++i;
            continue;
        }
        int extra = 0;
        // min is the smallest code point that needs this length. It rejects overlong forms such as
        // C0 80, which would decode to 0.
        char32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0)
            extra = 1, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, cp = c & 0x07, min = 0x10000;
        else
        {
            // A stray continuation byte or a lead byte from F8 up costs one byte and one
            // replacement.
            appendUtf16(out, kReplacement);
            malformed = true;
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j)
        {
            // The offending byte is not consumed, because it may start the next character.
            if (j >= in.size() || (static_cast<unsigned char>(in[j]) & 0xC0) != 0x80)
            {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(in[j]) & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            appendUtf16(out, kReplacement);
            malformed = true;
            // A complete sequence with a forbidden value is skipped whole, so ED A0 80 gives one
            // U+FFFD. A broken one resumes at the byte that broke it: E2 82 41 gives U+FFFD and
            // then A.
            i = ok ? j : std::max(j, i + 1);
            continue;
        }
        appendUtf16(out, cp);
        i = j;
    }
    return out;
}
} // namespace

std::u16string utf8ToUtf16(std::string_view in)
{
    bool malformed = false;
    return decodeUtf8(in, malformed);
}

std::u16string utf8OrCp1252ToUtf16(std::string_view bytes)
{
    // The flag is needed because U+FFFD in the result may also have been properly encoded in the
    // input.
    bool malformed = false;
    std::u16string text = decodeUtf8(bytes, malformed);
    return malformed ? cp1252ToUtf16(bytes) : text;
}

std::string utf16ToUtf8(std::u16string_view in)
{
    std::string out;
    // Only a starting size: one unit can need three bytes, and the string then grows.
    out.reserve(in.size());
    forEachUtf8Character(in,
                         [&out](const char* bytes, int count)
                         {
                             out.append(bytes, size_t(count));
                             return true;
                         });
    return out;
}

std::u16string cp1252ToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (char ch : bytes)
    {
        unsigned char c = static_cast<unsigned char>(ch);
        // Outside the table the byte value is the code point: 0x80 becomes U+20AC, 0x81 stays
        // U+0081 and 0xE9 becomes U+00E9.
        if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80])
            out += kCp1252High[c - 0x80];
        else
            out += char16_t(c);
    }
    return out;
}

size_t wideLength(const char16_t* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

std::string_view cutUtf8(std::string_view utf8, size_t size)
{
    // This also keeps utf8[size] in range for the loop below.
    if (size >= utf8.size()) return utf8;
    // Step back over continuation bytes so a character is never split.
    while (size > 0 && (static_cast<unsigned char>(utf8[size]) & 0xC0) == 0x80)
        --size;
    return utf8.substr(0, size);
}

int copyUtf8ToBuffer(std::string_view utf8, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // One byte is held back for the terminator, so a buffer of size 1 receives just that.
    const std::string_view kept = cutUtf8(utf8, size_t(size - 1));
    std::copy_n(kept.data(), kept.size(), buffer);
    buffer[kept.size()] = '\0';
    return int(kept.size());
}
int utf16ToUtf8Buffer(std::u16string_view text, char* buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    int n = 0;
    forEachUtf8Character(text,
                         [&](const char* bytes, int count)
                         {
                             // Refusing ends the walk, so no shorter character is taken after one
                             // that did not fit. With size 4, an A followed by U+20AC keeps only
                             // the A, as 1 + 3 exceeds 3.
                             if (n + count > size - 1) return false;
                             std::copy_n(bytes, count, buffer + n);
                             n += count;
                             return true;
                         });
    buffer[n] = '\0';
    return n;
}
} // namespace ks

CString::CString(const char* utf8) : s_(ks::utf8ToUtf16(utf8 ? utf8 : "")) {}
CString::CString(const std::string& utf8) : s_(ks::utf8ToUtf16(utf8)) {}

CString CString::FromUtf8(std::string_view utf8) { return CString(ks::utf8ToUtf16(utf8)); }
CString CString::FromCp1252(std::string_view bytes) { return CString(ks::cp1252ToUtf16(bytes)); }
CString CString::FromUtf8OrCp1252(std::string_view bytes) { return CString(ks::utf8OrCp1252ToUtf16(bytes)); }
std::string CString::ToUtf8() const { return ks::utf16ToUtf8(s_); }

CString CString::Left(int count) const
{
    // A negative count gives an empty string, one past the end the whole text.
    count = std::clamp(count, 0, GetLength());
    return CString(s_.substr(0, size_t(count)));
}

CString CString::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CString(s_.substr(s_.size() - size_t(count)));
}

// The count may be too large here, since the other overload trims it to what remains.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    first = std::clamp(first, 0, GetLength());
    // Limited by what is left after first: length 5, first 3 and count 10 give 2 units.
    count = std::clamp(count, 0, GetLength() - first);
    return CString(s_.substr(size_t(first), size_t(count)));
}

int CString::Find(char16_t c, int start) const
{
    if (start < 0 || start > GetLength())
        return -1;
    auto p = s_.find(c, size_t(start));
    return p == std::u16string::npos ? -1 : int(p);
}

int CString::Find(const CString& sub, int start) const
{
    // A start equal to the length is allowed; an empty sub is found there.
    if (start < 0 || start > GetLength())
        return -1;
    auto p = s_.find(sub.s_, size_t(start));
    return p == std::u16string::npos ? -1 : int(p);
}

int CString::ReverseFind(char16_t c) const
{
    auto p = s_.rfind(c);
    return p == std::u16string::npos ? -1 : int(p);
}

int CString::FindOneOf(const CString& chars) const
{
    auto p = s_.find_first_of(chars.s_);
    return p == std::u16string::npos ? -1 : int(p);
}

namespace
{
char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
char16_t upperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
// 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. Other Unicode spaces
// are not trimmed.
bool isSpace(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }
} // namespace

CString& CString::MakeLower()
{
    for (auto& c : s_)
        c = lowerAscii(c);
    return *this;
}

CString& CString::MakeUpper()
{
    for (auto& c : s_)
        c = upperAscii(c);
    return *this;
}

CString& CString::TrimLeft()
{
    size_t i = 0;
    while (i < s_.size() && isSpace(s_[i]))
        ++i;
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    size_t n = s_.size();
    while (n > 0 && isSpace(s_[n - 1]))
        --n;
    s_.resize(n);
    return *this;
}

int CString::Replace(const CString& from, const CString& to)
{
    // An empty pattern matches at every position, so the loop below would not end.
    if (from.IsEmpty())
        return 0;
    int count = 0;
    size_t pos = 0;
    while ((pos = s_.find(from.s_, pos)) != std::u16string::npos)
    {
        s_.replace(pos, from.s_.size(), to.s_);
        // Continuing behind the inserted text keeps it from being matched again, so replacing a
        // with aa terminates.
        pos += to.s_.size();
        ++count;
    }
    return count;
}

int CString::Remove(char16_t c)
{
    auto old = s_.size();
    // std::remove only moves the kept units forward; erase then drops the leftover tail.
    s_.erase(std::remove(s_.begin(), s_.end(), c), s_.end());
    return int(old - s_.size());
}

CString& CString::Insert(int index, const CString& text)
{
    // An index out of range inserts at the nearer end, whereas Delete ignores such an index.
    index = std::clamp(index, 0, GetLength());
    s_.insert(size_t(index), text.s_);
    return *this;
}

CString& CString::Delete(int index, int count)
{
    if (index < 0 || index >= GetLength() || count <= 0)
        return *this;
    // erase stops at the end of the text, so count may exceed what remains.
    s_.erase(size_t(index), size_t(count));
    return *this;
}

int CString::CompareNoCase(const CString& other) const
{
    size_t n = std::min(s_.size(), other.s_.size());
    for (size_t i = 0; i < n; ++i)
    {
        char16_t a = lowerAscii(s_[i]), b = lowerAscii(other.s_[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    // With equal heads the shorter text sorts first: ab against ABC gives -1.
    return s_.size() == other.s_.size() ? 0 : (s_.size() < other.s_.size() ? -1 : 1);
}
