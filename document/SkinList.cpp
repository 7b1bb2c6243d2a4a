/*
 * Holds one list of names and converts between a name and its position. The list is not left
 * empty: it starts with one entry and setSkinNames refills an empty one, so fallback position 0
 * exists.
 */
#include "document/SkinList.h"

namespace ks
{
namespace
{
std::vector<CString>& names()
{
    static std::vector<CString> list{CString(u"default")};
    return list;
}
} // namespace

const std::vector<CString>& skinNames()
{
    return names();
}

std::vector<CString> setSkinNames(std::vector<CString> list)
{
    if (list.empty()) list.emplace_back(u"default");
    std::vector<CString> previous = std::move(names());
    names() = std::move(list);
    return previous;
}

int skinIndexOf(const CString& name)
{
    const std::vector<CString>& list = names();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].CompareNoCase(name) == 0) return int(i);
    // With {"Blue", "Default", "Red"}, "red" gives 2 and "Green" gives 1.
    int fallback = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].CompareNoCase(CString(u"default")) == 0) fallback = int(i);
    return fallback;
}

CString skinNameAt(int index)
{
    const std::vector<CString>& list = names();
    if (index >= 0 && size_t(index) < list.size()) return list[size_t(index)];
    return list[size_t(skinIndexOf(CString(u"default")))];
}
} // namespace ks
