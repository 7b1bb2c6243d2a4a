// Fuzz target of the module XML reader: the bytes are taken as the catalogue takes a library's XML
// resource (UTF-8, ending at a zero byte), read every way the reader offers, then written back.

#include "FuzzTarget.h"
#include "catalogue/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace
{
std::vector<uint8_t> bytesOf(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A module list as a gmpi library describes its modules, made with the writer.
std::string writtenModuleList()
{
    XmlDocument doc;
    XmlNode* pi = doc.AppendChild(u"xml");
    pi->type = XmlNodeType::ProcessingInstruction;
    pi->AppendAttr(u"version", u"1.0");
    XmlNode* list = doc.AppendChild(u"PluginList");
    XmlNode* plugin = list->AppendChild(u"Plugin");
    plugin->AppendAttr(u"id", u"SE Gain");
    plugin->AppendAttr(u"name", u"Gain & \"Pan\"");
    plugin->AppendAttr(u"category", u"Filters");
    XmlNode* parameter = plugin->AppendChild(u"Parameters")->AppendChild(u"Parameter");
    parameter->AppendAttr(u"id", u"0");
    parameter->AppendAttr(u"datatype", u"float");
    parameter->AppendAttr(u"default", u"0.5");
    XmlNode* audio = plugin->AppendChild(u"Audio");
    for (const char16_t* name : {u"In", u"Out"})
    {
        XmlNode* pin = audio->AppendChild(u"Pin");
        pin->AppendAttr(u"name", name);
        pin->AppendAttr(u"rate", u"audio");
    }
    XmlNode* gui = plugin->AppendChild(u"GUI", u"notes <here>");
    gui->AppendAttr(u"graphicsApi", u"HWND");
    XmlNode* comment = gui->AppendChild(u"#COMMENT", u" a comment ");
    comment->type = XmlNodeType::Comment;
    return doc.GetXml().ToUtf8();
}
} // namespace

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    return {
        {"module_list", bytesOf(writtenModuleList())},
        {"quirks", bytesOf("<a b=1/><c d e='x\\\"y'>x<![CDATA[<raw>]]>y</c></a >")},
        {"errors", bytesOf("<a><b></c><!--x-\\->--><?pi a=1 ?></a/ >")},
        {"cut_attribute", bytesOf("<a b")},
        {"document_markup", bytesOf("<?xml version=\"1.0\"?>\n<!-- c -->\n<r>&lt;&amp;lt;</r>\n<!-- t -->")},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        const std::u16string text =
            ks::xmlTextFromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
        const char16_t* const begin = text.data();
        const char16_t* const end = begin + text.size();
        auto inText = [&](const char16_t* p) {
            if (p && (p < begin || p > end))
                __builtin_trap();
        };

        // The catalogue's way: default settings, a free node, a partial tree written back.
        XmlParseContext context;
        XmlNode node;
        inText(node.Load(text, context));
        inText(context.errorPosition);
        (void)node.GetXml();
        (void)node.GetText();

        XmlParseContext other;
        other.forceParse = true;
        other.trimValues = true;
        other.escape = 0;
        XmlDocument doc;
        inText(doc.LoadDocument(text, &other));
        inText(other.errorPosition);
        XmlWriteOptions options;
        options.newLines = false;
        (void)doc.GetXml(options);
        if (XmlNode* root = doc.GetRoot())
            node.AppendChildBranch(*root);
    }
    catch (...)
    {
        // Out of memory is the only exception; it is not a finding of the reader.
    }
    return 0;
}
