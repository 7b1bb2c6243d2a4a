// What the reader makes of each kind of input: the tree, the position it returns and the error it
// records, one named row per case.

#include "XmlTestTree.h"

#include <gtest/gtest.h>

namespace
{
// Runs the XML reader over a table of inputs and then through separate tests for what a row cannot
// express. For each row of kCases the parameterized test turns the option bits into a fresh
// XmlParseContext, loads the text into a free node or a document, and compares the dumped tree,
// the returned position and the error fields. The later tests cover a context or node used twice,
// parent and document links, zero characters, the depth limit, entity tables and UTF-8 input.
// Positions are pointers into the loaded text, so each text must outlive the checks made on it.
enum Flags : unsigned
{
    None = 0,
    // Sets forceParse, under which a mismatched end tag is no error: the open element simply goes
    // on.
    Force = 1,
    Trim = 2,
    NoEscape = 4,
    NoDecode = 8,
    // Not a context option: it picks XmlDocument::LoadDocument instead of XmlNode::Load.
    Document = 16,
};

// Both markers are negative, so neither can be mistaken for a real offset.
constexpr int kNone = -1; // the load returned null
constexpr int kEnd = -2;  // the load returned the end of the text

struct LoadCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // A plain C string, so it ends at its first zero; texts with a zero character inside need a
    // test of their own.
    const char* xml;
    unsigned flags;
    // What dumpXmlTree prints: an empty value is left out, while an attribute without a value
    // still shows its "=".
    const char* tree;
    int returned; ///< offset of the returned position, kNone or kEnd
    int code;
    const char* errorText;
    int errorAt; ///< offset of the error position (when code != 0)
};

