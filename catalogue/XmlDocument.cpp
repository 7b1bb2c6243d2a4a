/*
 * Turns XML text into a tree of owned nodes, writes such a tree back as text, and looks up, edits
 * and copies its parts. Reading is recursive descent: LoadElement reads a tag, uses LoadMarkup for
 * what stands before it and LoadAttributes for its inside, then loads children until its end tag.
 * Positions travel as pointers into the caller's text, with null for failure, while a shared
 * Reader carries the bounds and the context that keeps the first error. Values pass through escape
 * removal and then reference decoding on the way in, and through reference encoding on the way
 * out.
 */
#include "catalogue/XmlDocument.h"

#include <algorithm>

namespace
{
// The scanner's white space: the C library's 8-bit class, never a character above 0xFF.
bool isScanSpace(char16_t c)
{
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}

// White space of trimmed values: the wide class, fixed here rather than taken from the C library's
// locale-dependent iswspace.
bool isWideSpace(char16_t c)
{
    if (c == u' ' || (c >= 0x09 && c <= 0x0D)) return true;
    switch (c)
    {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Empty text counts as blank too; LoadElement relies on that to see that an element has no value
// yet.
bool isBlank(const CString& text)
{
    for (char16_t c : text.view())
        if (!isWideSpace(c)) return false;
    return true;
}

char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

const char16_t* skipSpace(const char16_t* p, const char16_t* end)
{
    while (p < end && isScanSpace(*p))
        ++p;
    return p;
}

// First character of `set`, or `end` when there is none.
const char16_t* findAny(const char16_t* p, const char16_t* end, std::u16string_view set)
{
    for (; p < end; ++p)
        if (set.find(*p) != std::u16string_view::npos) return p;
    return end;
}

// First `c` that does not follow an escape character, or `end`. An escape as the last character
// escapes nothing beyond the text.
const char16_t* findUnescaped(const char16_t* p, const char16_t* end, char16_t c, char16_t escape)
{
    while (p < end)
    {
        // Stepping over the pair keeps an escaped escape from hiding what follows: after two
        // backslashes a quote is still found, because the first covers the second. An escape of 0
        // turns the rule off, as LoadElement does when it looks for the next tag.
        if (escape != 0 && *p == escape)
        {
            p += (end - p >= 2) ? 2 : 1;
            continue;
        }
        if (*p == c) return p;
        ++p;
    }
    return end;
}

bool startsWithNoCase(const char16_t* p, const char16_t* end, std::u16string_view marker)
{
    if (size_t(end - p) < marker.size()) return false;
    for (size_t i = 0; i < marker.size(); ++i)
        if (foldAscii(p[i]) != foldAscii(marker[i])) return false;
    return true;
}

// Matches `marker` at `p` (whose first character is taken literally), passing over unpaired escape
// characters inside the text; returns the position after the match, or null.
const char16_t* matchMarker(const char16_t* p, const char16_t* end, std::u16string_view marker,
                            char16_t escape)
{
    const char16_t* q = p;
    for (size_t i = 0; i < marker.size(); ++i)
    {
        if (q == end) return nullptr;
        // From the second marker character on, one escape in front is tolerated: "-\->" matches
        // "-->" and the result lies past all four characters.
        if (i > 0 && escape != 0 && *q == escape)
        {
            ++q;
            if (q == end) return nullptr;
        }
        if (foldAscii(*q) != foldAscii(marker[i])) return nullptr;
        ++q;
    }
    return q;
}

// Case-insensitive, escape-aware search for an end marker ("-->", "]]>", "?>"). Returns where the
// match starts and sets `after` past it; both are `end` when the marker is missing.
const char16_t* findMarker(const char16_t* p, const char16_t* end, std::u16string_view marker,
                           char16_t escape, const char16_t** after)
{
    while (p < end)
    {
        // Only the escape is passed over; the character after it is still tried as the start of a
        // match. In "a\-->" the match starts at the first hyphen and the backslash stays in the
        // content.
        if (escape != 0 && *p == escape)
        {
            ++p;
            if (p == end) break;
        }
        if (const char16_t* matched = matchMarker(p, end, marker, escape))
        {
            *after = matched;
            return p;
        }
        ++p;
    }
    *after = end;
    return end;
}

// Names, comments and CDATA: the range as it is; an empty range leaves the target alone.
void storeRaw(CString& target, const char16_t* begin, const char16_t* end)
{
    if (begin < end) target = CString(std::u16string(begin, end));
}

// Element and attribute values: trimmed when asked, unpaired escapes left out. False when the range
// was empty and the target stayed as it was.
bool storeValue(CString& target, const char16_t* begin, const char16_t* end, const XmlParseContext& context)
{
    if (context.trimValues)
    {
        while (begin < end && isWideSpace(*begin))
            ++begin;
        while (end > begin && isWideSpace(end[-1]))
            --end;
    }
    if (begin >= end) return false;
    if (context.escape == 0)
    {
        target = CString(std::u16string(begin, end));
        return true;
    }
    std::u16string out;
    out.reserve(size_t(end - begin));
    bool escaped = false;
    // An escape drops out and the character after it is kept whatever it is: "a\<b" becomes "a<b",
    // two backslashes become one, and a lone one at the end disappears.
    for (const char16_t* p = begin; p < end; ++p)
    {
        if (*p == context.escape && !escaped)
        {
            escaped = true;
            continue;
        }
        escaped = false;
        out += *p;
    }
    target = CString(std::move(out));
    return true;
}

void storeDecodedValue(CString& target, const char16_t* begin, const char16_t* end,
                       const XmlParseContext& context)
{
    // Decoding runs only when something new was stored; otherwise a value the target already held
    // would be decoded a second time.
    if (storeValue(target, begin, end, context) && context.decodeReferences && context.entities)
        target = context.entities->DecodeReferences(target);
}

void appendTabs(std::u16string& out, int depth)
{
    // The test also keeps a negative indentDepth from becoming a huge count in the cast.
    if (depth > 0) out.append(size_t(depth), u'\t');
}

void appendEncoded(std::u16string& out, const CString& text, const XmlWriteOptions& options)
{
    if (options.encodeReferences && options.entities)
        out += options.entities->EncodeReferences(text).str();
    else
        out += text.str();
}

constexpr XmlEntity kDefaultEntities[] = {
    {u'&', u"&amp;", 5}, {u'"', u"&quot;", 6}, {u'\'', u"&apos;", 6}, {u'<', u"&lt;", 4}, {u'>', u"&gt;", 4},
};

// Copies depth first into newly made nodes. The top copy gets `parent` as a back pointer without
// being added to that parent's children; placing it is up to the caller. Each copy gets
// `document`, whatever its source had.
std::unique_ptr<XmlNode> copyBranch(const XmlNode& source, XmlNode* parent, XmlDocument* document)
{
    auto copy = std::make_unique<XmlNode>();
    copy->name = source.name;
    copy->value = source.value;
    copy->type = source.type;
    copy->parent = parent;
    copy->document = document;
    for (const auto& attr : source.attributes)
    {
        auto a = std::make_unique<XmlAttribute>(attr->name, attr->value);
        a->parent = copy.get();
        copy->attributes.push_back(std::move(a));
    }
    for (const auto& child : source.children)
        copy->children.push_back(copyBranch(*child, copy.get(), document));
    return copy;
}
} // namespace

// ---------------------------------------------------------------------------------------------------
// Entities

XmlEntityTable::XmlEntityTable(const XmlEntity* entities, int count)
{
    for (int i = 0; entities && i < count; ++i)
    {
        XmlEntity e = entities[i];
        int32_t present = 0;
        // Counts the characters before the terminator, at most ten. A reference that fills all ten
        // loses its last one so that a zero still fits. The length is then held between 0 and that
        // count: a record claiming 8 for "&lt;" ends up with 4.
        while (present < 10 && e.reference[present] != 0)
            ++present;
        if (present == 10) present = 9; // keep the terminator
        e.reference[present] = 0;
        e.referenceLength = std::clamp(e.referenceLength, int32_t(0), present);
        entities_.push_back(e);
    }
}

const XmlEntity* XmlEntityTable::GetEntity(char16_t character) const
{
    for (const auto& e : entities_)
        if (e.character == character) return &e;
    return nullptr;
}

const XmlEntity* XmlEntityTable::GetEntity(std::u16string_view text) const
{
    // An empty reference would match at any position without moving DecodeReferences forward, so
    // it is left out.
    for (const auto& e : entities_)
        if (e.referenceLength > 0 &&
            text.starts_with(std::u16string_view(e.reference, size_t(e.referenceLength))))
            return &e;
    return nullptr;
}

int XmlEntityTable::GetEntityCount(std::u16string_view text) const
{
    int count = 0;
    for (char16_t c : text)
        if (GetEntity(c)) ++count;
    return count;
}

CString XmlEntityTable::EncodeReferences(const CString& text) const
{
    if (GetEntityCount(text.view()) == 0) return text;
    std::u16string out;
    out.reserve(size_t(text.GetLength()) + 16);
    for (char16_t c : text.view())
    {
        if (const XmlEntity* e = GetEntity(c))
            out.append(e->reference, size_t(e->referenceLength));
        else
            out += c;
    }
    return CString(std::move(out));
}

CString XmlEntityTable::DecodeReferences(const CString& text) const
{
    std::u16string_view in = text.view();
    std::u16string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size())
    {
        // Goes on behind a match, so characters just produced are not read again. A '&' that
        // starts no known reference is copied like other text: "&#65;" stays as it is with the
        // default table.
        if (const XmlEntity* e = GetEntity(in.substr(i)))
        {
            out += e->character;
            i += size_t(e->referenceLength);
        }
        else
            out += in[i++];
    }
    return CString(std::move(out));
}

namespace ks
{
const XmlEntityTable& xmlDefaultEntities()
{
    // Built on the first call, which the language makes safe between threads, so contexts and
    // options made during static initialisation find a finished table.
    static const XmlEntityTable table(kDefaultEntities, int(std::size(kDefaultEntities)));
    return table;
}

const XmlWriteOptions& xmlDefaultWriteOptions()
{
    static const XmlWriteOptions options;
    return options;
}

CString xmlEncodeReferences(const CString& text)
{
    return xmlDefaultEntities().EncodeReferences(text);
}

CString xmlDecodeReferences(const CString& text)
{
    return xmlDefaultEntities().DecodeReferences(text);
}

std::u16string xmlTextFromUtf8(std::string_view bytes)
{
    return utf8ToUtf16(bytes.substr(0, bytes.find('\0')));
}
} // namespace ks

XmlParseContext::XmlParseContext() : entities(&ks::xmlDefaultEntities()) {}

XmlWriteOptions::XmlWriteOptions() : entities(&ks::xmlDefaultEntities()) {}

// ---------------------------------------------------------------------------------------------------
// Reading

struct XmlNode::Reader
{
    const char16_t* begin;
    const char16_t* end;
    XmlParseContext& context;

