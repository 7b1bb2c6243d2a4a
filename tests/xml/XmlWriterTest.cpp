// The written form of a tree (pinned byte for byte), character data of a subtree, and reading back
// what was written.

#include "XmlTestTree.h"

#include <gtest/gtest.h>

namespace
{
// <?xml version="1.0"?> <!-- c --> <Plugin id="A&B" name="x<y"><Parameters><Parameter>v</Parameter>
// </Parameters><![CDATA[<raw>]]>t&x</Plugin>, built by hand.
std::unique_ptr<XmlDocument> buildDocument()
{
    auto doc = std::make_unique<XmlDocument>();
    XmlNode* pi = doc->AppendChild(u"xml");
    // Set by hand, as for the comment and CDATA nodes, because the type decides how the writer
    // prints the node; its name alone does not.
    pi->type = XmlNodeType::ProcessingInstruction;
    pi->AppendAttr(u"version", u"1.0");
    XmlNode* comment = doc->AppendChild(u"#COMMENT", u" c ");
    comment->type = XmlNodeType::Comment;
    // Values are held in plain form; the ampersand turns into a reference only when the tree is
    // written.
    XmlNode* plugin = doc->AppendChild(u"Plugin", u"t&x");
    plugin->AppendAttr(u"id", u"A&B");
    plugin->AppendAttr(u"name", u"x<y");
    plugin->AppendChild(u"Parameters")->AppendChild(u"Parameter", u"v");
    XmlNode* cdata = plugin->AppendChild(u"#CDATA", u"<raw>");
    cdata->type = XmlNodeType::CData;
    return doc;
}

TEST(XmlWriter, ElementWithAttributeAndEmptyChild)
{
    auto a = XmlNode::CreateNode(u"a");
    a->AppendAttr(u"b", u"1");
    a->AppendChild(u"c");
    // Each element starts on a new line, indented by its depth. An attribute is written with a
    // space behind it, hence the one before ">", and an element with nothing inside closes itself.
    EXPECT_EQ(a->GetXml().ToUtf8(), "\r\n<a b=\"1\" >\r\n\t<c/>\r\n</a>");

    XmlWriteOptions deeper;
    deeper.indentDepth = 1;
    EXPECT_EQ(a->GetXml(deeper).ToUtf8(), "\r\n\t<a b=\"1\" >\r\n\t\t<c/>\r\n\t</a>");
}

TEST(XmlWriter, DocumentGolden)
{
    auto doc = buildDocument();
    // The document contributes the first line break and its children keep depth 0. Parameter has
    // only a value and stays on one line; Plugin has children too, so its value follows them on a
    // line of its own. CDATA text is written without references.
    EXPECT_EQ(doc->GetXml().ToUtf8(), "\r\n"
                                      "\r\n<?xml version=\"1.0\" ?>"
                                      "\r\n<!-- c -->"
                                      "\r\n<Plugin id=\"A&amp;B\" name=\"x&lt;y\" >"
                                      "\r\n\t<Parameters>"
                                      "\r\n\t\t<Parameter>v</Parameter>"
                                      "\r\n\t</Parameters>"
                                      "\r\n\t<![CDATA[<raw>]]>"
                                      "\r\n\tt&amp;x"
                                      "\r\n</Plugin>");
}

TEST(XmlWriter, WithoutNewLinesOrReferencesAndOtherQuote)
{
    auto doc = buildDocument();
    XmlWriteOptions options;
    options.newLines = false;
    options.encodeReferences = false;
    options.quote = '\'';
    // Without new lines the indentation goes as well, but the space behind the last attribute
    // stays.
    EXPECT_EQ(doc->GetRoot()->GetXml(options).ToUtf8(),
              "<Plugin id='A&B' name='x<y' ><Parameters><Parameter>v</Parameter></Parameters>"
              "<![CDATA[<raw>]]>t&x</Plugin>");
    options.encodeReferences = true;
    options.entities = nullptr; // no table: nothing to encode with
    EXPECT_EQ(doc->GetRoot()->GetAttr(u"id")->GetXml(options).ToUtf8(), "id='A&B' ");
}

TEST(XmlWriter, GetTextGivesChildrenThenOwnValue)
{
    std::u16string text = u"<a>x&amp;<b>y</b><![CDATA[z]]><!--no--></a>";
    XmlParseContext context;
    XmlNode a;
    ASSERT_NE(a.Load(text, context), nullptr);
    // "y" from b and "z" from the CDATA section come first, then the node's own "x&", encoded
    // again by default; the comment adds nothing.
    EXPECT_EQ(a.GetText().ToUtf8(), "yzx&amp;");
    XmlWriteOptions plain;
    plain.encodeReferences = false;
    EXPECT_EQ(a.GetText(plain).ToUtf8(), "yzx&");
    EXPECT_EQ(a.GetChildText(u"b").ToUtf8(), "y");
    // A missing child gives empty text, so the caller cannot tell it from a child without text.
    EXPECT_EQ(a.GetChildText(u"missing").ToUtf8(), "");

    XmlDocument doc;
    ASSERT_NE(doc.LoadDocument(u"<?xml v='1'?><r>t</r>"), nullptr);
    EXPECT_EQ(doc.GetText().ToUtf8(), "t");
}

TEST(XmlWriter, WrittenTreeReadsBackTheSame)
{
    auto doc = buildDocument();
    // Holds both kinds of quote and an ampersand, so the value survives only if the writer encodes
    // what the reader decodes.
    doc->GetRoot()->AppendChild(u"Pin")->AppendAttr(u"name", u"say \"hi\" & 'bye'");
    std::u16string written = doc->GetXml().str();

    XmlDocument back;
    XmlParseContext context;
    context.trimValues = true; // the writer's indentation surrounds values that sit beside children
    ASSERT_NE(back.LoadDocument(written, &context), nullptr);
    // Trimming leaves comments alone: " c " keeps its spaces in the tree expected below.
    EXPECT_FALSE(context.errorOccurred);
    // The reader names an instruction from its sixth character on, so "xml" itself is not read back.
    EXPECT_EQ(dumpXmlTree(back),
              "(#doc (? @version=1.0) (#COMMENT =\" c \") " + dumpXmlTree(*doc->GetRoot()) + ")");
    // Writing the tree read back gives the same text again, so indentation does not pile up with
    // each round.
    EXPECT_EQ(back.GetRoot()->GetXml(), doc->GetRoot()->GetXml());
}
} // namespace