// A null return does not imply an error: "<a><b></c></a>" fails with code 3, but "<a>x<b/>y" gives
// null with code 0. Error offsets count from the start of the text; in the first of these, 10 lies
// just behind "</c>". A returned offset can fall short of the end: in "<a></a >" the space ends
// the tag, leaving the ">" at 7 unread. Instruction names start at index 5, so "<?xml-sheet" is
// named "-sheet" and "<?xml" gets an empty name, printed as "?".
const LoadCase kCases[] = {
    // Start tags and attributes.
    {"SelfClosed", "<a/>", None, "(a)", kEnd, 0, "", 0},
    {"SelfClosedAfterSpace", "<a />", None, "(a)", kEnd, 0, "", 0},
    {"UnquotedValueRunsToGreaterThan", "<a b=1/>", None, "(a @b=1/)", kEnd, 0, "", 0},
    {"AttributeWithoutValue", "<a b>", None, "(a @b=)", kEnd, 0, "", 0},
    {"AttributeWithoutValueSelfClosed", "<a b/>", None, "(a @b=)", kEnd, 0, "", 0},
    {"QuotedValues", "<a b='x' c = \"y\">", None, "(a @b=x @c=y)", kEnd, 0, "", 0},
    {"OtherQuoteInsideValue", "<a b='x\"y'/>", None, "(a @b=x\"y)", kEnd, 0, "", 0},
    {"AttributeNameEndsAtLineBreak", "<a b\n=1>", None, "(a @b=1)", kEnd, 0, "", 0},
    {"EscapedQuoteInValue", "<a b=\"x\\\"y\"/>", None, "(a @b=x\"y)", kEnd, 0, "", 0},
    {"DoubleBackslashStoresOne", "<a b=\"x\\\\\"/>", None, "(a @b=x\\)", kEnd, 0, "", 0},
    {"NoEscapeStoresBackslashes", "<a b=\"x\\\\\"/>", NoEscape, "(a @b=x\\\\)", kEnd, 0, "", 0},
    {"ReferencesInValueDecoded", "<a b=\"&lt;b&gt;\"/>", None, "(a @b=<b>)", kEnd, 0, "", 0},
    {"DecodingIsOnePass", "<a b=\"&amp;lt;\"/>", None, "(a @b=&lt;)", kEnd, 0, "", 0},
    {"DecodingOff", "<a b=\"&lt;\">&amp;</a>", NoDecode, "(a @b=&lt; =\"&amp;\")", kEnd, 0, "", 0},
    {"UnclosedQuoteRunsToEnd", "<a b=\"x", None, "(a @b=x)", kNone, 0, "", 0},
    {"TrimmedValues", "<a b=\" x \">  y  </a>", Trim, "(a @b=x =\"y\")", kEnd, 0, "", 0},
    {"UntrimmedValues", "<a b=\" x \"> y </a>", None, "(a @b= x  =\" y \")", kEnd, 0, "", 0},
    {"TrimUsesWideWhiteSpace", "<a>\u3000x\u00a0</a>", Trim, "(a =\"x\")", kEnd, 0, "", 0},

    // Character data and children.
    {"ValueIsFirstRunBeforeChild", "<a>x<b/>y</a>", None, "(a =\"x\" (b))", kEnd, 0, "", 0},
    {"BlankRunGivesWayToText", "<a> <b/>y</a>", None, "(a =\"y\" (b))", kEnd, 0, "", 0},
    {"ValueDecoded", "<a>&lt;&amp;</a>", None, "(a =\"<&\")", kEnd, 0, "", 0},
    {"EscapedLessThanInValue", "<a>x\\<y</a>", None, "(a =\"x<y\")", kEnd, 0, "", 0},
    {"ChildrenUnclosedAtEnd", "<a><b>", None, "(a (b))", kEnd, 0, "", 0},
    {"TextAfterLastChildWithoutEndTag", "<a>x<b/>y", None, "(a =\"x\" (b))", kNone, 0, "", 0},
    {"EndTagNameAfterSpace", "<a></ a>", None, "(a)", kEnd, 0, "", 0},
    {"EndTagEndedBySpace", "<a></a >", None, "(a)", 7, 0, "", 0},

    // Errors.
    {"SlashNotClosingTag", "<a/ >", None, "(a)", kNone, 1, "Element must be closed.", 3},
    {"EndTagNeverEnded", "<a></a", None, "(a)", kNone, 2, "it must be closed with </a>", 5},
    {"MismatchedEndTag", "<a><b></c></a>", None, "(a (b))", kNone, 3, "'<b> ... </c>' is not wel-formed.",
     10},
    {"MismatchedEndTagForced", "<a><b></c></a>", Force, "(a (b))", kEnd, 0, "", 0},
    {"ForcedElementRunsToEnd", "<a><b></c><d/></a><e/>", Force, "(a (b (d) (e)))", kEnd, 0, "", 0},
    {"AttributeNameAtEnd", "<a b", None, "(a)", kNone, 4, "<a> attribute has error ", 3},
    {"AttributeNameThenSpaceAtEnd", "<a b ", None, "(a @b=)", kNone, 0, "", 0},
    {"StartTagEndsInWhiteSpace", "<a ", None, "(a)", kNone, 4, "<a> attribute has error ", 3},
    {"ErrorInChildKeepsTreeSoFar", "<a x='1'><b/><c d", None, "(a @x=1 (b) (c))", kNone, 4,
     "<c> attribute has error ", 16},

    // No element.
    {"NoElement", "hello", None, "()", kNone, 0, "", 0},
    {"EmptyText", "", None, "()", kNone, 0, "", 0},
    {"EndTagOnly", "  </a>", None, "()", 2, 0, "", 0},
    {"CutInTagName", "<a", None, "()", kNone, 0, "", 0},

    // Comments, CDATA sections and processing instructions.
    {"CommentInElement", "<a><!--c--></a>", None, "(a (#COMMENT =\"c\"))", kEnd, 0, "", 0},
    {"CommentBeforeFreeNodePassedOver", "<!--c--><a/>", None, "(a)", kEnd, 0, "", 0},
    {"CommentWithoutEndRunsToEnd", "<a><!--x", None, "(a (#COMMENT =\"x\"))", kEnd, 0, "", 0},
    {"EscapeInsideEndMarker", "<a><!--x-\\->y--></a>", None, "(a =\"y-->\" (#COMMENT =\"x\"))", kEnd, 0, "",
     0},
    {"CDataInElement", "<a><![CDATA[x<y]]></a>", None, "(a (#CDATA =\"x<y\"))", kEnd, 0, "", 0},
    {"CDataMarkerAnyCase", "<a><![cdata[x]]></a>", None, "(a (#CDATA =\"x\"))", kEnd, 0, "", 0},
    {"InstructionOfFreeNodePassedOver", "<?xml version=\"1.0\"?><r/>", None, "(r)", kEnd, 0, "", 0},
    {"TextBetweenMarkupAndElementPassedOver", "<!--c-->junk<a/>", None, "(a)", kEnd, 0, "", 0},

    // Documents.
    {"DocumentCollectsMarkup", "<?xml version=\"1.0\"?>\n<!--c-->\n<r/>\n<!--t-->\n", Document,
     "(#doc (? @version=1.0) (#COMMENT =\"c\") (r) (#COMMENT =\"t\"))", 44, 0, "", 0},
    {"DocumentWithoutTrailingMarkup", "<r/>  ", Document, "(#doc (r))", 4, 0, "", 0},
    {"DocumentCommentInsideRoot", "<r><!--c--></r>", Document, "(#doc (r (#COMMENT =\"c\")))", kEnd, 0, "",
     0},
    {"InstructionNameFromSixthCharacter", "<?xml-sheet href=\"s\" ?><r/>", Document,
     "(#doc (?-sheet @href=s) (r))", kEnd, 0, "", 0},
    {"ShortInstructionNameStopsAtItsEnd", "<?a?><r/>", Document, "(#doc (?) (r))", kEnd, 0, "", 0},
    {"InstructionAttributesEndAtMarker", "<?xml a=1?><r/>", Document, "(#doc (? @a=1) (r))", kEnd, 0, "", 0},
    {"FailedDocumentDropsRoot", "<a/ >", Document, "(#doc)", kNone, 1, "Element must be closed.", 3},
};

