#pragma once
// XmlNode, XmlAttribute, XmlDocument: a small document model for XML text.
//
// Made for one job: the module XML that gmpi module libraries carry. The reader takes a wide (UTF-16)
// text, reads it in one forward pass without validation into a tree of owned nodes, and keeps the first
// error it meets in the caller's XmlParseContext. It knows no namespaces, DTD, character references or
// encoding declarations. Every scan is bounded by the end of the given text (or its first zero
// character, whichever comes first): malformed or cut-off input gives a partial tree and an error code,
// never a read outside the text. Elements nest at most kXmlMaxDepth deep.
//
// Ownership: a node owns its children and attributes; `parent` and `document` are plain back pointers.
// Threads: none of its own; a tree is used by one thread at a time. The default entity table and the
// default write options are immutable process-wide objects, safe from any thread.

#include "platform/afx/CString.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class XmlNode;
class XmlDocument;

enum class XmlNodeType : int32_t
{
    Element = 0,
    ProcessingInstruction = 1,
    Comment = 2,
    CData = 3,
    Document = 4,
};

/// Error codes a load leaves in its XmlParseContext.
enum XmlParseError : int32_t
{
    XmlErrorNone = 0,
    XmlErrorElementNotClosed = 1, ///< "/" in a start tag not followed by ">"
    XmlErrorEndTagNotClosed = 2,  ///< an end tag whose name never ends
    XmlErrorNotWellFormed = 3,    ///< an end tag that does not match its element
    XmlErrorAttribute = 4,        ///< an attribute name that never ends
    XmlErrorTooDeep = 5,          ///< elements nested deeper than kXmlMaxDepth
};

/// Deepest element nesting the reader follows; module XML uses a handful of levels. The limit keeps
/// the recursive reader (and the recursive destruction and writing of what it built) off the end of
/// the stack of whatever thread loads a library.
constexpr int kXmlMaxDepth = 128;

/// One character and its reference text ("&lt;" for '<').
struct XmlEntity
{
    char16_t character = 0;
    char16_t reference[10] = {}; ///< zero-terminated
    int32_t referenceLength = 0; ///< characters of `reference`
};

/// An ordered list of entities; look-ups take the first match in table order.
class XmlEntityTable
{
public:
    /// Copies `count` records. A reference length is cut to the reference text actually present, so
    /// a bad record can neither read past its text nor make the decoder stand still.
    XmlEntityTable(const XmlEntity* entities, int count);

    const XmlEntity* GetEntity(char16_t character) const;
    /// The first entry whose reference text begins `text`, or null.
    const XmlEntity* GetEntity(std::u16string_view text) const;
    /// Number of characters of `text` that have an entry.
    int GetEntityCount(std::u16string_view text) const;
    /// Characters to references; a text without such characters comes back unchanged.
    CString EncodeReferences(const CString& text) const;
    /// References to characters, in one left-to-right pass ("&amp;lt;" gives "&lt;").
    CString DecodeReferences(const CString& text) const;

    int GetCount() const { return int(entities_.size()); }

private:
    std::vector<XmlEntity> entities_;
};

/// Settings a load is given and the first error it met. A load never clears an error already
/// recorded: a context reused for a second load keeps the first load's error.
struct XmlParseContext
{
    XmlParseContext();

    bool trimValues = false;        ///< stored element and attribute values lose surrounding white space
    bool decodeReferences = true;   ///< stored values have references replaced (needs `entities`)
    const XmlEntityTable* entities; ///< not owned; the default table unless changed; may be null
    char16_t escape = u'\\';        ///< escape character of stored values and end markers; 0: none
    bool forceParse = false;        ///< an end tag that does not match is skipped instead of failing

    bool errorOccurred = false;
    const char16_t* errorPosition = nullptr; ///< into the text that was loaded
    int32_t errorCode = XmlErrorNone;
    CString errorText;
};

struct XmlWriteOptions
{
    XmlWriteOptions();

    bool newLines = true;           ///< each node on a new line ("\r\n"), indented by tabs
    bool encodeReferences = true;   ///< values written with references (needs `entities`)
    char quote = '"';               ///< put around attribute values
    const XmlEntityTable* entities; ///< not owned; the default table unless changed; may be null
    int32_t indentDepth = 0;        ///< tabs before the first node; the writer counts up from here
};

namespace ks
{
/// The five references of XML ("&amp;", "&quot;", "&apos;", "&lt;", "&gt;"), in that order.
const XmlEntityTable& xmlDefaultEntities();
/// New lines, encoded references, '"', the default table, depth 0.
const XmlWriteOptions& xmlDefaultWriteOptions();
CString xmlEncodeReferences(const CString& text);
CString xmlDecodeReferences(const CString& text);
/// The wide text of XML bytes as module libraries carry them: UTF-8, ending at the first zero byte or
/// at the end of the bytes; malformed sequences become U+FFFD.
std::u16string xmlTextFromUtf8(std::string_view bytes);
} // namespace ks

class XmlAttribute
{
public:
    XmlAttribute() = default;
    XmlAttribute(const CString& attrName, const CString& attrValue) : name(attrName), value(attrValue) {}