    void Fail(int32_t code, const char16_t* position, CString text)
    {
        if (context.errorOccurred) return;
        context.errorOccurred = true;
        context.errorPosition = position;
        context.errorCode = code;
        context.errorText = std::move(text);
    }
};

namespace
{
// The text ends at its first zero character, as the zero-terminated texts of module libraries do.
std::u16string_view boundedText(std::u16string_view text)
{
    static constexpr char16_t kEmpty[] = u"";
    size_t zero = text.find(char16_t(0));
    if (zero != std::u16string_view::npos) text = text.substr(0, zero);
    // A default-constructed view has a null data pointer. Swapping in a real empty text keeps
    // positions built from it non-null, since null stands for failure in the readers.
    return text.data() ? text : std::u16string_view(kEmpty, 0);
}
} // namespace

XmlNode::~XmlNode() = default;

void XmlNode::Close()
{
    children.clear();
    attributes.clear();
}

// Starts at depth 0 and, unlike LoadDocument, leaves markup behind the element unread. When this
// node has neither parent nor document, markup before the element is read past and dropped.
const char16_t* XmlNode::Load(std::u16string_view text, XmlParseContext& context)
{
    text = boundedText(text);
    Reader reader{text.data(), text.data() + text.size(), context};
    return LoadElement(reader, reader.begin, 0);
}

// Reads one element into this node, with a new node and a recursive call for each child. Besides
// the position after the element it may return that of an end tag, or the one after a comment or
// CDATA section already given to the parent; a fresh node is then still nameless and its caller
// drops it. Text that runs out can give null without a recorded error.
const char16_t* XmlNode::LoadElement(Reader& reader, const char16_t* p, int depth)
{
    const char16_t* const end = reader.end;
    XmlParseContext& context = reader.context;
    Close();

    // Markup before the tag. Text between that markup and the next '<' is passed over rather than
    // read as part of a tag name.
    for (;;)
    {
        p = findUnescaped(p, end, u'<', 0);
        if (p == end) return nullptr;
        if (end - p >= 2 && p[1] == u'/') return p; // an end tag belongs to the caller
        bool stopped = false;
        const char16_t* after = LoadMarkup(reader, p, &stopped);
        if (stopped) return after;
        const char16_t* q = skipSpace(after, end);
        // LoadMarkup returns its start unchanged when it finds nothing, and p stands on '<', so
        // equality means a plain tag. Otherwise markup was read and the search goes on behind it.
        if (q == p) break; // no markup: the tag starts here
        p = q;
    }

    const char16_t* nameBegin = p + 1;
    const char16_t* nameEnd = findAny(nameBegin, end, u" />\t\r\n");
    if (nameEnd == end) return nullptr;
    storeRaw(name, nameBegin, nameEnd);
    // Tested after the markup loop because an element at the limit still uses a child one level
    // deeper to meet its own end tag. The root has depth 0, so depth 128 passes and a tag at 129
    // fails. Its name is stored by then, so the refused element stays in the partial tree of Load.
    if (depth > kXmlMaxDepth)
    {
        reader.Fail(XmlErrorTooDeep, p, CString("Elements nested too deeply."));
        return nullptr;
    }

    p = LoadAttributes(reader, nameEnd, end, false);
    if (!p) return nullptr;
    if (*p == u'/')
    {
        if (end - p >= 2 && p[1] == u'>') return p + 2;
        reader.Fail(XmlErrorElementNotClosed, p + 1, CString("Element must be closed."));
        return nullptr;
    }

    ++p; // '>'
    // Close leaves the value alone, so a node loaded again while it holds a non-blank value keeps
    // that and takes none from the text.
    bool blank = isBlank(value);
    if (blank)
    {
        // A blank run may be stored too but leaves the way open for a later one. With the default
        // context "<a> <b/>x<c/>y</a>" first gets a space as its value, then "x" from the loop
        // below; "y" is passed over.
        const char16_t* valueEnd = findUnescaped(p, end, u'<', u'\\');
        storeDecodedValue(value, p, valueEnd, context);
        blank = isBlank(value);
        p = valueEnd;
    }

    while (p < end)
    {
        auto child = std::make_unique<XmlNode>();
        child->parent = this;
        child->document = document;
        child->type = type;
        const char16_t* next = child->LoadElement(reader, p, depth + 1);
        // Added before the failure test, so that the partial tree keeps a child that broke off
        // halfway. A nameless node met an end tag or markup instead of an element and is
        // destroyed.
        if (!child->name.IsEmpty()) children.push_back(std::move(child));
        if (!next) return nullptr;
        p = next;

        if (end - p >= 2 && p[0] == u'<' && p[1] == u'/')
        {
            const char16_t* endNameBegin = skipSpace(p + 2, end);
            const char16_t* endNameEnd = findAny(endNameBegin, end, u" >");
            if (endNameEnd == end)
            {
                reader.Fail(XmlErrorEndTagNotClosed, endNameBegin, "it must be closed with </" + name + ">");
                return nullptr;
            }
            // White space may stand between "</" and the name. The comparison is exact, so "</A>"
            // does not close "a".
            std::u16string_view endName(endNameBegin, size_t(endNameEnd - endNameBegin));
            if (endName == name.view()) return endNameEnd + 1;
            if (!context.forceParse)
            {
                reader.Fail(XmlErrorNotWellFormed, endNameEnd + 1,
                            "'<" + name + "> ... </" + CString(endName) + ">' is not wel-formed.");
                return nullptr;
            }
            // The stray end tag is dropped and this element stays open for its own: with
            // forceParse "<a></b><c/></a>" gives a with the child c.
            p = endNameEnd + 1;
            continue;
        }
        if (blank && p < end && *p != u'<')
        {
            const char16_t* valueEnd = findUnescaped(p, end, u'<', u'\\');
            storeDecodedValue(value, p, valueEnd, context);
            blank = isBlank(value);
            p = valueEnd;
        }
    }
    // The text ended inside the element: it counts as complete.
    return end;
}

// Serves start tags and processing instructions. In a start tag the result is the position of '>'
// or '/', or null when the text runs out. In an instruction `limit` is the start of "?>", and
// reaching it is the normal end. Duplicate names are kept as separate entries, of which GetAttr
// finds the first.
const char16_t* XmlNode::LoadAttributes(Reader& reader, const char16_t* p, const char16_t* limit,
                                        bool instruction)
{
    const XmlParseContext& context = reader.context;
    // The names of a processing instruction's attributes end at its "?>" as well.
    const std::u16string_view nameEnds = instruction ? u" =\t\r\n" : u" =/>\t\r\n";
    for (;;)
    {
        if (p >= limit) return instruction ? limit : nullptr;
        p = skipSpace(p, limit);
        if (instruction && p == limit) return limit;
        if (!instruction && p < limit && (*p == u'>' || *p == u'/')) return p;

        const char16_t* nameEnd = findAny(p, limit, nameEnds);
        if (nameEnd == limit && !instruction)
        {
            reader.Fail(XmlErrorAttribute, p, "<" + name + "> attribute has error ");
            return nullptr;
        }
        auto attr = std::make_unique<XmlAttribute>();
        attr->parent = this;
        storeRaw(attr->name, p, nameEnd);
        // The list owns the attribute from here on. The raw pointer stays valid because a growing
        // list moves its owning pointers, not the attributes.
        XmlAttribute* a = attr.get();
        attributes.push_back(std::move(attr));

        p = skipSpace(nameEnd, limit);
        // Without '=' the attribute keeps an empty value, and the next round starts at this
        // position.
        if (p >= limit || *p != u'=') continue;
        p = skipSpace(p + 1, limit);
        if (p < limit && (*p == u'"' || *p == u'\''))
        {
            const char16_t quote = *p++;
            // A missing closing quote lets the value run to the limit; the next round then returns
            // null in a start tag and ends normally in an instruction.
            const char16_t* valueEnd = findUnescaped(p, limit, quote, u'\\');
            storeDecodedValue(a->value, p, valueEnd, context);
            p = valueEnd < limit ? valueEnd + 1 : valueEnd;
        }
        else
        {
            const char16_t* valueEnd = findAny(p, limit, u" >");
            storeDecodedValue(a->value, p, valueEnd, context);
            p = valueEnd;
        }
    }
}

// Reads a run of instructions, comments and CDATA sections, in any order and with white space
// between them, and returns the position after the last one, or `p` itself when there is none.
// Comments and CDATA go to the parent, or to the document when there is no parent; instructions go
// to the document even from inside an element.
const char16_t* XmlNode::LoadMarkup(Reader& reader, const char16_t* p, bool* stopped)
{
    const char16_t* const end = reader.end;
    const char16_t escape = reader.context.escape;
    const bool parentIsElement = parent && parent->type == XmlNodeType::Element;
    XmlNode* receiver = parent ? parent : static_cast<XmlNode*>(document);
    const char16_t* last = p;
    *stopped = false;

    // A comment or CDATA section becomes a child of the receiving node; read inside an element it
    // ends this node's load (the element reads on from there).
    auto section = [&](std::u16string_view open, std::u16string_view close, const char16_t* nodeName,
                       XmlNodeType nodeType)
    {
        const char16_t* q = skipSpace(p, end);
        if (!startsWithNoCase(q, end, open)) return false;
        const char16_t* contentBegin = q + open.size();
        const char16_t* after = nullptr;
        const char16_t* contentEnd = findMarker(contentBegin, end, close, escape, &after);
        if (receiver)
        {
            auto node = std::make_unique<XmlNode>();
            node->type = nodeType;
            node->name = CString(nodeName);
            storeRaw(node->value, contentBegin, contentEnd);
            node->parent = receiver;
            node->document = receiver->document;
            receiver->children.push_back(std::move(node));
        }
        p = last = after;
        // Going back to the parent lets it check for its end tag and take text behind the section
        // as its value. Carrying on here would lose that text in the search for the next '<'.
        if (parentIsElement) *stopped = true;
        return true;
    };

    for (;;)
    {
        bool consumed = false;
        const char16_t* q = skipSpace(p, end);
        if (startsWithNoCase(q, end, u"<?"))
        {
            const char16_t* after = nullptr;
            const char16_t* close = findMarker(q + 2, end, u"?>", escape, &after);
            if (document)
            {
                auto node = std::make_unique<XmlNode>();
                node->type = XmlNodeType::ProcessingInstruction;
                node->parent = document;
                node->document = document;
                // The name starts at the sixth character ("<?xml" and one more), never beyond the "?>".
                const char16_t* nameBegin = std::min(q + std::min<ptrdiff_t>(5, end - q), close);
                // In an XML declaration that character is the space after "<?xml", so the name
                // stays empty and version and encoding become attributes. "<?xml-stylesheet" gives
                // "-stylesheet".
                const char16_t* nameEnd = findAny(nameBegin, close, u" ?>");
                storeRaw(node->name, nameBegin, nameEnd);
                node->LoadAttributes(reader, nameEnd, close, true);
                document->children.push_back(std::move(node));
            }
            p = last = after;
            consumed = true;
        }
        if (section(u"<!--", u"-->", u"#COMMENT", XmlNodeType::Comment))
        {
            if (*stopped) return last;
            consumed = true;
        }
        if (section(u"<![CDATA[", u"]]>", u"#CDATA", XmlNodeType::CData))
        {
            if (*stopped) return last;
            consumed = true;
        }
        if (!consumed) return last;
    }
}

XmlDocument::XmlDocument()
{
    // The type keeps comments in front of the root from stopping the root's load, and the pointer
    // to itself is what AppendChild and LoadMarkup hand on to new children.
    type = XmlNodeType::Document;
    document = this;
}

// The root knows its parent and document before reading, so markup in front of it lands in this
// document's children. The root joins them only after its load, which keeps that markup first but
// also puts instructions from inside the root ahead of it. On failure the markup already added
// stays.
const char16_t* XmlDocument::LoadDocument(std::u16string_view text, XmlParseContext* context)
{
    Close();
    text = boundedText(text);
    Reader reader{text.data(), text.data() + text.size(), context ? *context : parseContext};
    auto root = std::make_unique<XmlNode>();
    root->parent = this;
    root->type = XmlNodeType::Element;
    root->document = this;
    const char16_t* after = root->LoadElement(reader, reader.begin, 0);
    if (!after) return nullptr;
    XmlNode* r = root.get();
    children.push_back(std::move(root));
    bool stopped = false;
    return r->LoadMarkup(reader, after, &stopped);
}

// ---------------------------------------------------------------------------------------------------
// Writing

CString XmlAttribute::GetXml(const XmlWriteOptions& options) const
{
    // Going through unsigned char avoids sign extension: where char is signed, a quote of 0xAB
    // would otherwise become 0xFFAB.
    const char16_t quote = char16_t(static_cast<unsigned char>(options.quote));
    std::u16string out = name.str();
    out += u'=';
    out += quote;
    appendEncoded(out, value, options);
    out += quote;
    out += u' ';
    return CString(std::move(out));
}

CString XmlNode::GetXml(const XmlWriteOptions& options) const
{
    std::u16string out;
    WriteXml(out, options, options.indentDepth);
    return CString(std::move(out));
}

// A node writes its line break before itself, so with newLines the text starts with "\r\n". At
// depth 0 an element a with an empty child b gives "\r\n<a>\r\n\t<b/>\r\n</a>". A document puts
// one more break in front, as it writes its own and its children follow at the same depth.
void XmlNode::WriteXml(std::u16string& out, const XmlWriteOptions& options, int depth) const
{
    if (options.newLines)
    {
        out += u"\r\n";
        appendTabs(out, depth);
    }
    switch (type)
    {
    case XmlNodeType::Document:
        for (const auto& child : children)
            child->WriteXml(out, options, depth);
        return;
    case XmlNodeType::ProcessingInstruction:
        out += u"<?";
        out += name.str();
        if (!attributes.empty()) out += u' ';
        for (const auto& attr : attributes)
            out += attr->GetXml(options).str();
        out += u"?>";
        return;
    case XmlNodeType::Comment:
        out += u"<!--";
        out += value.str();
        out += u"-->";
        return;
    case XmlNodeType::CData:
        out += u"<![CDATA[";
        out += value.str();
        out += u"]]>";
        return;
    case XmlNodeType::Element:
    default:
        break;
    }

    out += u'<';
    out += name.str();
    if (!attributes.empty()) out += u' ';
    for (const auto& attr : attributes)
        out += attr->GetXml(options).str();
    if (children.empty() && value.IsEmpty())
    {
        out += u"/>";
        return;
    }
    out += u'>';
    // An element with just a value stays on one line, so that no layout white space gets into the
    // value when the text is read again.
    const bool indent = options.newLines && !children.empty();
    const int inner = indent ? depth + 1 : depth;
    for (const auto& child : children)
        child->WriteXml(out, options, inner);
    // The value follows the children wherever its text stood before. With indentation it gets a
    // line of its own, and a later load without trimValues takes that white space into the value.
    if (!value.IsEmpty())
    {
        if (indent)
        {
            out += u"\r\n";
            appendTabs(out, inner);
        }
        appendEncoded(out, value, options);
    }
    if (indent)
    {
        out += u"\r\n";
        appendTabs(out, inner - 1);
    }
    out += u"</";
    out += name.str();
    out += u'>';
}

// Instructions and comments give nothing and CDATA gives its content as it is, but an element's
// own value goes through appendEncoded: with the default options "a<b" comes back as "a&lt;b".
CString XmlNode::GetText(const XmlWriteOptions& options) const
{
    switch (type)
    {
    case XmlNodeType::Document:
    {
        std::u16string out;
        for (const auto& child : children)
            out += child->GetText(options).str();
        return CString(std::move(out));
    }
    case XmlNodeType::ProcessingInstruction:
    case XmlNodeType::Comment:
        return CString();
    case XmlNodeType::CData:
        return value;
    case XmlNodeType::Element:
    default:
        break;
    }
    if (children.empty() && value.IsEmpty()) return CString();
    std::u16string out;
    for (const auto& child : children)
        out += child->GetText().str();
    appendEncoded(out, value, options);
    return CString(std::move(out));
}

// ---------------------------------------------------------------------------------------------------
// Look-ups

XmlAttribute* XmlNode::GetAttr(const CString& attrName) const
{
    for (const auto& attr : attributes)
        if (attr->name == attrName) return attr.get();
    return nullptr;
}

// The pointer leads into the attribute itself and dies with it. Null means there is no such
// attribute; an empty value gives a pointer to an empty text.
const CString* XmlNode::GetAttrValue(const CString& attrName) const
{
    XmlAttribute* attr = GetAttr(attrName);
    return attr ? &attr->value : nullptr;
}

XmlNode* XmlNode::GetChild(const CString& childName) const
{
    for (const auto& child : children)
        if (child->name == childName) return child.get();
    return nullptr;
}

const CString* XmlNode::GetChildValue(const CString& childName) const
{
    XmlNode* child = GetChild(childName);
    return child ? &child->value : nullptr;
}

CString XmlNode::GetChildText(const CString& childName, const XmlWriteOptions& options) const
{
    XmlNode* child = GetChild(childName);
    return child ? child->GetText(options) : CString();
}

XmlAttribute* XmlNode::GetChildAttr(const CString& childName, const CString& attrName) const
{
    XmlNode* child = GetChild(childName);
    return child ? child->GetAttr(attrName) : nullptr;
}

const CString* XmlNode::GetChildAttrValue(const CString& childName, const CString& attrName) const
{
    XmlNode* child = GetChild(childName);
    return child ? child->GetAttrValue(attrName) : nullptr;
}

std::vector<XmlNode*> XmlNode::GetChilds(const CString& childName) const
{
    std::vector<XmlNode*> found;
    for (const auto& child : children)
        if (child->name == childName) found.push_back(child.get());
    return found;
}

// A snapshot of plain pointers: children may be added or detached while a caller walks it, as long
// as nodes still to be visited are not destroyed.
std::vector<XmlNode*> XmlNode::GetChilds() const
{
    std::vector<XmlNode*> all;
    all.reserve(children.size());
    for (const auto& child : children)
        all.push_back(child.get());
    return all;
}

XmlNode* XmlNode::GetChildAt(int index) const
{
    return (index >= 0 && size_t(index) < children.size()) ? children[size_t(index)].get() : nullptr;
}

XmlAttribute* XmlNode::GetAttrAt(int index) const
{
    return (index >= 0 && size_t(index) < attributes.size()) ? attributes[size_t(index)].get() : nullptr;
}

XmlNode* XmlNode::Find(const CString& childName) const
{
    for (const auto& child : children)
    {
        if (child->name == childName) return child.get();
        if (XmlNode* found = child->Find(childName)) return found;
    }
    return nullptr;
}

XmlNode* XmlNode::GetRoot() const
{
    for (const auto& child : children)
        if (child->type == XmlNodeType::Element) return child.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Building and editing

std::unique_ptr<XmlNode> XmlNode::CreateNode(const CString& nodeName, const CString& nodeValue)
{
    auto node = std::make_unique<XmlNode>();
    node->name = nodeName;
    node->value = nodeValue;
    return node;
}

std::unique_ptr<XmlAttribute> XmlNode::CreateAttr(const CString& attrName, const CString& attrValue)
{
    return std::make_unique<XmlAttribute>(attrName, attrValue);
}

XmlNode* XmlNode::AppendChild(std::unique_ptr<XmlNode> node)
{
    if (!node) return nullptr;
    node->parent = this;
    // Only the node itself gets the document; descendants it brings along keep theirs.
    // AppendChildBranch therefore sets the whole branch first.
    node->document = document;
    children.push_back(std::move(node));
    return children.back().get();
}

XmlNode* XmlNode::AppendChild(const CString& nodeName, const CString& nodeValue)
{
    return AppendChild(CreateNode(nodeName, nodeValue));
}

XmlAttribute* XmlNode::AppendAttr(std::unique_ptr<XmlAttribute> attr)
{
    if (!attr) return nullptr;
    attr->parent = this;
    attributes.push_back(std::move(attr));
    return attributes.back().get();
}

XmlAttribute* XmlNode::AppendAttr(const CString& attrName, const CString& attrValue)
{
    return AppendAttr(CreateAttr(attrName, attrValue));
}

bool XmlNode::RemoveChild(XmlNode* node)
{
    // The detached entry is a temporary that is destroyed at the end of this statement, after
    // which `node` must not be used.
    return DetachChild(node) != nullptr;
}

bool XmlNode::RemoveAttr(XmlAttribute* attr)
{
    return DetachAttr(attr) != nullptr;
}

std::unique_ptr<XmlNode> XmlNode::DetachChild(XmlNode* node)
{
    auto it = std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.get() == node; });
    if (it == children.end()) return nullptr;
    std::unique_ptr<XmlNode> detached = std::move(*it);
    children.erase(it);
    // The document pointers of the branch stay as they were, so they must not be followed once
    // that document is gone.
    detached->parent = nullptr;
    return detached;
}

