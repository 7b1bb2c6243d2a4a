#include "document/PinRange.h"

#include "engine/Helpers.h"

#include <vector>

PinRange::PinRange(const CString& text)
{
    std::vector<CString> items;
    CString item;
    bool inItem = false;
    for (int i = 0; i < text.GetLength(); ++i)
    {
        const char16_t c = text[i];
        if (c == u' ' || c == u',')
        {
            // Each separator ends an item; blanks that open an item are skipped.
            if (c == u',' || inItem)
            {
                items.push_back(item);
                item.Empty();
                inItem = false;
            }
            continue;
        }
        item += c;
        inItem = true;
    }
    if (inItem) items.push_back(item);
    if (items.size() != 4) return;
    for (int i = 0; i < 4; ++i)
        values[i] = CStringToDouble(items[size_t(i)]);
}