// Empty because each run builds its own context and tree; it ties the test body to the LoadCase
// rows.
class XmlLoad : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(XmlLoad, TreeReturnAndError)
{
    const LoadCase& c = GetParam();
    // Kept in a named variable because the returned position and errorPosition point into it and
    // are read after the load.
    std::u16string text = CString(c.xml).str();
    XmlParseContext context;
    context.forceParse = (c.flags & Force) != 0;
    context.trimValues = (c.flags & Trim) != 0;
    // Zero switches escaping off; otherwise the context keeps its default, which the rows expect
    // to be the backslash.
    if (c.flags & NoEscape) context.escape = 0;
    context.decodeReferences = (c.flags & NoDecode) == 0;

    const char16_t* returned = nullptr;
    std::string tree;
    if (c.flags & Document)
    {
        XmlDocument doc;
        returned = doc.LoadDocument(text, &context);
        // Dumped inside the block, since the tree dies with it; the returned position survives
        // because it points into the text.
        tree = dumpXmlTree(doc);
    }
    else
    {
        XmlNode node;
        returned = node.Load(text, context);
        tree = dumpXmlTree(node);
    }

    EXPECT_EQ(tree, c.tree);
    // kEnd stands for the length of the row's own text, for example 4 for "<a/>"; other values are
    // compared as they are.
    int expected = c.returned == kEnd ? int(text.size()) : c.returned;
    EXPECT_EQ(returned ? int(returned - text.data()) : kNone, expected);
    EXPECT_EQ(context.errorCode, c.code);
    EXPECT_EQ(context.errorOccurred, c.code != 0);
    EXPECT_EQ(context.errorText.ToUtf8(), c.errorText);
    // The offset is computed only when an error is expected, because without one errorPosition is
    // null and has no distance to the text.
    if (c.code != 0)
        EXPECT_EQ(context.errorPosition - text.data(), c.errorAt);
    else
        EXPECT_EQ(context.errorPosition, nullptr);
}