std::unique_ptr<XmlAttribute> XmlNode::DetachAttr(XmlAttribute* attr)
{
    auto it =
        std::find_if(attributes.begin(), attributes.end(), [&](const auto& a) { return a.get() == attr; });
    if (it == attributes.end()) return nullptr;
    std::unique_ptr<XmlAttribute> detached = std::move(*it);
    attributes.erase(it);
    detached->parent = nullptr;
    return detached;
}

void XmlNode::CopyNode(const XmlNode& source)
{
    // Everything is taken from the source before Close, which may destroy it.
    std::vector<std::unique_ptr<XmlAttribute>> attrs;
    for (const auto& attr : source.attributes)
    {
        attrs.push_back(std::make_unique<XmlAttribute>(attr->name, attr->value));
        attrs.back()->parent = this;
    }
    CString newName = source.name, newValue = source.value;
    XmlDocument* newDocument = source.document;
    // A source inside this node's branch has a parent that Close destroys; this node keeps its own.
    bool inside = false;
    // The walk starts at the source's parent: when the source is this node itself it finds
    // nothing, and source.parent is the parent to keep.
    for (const XmlNode* n = source.parent; n && !inside; n = n->parent)
        inside = n == this;
    XmlNode* newParent = inside ? parent : source.parent;
    XmlNodeType newType = source.type;
    Close();
    document = newDocument;
    parent = newParent;
    name = std::move(newName);
    value = std::move(newValue);
    type = newType;
    attributes = std::move(attrs);
}

void XmlNode::CopyBranch(const XmlNode& source)
{
    // The whole branch is copied before CopyNode closes this node, so the source may lie inside
    // it. The temporary copy carries the source's parent, which lets CopyNode still detect that
    // case.
    std::unique_ptr<XmlNode> copy = copyBranch(source, source.parent, source.document);
    CopyNode(*copy);
    children = std::move(copy->children);
    // The moved children still point to the temporary copy, which dies on return. Deeper nodes
    // need no change, as their parents stay at the same address.
    for (auto& child : children)
        child->parent = this;
}

XmlNode* XmlNode::AppendChildBranch(const XmlNode& source)
{
    // The copy is complete before it joins the list, so the source may be this node or an ancestor
    // without the copy containing itself. CopyBranch leaves the source's document in the new
    // nodes, hence the SetDocumentOfBranch step.
    auto node = std::make_unique<XmlNode>();
    node->CopyBranch(source);
    node->SetDocumentOfBranch(document);
    return AppendChild(std::move(node));
}

void XmlNode::SetDocumentOfBranch(XmlDocument* doc)
{
    document = doc;
    for (auto& child : children)
        child->SetDocumentOfBranch(doc);
}
