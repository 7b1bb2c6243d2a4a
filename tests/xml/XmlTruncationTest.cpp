// Cut-off and damaged module XML: every prefix and every suffix of a sample is read from a buffer of
// exactly its size (no terminator behind it), so the sanitizer build sees any read past the text.
// Every position the reader hands back lies inside the text.

#include "XmlTestTree.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
const char16_t kSample[] =
    u"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    u"<!-- module list -->\r\n"
    u"<PluginList>\r\n"
    u"  <Plugin id=\"SE Gain\" name='Gain &amp; Pan' category=Filters\\ Misc>\r\n"
    u"    <Parameters><Parameter id=\"0\" name=\"x\\\"y\" datatype=\"float\" default=0.5 /></Parameters>\r\n"
    u"    <Audio><Pin id=\"0\" name=\"In\" direction=\"in\" "
    u"rate=\"audio\"/><Pin\tid=\"1\"\nname=\"Out\"/></Audio>\r\n"
    u"    <GUI graphicsApi=\"HWND\"><!-- a - b -\\-> -->text \\< more<![CDATA[<raw> \\]]>]]></GUI>\r\n"
    u"    <Empty/><Bare attr>value &lt;&gt;</Bare ><Broken/ ></Plugin>\r\n"
    u"</PluginList>\r\n"
    u"<?pi a=1 b ?><!-- tail -->";

struct Variant
{
    const char* name;
    bool force, trim;
    char16_t escape;
};

const Variant kVariants[] = {
    {"Defaults", false, false, u'\\'},
    {"ForcedTrimmed", true, true, u'\\'},
    {"NoEscape", false, false, 0},
    {"EscapeIsLessThan", true, false, u'<'},
};

void readEveryWay(const char16_t* text, size_t size)
{
    const char16_t* end = text + size;
    auto inText = [&](const char16_t* p) { return p == nullptr || (p >= text && p <= end); };
    for (const Variant& v : kVariants)
    {
        SCOPED_TRACE(v.name);
        XmlParseContext context;
        context.forceParse = v.force;
        context.trimValues = v.trim;
        context.escape = v.escape;
        XmlNode node;
        const char16_t* returned = node.Load(std::u16string_view(text, size), context);
        EXPECT_TRUE(inText(returned));
        EXPECT_TRUE(inText(context.errorPosition));
        EXPECT_EQ(context.errorOccurred, context.errorCode != 0);
        (void)node.GetXml();
        (void)node.GetText();

        XmlDocument doc;
        doc.parseContext = XmlParseContext();
        doc.parseContext.forceParse = v.force;
        doc.parseContext.trimValues = v.trim;
        doc.parseContext.escape = v.escape;
        returned = doc.LoadDocument(std::u16string_view(text, size));
        EXPECT_TRUE(inText(returned));
        EXPECT_TRUE(inText(doc.parseContext.errorPosition));
        (void)doc.GetXml();
    }
}

TEST(XmlTruncation, WholeSampleReadsUpToItsFault)
{
    // Read the way the catalogue reads module XML: into a free node, going on with a partial tree.
    XmlParseContext context;
    XmlNode list;
    EXPECT_EQ(list.Load(kSample, context), nullptr);
    EXPECT_EQ(context.errorCode, XmlErrorElementNotClosed); // "<Broken/ >"
    EXPECT_EQ(list.name, CString("PluginList"));
    XmlNode* plugin = list.GetChild(u"Plugin");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(*plugin->GetAttrValue(u"name"), CString("Gain & Pan"));
    EXPECT_EQ(*plugin->GetAttrValue(u"category"), CString("Filters"));
    EXPECT_EQ(*plugin->Find(u"Parameter")->GetAttrValue(u"name"), CString("x\"y"));
    EXPECT_EQ(plugin->Find(u"Audio")->GetChildCount(), 2);
    // The escaped "-\->" ends the comment; the rest of its text is character data.
    EXPECT_EQ(dumpXmlTree(*plugin->Find(u"GUI")),
              "(GUI @graphicsApi=HWND =\" -->text < more\" (#COMMENT =\" a - b \") (#CDATA =\"<raw> \\\"))");
    EXPECT_EQ(dumpXmlTree(*plugin->GetChild(u"Bare")), "(Bare @attr= =\"value <>\")");
    EXPECT_NE(plugin->GetChild(u"Broken"), nullptr);
}

TEST(XmlTruncation, EveryPrefixAndSuffixStaysInTheText)
{
    const size_t length = std::size(kSample) - 1;
    for (size_t size = 0; size <= length; ++size)
    {
        SCOPED_TRACE(size);
        // Exactly sized copies: nothing readable lies behind the text.
        auto prefix = std::make_unique<char16_t[]>(size ? size : 1);
        std::copy(kSample, kSample + size, prefix.get());
        readEveryWay(prefix.get(), size);

        auto suffix = std::make_unique<char16_t[]>(size ? size : 1);
        std::copy(kSample + (length - size), kSample + length, suffix.get());
        readEveryWay(suffix.get(), size);
    }
}

TEST(XmlTruncation, TrailingEscapeAndMarkersAtTheVeryEnd)
{
    const char16_t* const kEnds[] = {u"<a>\\",      u"<a b=\"\\", u"<a><!--\\", u"<?\\",  u"<a><![CDATA[x]\\",
                                     u"<a b='x'\\", u"<a></",     u"<a></ ",    u"<?xml", u"<!-",
                                     u"<a/"};
    for (const char16_t* text : kEnds)
    {
        std::u16string_view view(text);
        SCOPED_TRACE(CString(text).ToUtf8());
        auto exact = std::make_unique<char16_t[]>(view.size());
        std::copy(view.begin(), view.end(), exact.get());
        readEveryWay(exact.get(), view.size());
    }
}
} // namespace