// Names each test after its row rather than its index, so a failure shows which case broke and
// rows can be reordered freely.
INSTANTIATE_TEST_SUITE_P(Cases, XmlLoad, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// A load does not clear an earlier error from the context, so a caller that wants to know about
// each text needs a fresh context per load.
TEST(XmlReader, FirstErrorOfAContextStays)
{
    XmlParseContext context;
    std::u16string first = u"<a/ >", second = u"<a b";
    XmlNode node;
    EXPECT_EQ(node.Load(first, context), nullptr);
    EXPECT_EQ(node.Load(second, context), nullptr);
    EXPECT_EQ(context.errorCode, XmlErrorElementNotClosed);
    EXPECT_EQ(context.errorText, CString("Element must be closed."));
    // Read on its own, the second text would also fail at offset 3, so it is the buffer the
    // pointer lies in that shows which error was kept.
    EXPECT_EQ(context.errorPosition, first.data() + 3);
}

TEST(XmlReader, CommentAndChildrenKnowTheirParentAndDocument)
{
    XmlDocument doc;
    std::u16string text = u"<!--top--><r><!--in--><c/></r>";
    // No context is passed here, so the outcome is read from the document's own parseContext.
    ASSERT_NE(doc.LoadDocument(text), nullptr);
    EXPECT_FALSE(doc.parseContext.errorOccurred);
    ASSERT_EQ(doc.GetChildCount(), 2);
    XmlNode* top = doc.GetChildAt(0);
    EXPECT_EQ(top->type, XmlNodeType::Comment);
    EXPECT_EQ(top->parent, &doc);
    // The root is the first element, not the first child: the comment at index 0 is passed over.
    XmlNode* root = doc.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, CString("r"));
    EXPECT_EQ(root->parent, &doc);
    ASSERT_EQ(root->GetChildCount(), 2);
    for (XmlNode* child : root->GetChilds())
    {
        EXPECT_EQ(child->parent, root);
        EXPECT_EQ(child->document, &doc);
    }
    EXPECT_EQ(root->GetChildAt(0)->name, CString("#COMMENT"));
    EXPECT_EQ(root->GetChildAt(0)->type, XmlNodeType::Comment);
}

TEST(XmlReader, TextEndsAtZeroCharacter)
{
    std::u16string text = u"<a/>";
    // Appended separately because a string built from a literal pointer would end at an embedded
    // zero.
    text += char16_t(0);
    text += u"<b/>";
    XmlParseContext context;
    XmlNode node;
    // 4 is the length of "<a/>", so "<b/>" behind the zero is not reached.
    EXPECT_EQ(node.Load(text, context), text.data() + 4);
    XmlDocument doc;
    std::u16string cut = u"<a>";
    cut += char16_t(0);
    cut += u"</b>";
    // Had the reader gone past the zero, "</b>" would have been a mismatched end tag; instead the
    // element stays open at the end of the text, which is no error.
    EXPECT_EQ(doc.LoadDocument(cut), cut.data() + 3);
    EXPECT_FALSE(doc.parseContext.errorOccurred);
}

TEST(XmlReader, LoadReplacesChildrenButKeepsNameAndValue)
{
    // Close leaves name and value: a node read again keeps a value that is not blank.
    XmlParseContext context;
    XmlNode node;
    std::u16string first = u"<a x='1'>v<b/></a>", second = u"<c>w<d/></c>";
    ASSERT_NE(node.Load(first, context), nullptr);
    ASSERT_NE(node.Load(second, context), nullptr);
    // The second start tag sets the name to c and the old attribute and child are gone, but "w"
    // does not displace the "v" already there.
    EXPECT_EQ(dumpXmlTree(node), "(c =\"v\" (d))");
}

TEST(XmlReader, NestingUpToTheLimitReadsDeeperFails)
{
    auto nested = [](int depth)
    {
        std::u16string text;
        for (int i = 0; i < depth; ++i)
            text += u"<e>";
        for (int i = 0; i < depth; ++i)
            text += u"</e>";
        return text;
    };
    {
        // The outermost element counts as depth 0, so a limit of kXmlMaxDepth allows one element
        // more than that number.
        std::u16string text = nested(kXmlMaxDepth + 1);
        XmlParseContext context;
        XmlNode node;
        EXPECT_EQ(node.Load(text, context), text.data() + text.size());
        EXPECT_FALSE(context.errorOccurred);
        int depth = 0;
        // Goes down the single chain of children and stops at the innermost element, which has
        // none, so it counts steps and not elements.
        for (const XmlNode* n = &node; n->GetChildCount() == 1; n = n->GetChildAt(0))
            ++depth;
        EXPECT_EQ(depth, kXmlMaxDepth);
    }
    {
        std::u16string text = nested(100000);
        XmlParseContext context;
        XmlNode node;
        EXPECT_EQ(node.Load(text, context), nullptr);
        EXPECT_EQ(context.errorCode, XmlErrorTooDeep);
        // Each "<e>" takes 3 characters, so this is the "<" of the first element beyond the limit.
        // With a limit of 2, elements at 0, 3 and 6 would be read and the error would be at 9.
        EXPECT_EQ(context.errorPosition, text.data() + 3 * (kXmlMaxDepth + 1));
    }
}

