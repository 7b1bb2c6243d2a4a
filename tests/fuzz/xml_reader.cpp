// Fuzz target of the module XML reader: the bytes are taken as the catalogue takes a library's XML
// resource (UTF-8, ending at a zero byte), read every way the reader offers, then written back.

#include "catalogue/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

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
