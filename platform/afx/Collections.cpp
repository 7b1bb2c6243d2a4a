/*
 * Saves a CObList as its count and then its objects from head to tail; loading appends behind
 * elements already present.
 */
#include "platform/afx/Collections.h"

#include "platform/afx/CArchive.h"

void CObList::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        ar.WriteCount(uint32_t(GetCount()));
        for (CObject* o : *this)
            ar << o;
        return;
    }
    for (uint32_t n = ar.ReadCount(); n > 0; --n)
    {
        CObject* o = nullptr;
        ar >> o;
        AddTail(o);
    }
}
