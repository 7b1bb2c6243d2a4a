/*
 * Turns a path named by a skin into decoded lines, and lines into tokens. The path goes through a
 * look-up that ignores letter case, the bytes are read whole under a size limit, decoded once and
 * split at line feeds. A caller then passes single lines to one of two tokenisers, which share the
 * delimiter helpers but treat quotes and leftovers differently. No state is kept between calls,
 * and a missing file comes back as an empty string or false, so that the caller can try another
 * folder.
 */
#include "gui/SkinFiles.h"

#include "platform/sys/FileImage.h"
#include "platform/sys/Path.h"

namespace ks::gui
{
namespace
{
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::span<const uint8_t> s)
{
    // `i` stands on a lead byte at the start of each turn. For C3 A9 the lead gives extra 1 and cp
    // 3, and the next byte makes cp 3 << 6 | 0x29 = 0xE9.
    size_t i = 0;
    while (i < s.size())
    {
        const uint8_t c = s[i];
        size_t extra = 0;
        uint32_t min = 0, cp = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
            extra = 1, min = 0x80, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, min = 0x800, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, min = 0x10000, cp = c & 0x07;
        else
            return false;
        // A sequence needs extra + 1 bytes; one cut off by the end of the data fails here, before
        // s[i + k] could read past it.
        if (s.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // The lead-byte masks let some bad forms through: C0 80 decodes to 0, below its minimum
        // 0x80, and F4 90 80 80 to 0x110000.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool isDelimiter(char16_t c)
{
    return c == u' ' || c == u',';
}

bool isQuote(char16_t c)
{
    return c == u'"' || c == u'\'';
}

// The first delimiter at or after `from`, or npos.
size_t findDelimiter(std::u16string_view text, size_t from)
{
    for (size_t i = from; i < text.size(); ++i)
        if (isDelimiter(text[i])) return i;
    return std::u16string_view::npos;
}

// The rest after the token that ends at `end` (and the one delimiter there), trimmed on the left.
CString restAfter(const CString& rest, size_t end)
{
    CString next = end == std::u16string_view::npos ? CString() : rest.Mid(int(end) + 1);
    return next.TrimLeft();
}
} // namespace

std::string findSkinFile(const std::string& path)
{
    if (path.empty()) return std::string();
    const std::string found = findPathIgnoringCase(path);
    // The spelling found is returned, not the one asked for, so that opening it also works where
    // file names are case-sensitive.
    return isReadableFile(found) ? found : std::string();
}

std::string withoutExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return path;
    // A dot inside a folder name is no extension: "skins.v2/global" comes back whole, while
    // "a.b.png" gives "a.b".
    for (size_t i = dot + 1; i < path.size(); ++i)
        if (isPathSeparator(path[i])) return path;
    return path.substr(0, dot);
}

std::string extensionOf(const std::string& path)
{
    const std::string stem = withoutExtension(path);
    return stem.size() < path.size() ? path.substr(stem.size() + 1) : std::string();
}

std::vector<CString> skinTextLines(std::span<const uint8_t> bytes)
{
    CString text;
    if (isValidUtf8(bytes))
    {
        // The mark is itself valid UTF-8, so it passes the check above and has to be cut off here,
        // or it would stick to the first key.
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            bytes = bytes.subspan(3);
        text = CString::FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    else
        text =
            CString::FromCp1252(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    std::vector<CString> lines;
    const std::u16string_view all = text.view();
    size_t start = 0;
    // A final line feed adds no empty line, but blank lines in between are kept: "a\r\n\nb\n"
    // gives "a", "" and "b".
    while (start < all.size())
    {
        size_t end = all.find(u'\n', start);
        if (end == std::u16string_view::npos) end = all.size();
        std::u16string_view line = all.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

bool readSkinTextFile(const std::string& path, std::vector<CString>& lines)
{
    lines.clear();
    const std::string found = findSkinFile(path);
    if (found.empty()) return false;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFileImage(found, kMaxSkinTextBytes, "too large", bytes, error)) return false;
    lines = skinTextLines(bytes);
    return true;
}

std::vector<CString> styleFileTokens(const CString& line)
{
    std::vector<CString> tokens;
    CString rest = line;
    while (!rest.IsEmpty())
    {
        const std::u16string_view text = rest.view();
        size_t end;
        if (isQuote(text[0]))
        {
            // The search for a delimiter starts at the closing quote, so spaces inside the quotes
            // do not cut the token. Without a closing quote it starts behind the opening one, and
            // "Times New splits at its first space.
            const size_t close = text.find(text[0], 1);
            end = findDelimiter(text, close == std::u16string_view::npos ? 1 : close);
        }
        else
            end = findDelimiter(text, 0);
        CString token = end == std::u16string_view::npos ? rest : rest.Left(int(end));
        token.Trim();
        rest = restAfter(rest, end);
        if (!token.IsEmpty() && token[0] == u';') break;
        if (token.IsEmpty()) continue;
        if (isQuote(token[0]))
        {
            // Quotes go only after the tests for ";" and for emptiness: a quoted ";" does not end
            // the line, and "" yields an empty token that callers must expect.
            token = token.Mid(1);
            if (!token.IsEmpty() && isQuote(token[token.GetLength() - 1]))
                token = token.Left(token.GetLength() - 1);
        }
        tokens.push_back(token);
    }
    return tokens;
}

std::vector<CString> descriptionTokens(const CString& line)
{
    std::vector<CString> tokens;
    CString rest = line;
    while (!rest.IsEmpty())
    {
        const size_t at = findDelimiter(rest.view(), 0);
        // After "a, ,b" gives "a", the rest is ",b"; its delimiter at 0 makes ",b" the last token.
        if (at == std::u16string_view::npos || at == 0)
        {
            tokens.push_back(rest);
            break;
        }
        const CString candidate = rest.Left(int(at));
        rest = restAfter(rest, at);
        if (candidate[0] == u';') break;
        tokens.push_back(candidate);
    }
    return tokens;
}
} // namespace ks::gui
