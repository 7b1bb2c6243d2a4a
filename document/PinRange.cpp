#include "document/PinRange.h"

#include "engine/Helpers.h"

#include <vector>

PinRange::PinRange(const CString& text)
{
    // Each blank or comma ends an item; white space after it is skipped, so a text that begins with
    // a blank, or a blank before a comma, makes an empty item (and so a count other than four).
    std::vector<CString> items;
    CString rest = text;
    while (!rest.IsEmpty())
    {
        const int cut = rest.FindOneOf(CString(u" ,"));
        if (cut < 0)
        {
            items.push_back(rest);
            break;
        }
        items.push_back(rest.Left(cut));
        rest = rest.Mid(cut + 1);
        rest.TrimLeft();
    }
    if (items.size() != 4) return;
    for (int i = 0; i < 4; ++i)
        values[i] = CStringToDouble(items[size_t(i)]);
}