    /// name="value" followed by one space.
    CString GetXml(const XmlWriteOptions& options = ks::xmlDefaultWriteOptions()) const;

    CString name;
    CString value;
    XmlNode* parent = nullptr; ///< not owned
};

/// One element, comment ("#COMMENT"), CDATA section ("#CDATA"), processing instruction or document.
class XmlNode
{
public:
    XmlNode() = default;
    virtual ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    /// Destroys children and attributes; name, value, parent, type and document stay.
    void Close();

    /// Closes this node and reads one element (with the markup before it) from `text`. Returns the
    /// position just after what was read, or null when the text holds no element or the load failed;
    /// a failed load keeps what it read so far and records the first error in `context`.
    const char16_t* Load(std::u16string_view text, XmlParseContext& context);

    CString GetXml(const XmlWriteOptions& options = ks::xmlDefaultWriteOptions()) const;
    /// The character data of the subtree (children first, then the node's own value).
    CString GetText(const XmlWriteOptions& options = ks::xmlDefaultWriteOptions()) const;

    // Look-ups: names compare exactly. Absent entries give null (or an empty text).
    XmlAttribute* GetAttr(const CString& attrName) const;
    const CString* GetAttrValue(const CString& attrName) const;
    XmlNode* GetChild(const CString& childName) const;
    const CString* GetChildValue(const CString& childName) const;
    CString GetChildText(const CString& childName,
                         const XmlWriteOptions& options = ks::xmlDefaultWriteOptions()) const;
    XmlAttribute* GetChildAttr(const CString& childName, const CString& attrName) const;
    const CString* GetChildAttrValue(const CString& childName, const CString& attrName) const;
    std::vector<XmlNode*> GetChilds(const CString& childName) const;
    std::vector<XmlNode*> GetChilds() const;
    XmlNode* GetChildAt(int index) const;
    XmlAttribute* GetAttrAt(int index) const;
    int GetChildCount() const { return int(children.size()); }
    int GetAttrCount() const { return int(attributes.size()); }
    /// First descendant of that name, depth first in document order; never this node itself.
    XmlNode* Find(const CString& childName) const;
    /// First child of type element (the root element of a document).
    XmlNode* GetRoot() const;

    // Building and editing.
    static std::unique_ptr<XmlNode> CreateNode(const CString& nodeName, const CString& nodeValue = CString());
    static std::unique_ptr<XmlAttribute> CreateAttr(const CString& attrName,
                                                    const CString& attrValue = CString());
    /// Takes the node; it gets this node as parent and this node's document.
    XmlNode* AppendChild(std::unique_ptr<XmlNode> node);
    XmlNode* AppendChild(const CString& nodeName, const CString& nodeValue = CString());
    XmlAttribute* AppendAttr(std::unique_ptr<XmlAttribute> attr);
    XmlAttribute* AppendAttr(const CString& attrName, const CString& attrValue = CString());
    /// Destroys the entry; false when it is not one of this node's.
    bool RemoveChild(XmlNode* node);
    bool RemoveAttr(XmlAttribute* attr);
    /// Hands the entry back without destroying it (its parent cleared), or null when absent.
    std::unique_ptr<XmlNode> DetachChild(XmlNode* node);
    std::unique_ptr<XmlAttribute> DetachAttr(XmlAttribute* attr);
    /// Closes this node, then copies document, parent, name, value, type and the attributes.
    /// The source may be this node or one of its descendants.
    void CopyNode(const XmlNode& source);
    /// CopyNode, then a copy of every descendant; copies belong to this node's document.
    void CopyBranch(const XmlNode& source);
    /// Appends a copy of the source's branch as a child of this node.
    XmlNode* AppendChildBranch(const XmlNode& source);

    CString name;
    CString value;
    XmlNode* parent = nullptr; ///< not owned
    std::vector<std::unique_ptr<XmlNode>> children;
    std::vector<std::unique_ptr<XmlAttribute>> attributes;
    XmlNodeType type = XmlNodeType::Element;
    XmlDocument* document = nullptr; ///< not owned

private:
    friend class XmlDocument;
    struct Reader;

    const char16_t* LoadElement(Reader& reader, const char16_t* position, int depth);
    const char16_t* LoadAttributes(Reader& reader, const char16_t* position, const char16_t* limit,
                                   bool instruction);
    const char16_t* LoadMarkup(Reader& reader, const char16_t* position, bool* stopped);
    void WriteXml(std::u16string& out, const XmlWriteOptions& options, int depth) const;
    void SetDocumentOfBranch(XmlDocument* doc);
};

/// A document: its children are the processing instructions, comments and CDATA sections around the
/// root element and the root element itself. Holds a parse context of its own.
class XmlDocument : public XmlNode
{
public:
    XmlDocument();

    /// Closes the document and reads a root element and the markup around it, with `context` or
    /// (null) the document's own. Returns the position after the markup behind the root element (after
    /// the element when there is none), or null on failure (the root element is then discarded).
    const char16_t* LoadDocument(std::u16string_view text, XmlParseContext* context = nullptr);

    XmlParseContext parseContext;
};
