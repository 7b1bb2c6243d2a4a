#pragma once
// A compact, readable form of an XML tree for comparing what the reader built:
// (name @attr=value ="value" (child) ...); processing instructions print as (?name ...), documents as
// (#doc ...).

#include "catalogue/XmlDocument.h"

#include <string>

inline std::string dumpXmlTree(const XmlNode& node)
{
    std::string out = "(";
    if (node.type == XmlNodeType::Document)
        out += "#doc";
    else if (node.type == XmlNodeType::ProcessingInstruction)
        out += "?" + node.name.ToUtf8();
    else
        out += node.name.ToUtf8();
    for (const auto& attr : node.attributes)
        out += " @" + attr->name.ToUtf8() + "=" + attr->value.ToUtf8();
    if (!node.value.IsEmpty()) out += " =\"" + node.value.ToUtf8() + "\"";
    for (const auto& child : node.children)
        out += " " + dumpXmlTree(*child);
    return out + ")";
}