TEST(XmlReader, EntityTableLookUps)
{
    const XmlEntityTable& table = ks::xmlDefaultEntities();
    ASSERT_EQ(table.GetCount(), 5);
    ASSERT_NE(table.GetEntity(u'<'), nullptr);
    EXPECT_EQ(std::u16string_view(table.GetEntity(u'<')->reference), u"&lt;");
    EXPECT_EQ(table.GetEntity(u'x'), nullptr);
    // A look-up by text matches a reference at the start of the view and ignores what follows, but
    // the closing semicolon is required.
    ASSERT_NE(table.GetEntity(std::u16string_view(u"&gt;tail")), nullptr);
    EXPECT_EQ(table.GetEntity(std::u16string_view(u"&gt;tail"))->character, u'>');
    EXPECT_EQ(table.GetEntity(std::u16string_view(u"&gt")), nullptr);
    EXPECT_EQ(table.GetEntityCount(u"a<b>&\"c'"), 5);

    EXPECT_EQ(ks::xmlEncodeReferences(CString("plain")), CString("plain"));
    EXPECT_EQ(ks::xmlEncodeReferences(CString("a<\"'&>")), CString("a&lt;&quot;&apos;&amp;&gt;"));
    EXPECT_EQ(ks::xmlDecodeReferences(CString("a&lt;&quot;&apos;&amp;&gt;")), CString("a<\"'&>"));
    // Decoded text is not scanned again: "&amp;" becomes "&", and the "lt;" behind it stays plain
    // text.
    EXPECT_EQ(ks::xmlDecodeReferences(CString("&amp;lt;")), CString("&lt;"));
    // An unknown name, a lone ampersand and a reference without its semicolon are kept as they
    // stand.
    EXPECT_EQ(ks::xmlDecodeReferences(CString("&unknown; & &lt")), CString("&unknown; & &lt"));
}

TEST(XmlReader, MalformedEntityRecordsCannotStallOrOverread)
{
    XmlEntity records[3] = {};
    records[0].character = u'x'; // empty reference
    records[1].character = u'y';
    std::u16string_view y = u"&y;";
    std::copy(y.begin(), y.end(), records[1].reference);
    // Claims far more than the 3 characters of "&y;"; trusting it would read past the reference.
    records[1].referenceLength = 99;
    records[2].character = u'z';
    std::fill(std::begin(records[2].reference), std::end(records[2].reference), u'z'); // no terminator
    records[2].referenceLength = 10;
    XmlEntityTable table(records, 3);
    // An empty reference matches anywhere and consumes nothing, so decoding would not advance if
    // the first record took part.
    EXPECT_EQ(table.DecodeReferences(CString("a&y;b")), CString("ayb"));
    EXPECT_EQ(table.GetEntity(u'y')->referenceLength, 3);
    // Lengths come from the characters, not from the record; without a terminator the count stops
    // at 9, below the 10 claimed.
    EXPECT_EQ(table.GetEntity(u'z')->referenceLength, 9);
    EXPECT_EQ(table.EncodeReferences(CString("y")), CString("&y;"));
}

TEST(XmlReader, LibraryBytesEndAtZeroByte)
{
    const char bytes[] = "<a n=\"\xC3\xA9\"/>\0<b/>";
    // The explicit size keeps the inner zero in the view and drops only the literal's own
    // terminator, so the cut is made by the function under test.
    std::u16string text = ks::xmlTextFromUtf8(std::string_view(bytes, sizeof bytes - 1));
    EXPECT_EQ(text, u"<a n=\"\u00e9\"/>");
    // 0xFF cannot occur in UTF-8; it becomes one replacement character and the text around it is
    // kept.
    EXPECT_EQ(ks::xmlTextFromUtf8(std::string_view("<a>\xFF</a>")), u"<a>\uFFFD</a>");
    EXPECT_EQ(ks::xmlTextFromUtf8(std::string_view()), u"");
}
} // namespace
