/*
 * Reads the header fields in stored order, with version tests deciding which are present, and
 * words the refusal for newer designs. The archive has no field tags here, so each item must be
 * consumed even when its value is dropped, or all later reads shift.
 */
#include "document/DocumentHeader.h"

#include "platform/afx/CArchive.h"
#include "platform/afx/CObject.h"
#include "platform/afx/Number.h"

namespace ks
{
namespace
{
bool readFlag(CArchive& ar)
{
    int32_t value = 0;
    ar >> value;
    return value != 0;
}

void skipInt(CArchive& ar)
{
    int32_t ignored = 0;
    ar >> ignored;
}

void skipText(CArchive& ar)
{
    CString ignored;
    ar >> ignored;
}
} // namespace

void readDocumentHeader(CArchive& ar, DocumentHeader& h, bool embedded, SkinListLoad* skins,
                        std::vector<CObject*>& embeddedFiles)
{
    const int32_t v = h.version;
    // Texts kept only when the design is opened for editing.
    auto editingText = [&](CString& field)
    {
        // Read into a local first, so an embedded load still moves past the text while the field
        // keeps its earlier value.
        CString text;
        ar >> text;
        if (!embedded) field = text;
    };
    auto editingFlag = [&](bool& field)
    {
        const bool value = readFlag(ar);
        if (!embedded) field = value;
    };

    if (v > 82)
    {
        const CRuntimeClass* fileClass = findClass("imbedded_file");
        const uint32_t count = ar.ReadCount();
        // Null references are left out, so the list can be shorter than count.
        for (uint32_t i = 0; i < count; ++i)
            if (CObject* file = ar.ReadObject(fileClass)) embeddedFiles.push_back(file);
    }
    if (v > 15 && v < 49) skipText(ar);
    if (v > 20 && v < 48)
    {
        uint8_t block[60];
        // Versions 21 to 47 carry 3 x 60 = 180 bytes here that are read and discarded.
        for (int i = 0; i < 3; ++i)
            ar.ReadExactly(block, sizeof block);
    }
    editingText(h.documentText);
    if (v > 8) editingFlag(h.optionA);
    if (v >= 111000)
        editingFlag(h.optionB);
    else if (!embedded)
        h.optionB = true;
    // The two tests overlap: version 50 skips two integers, version 95000 only the second.
    if (v > 19 && v < 94960) skipInt(ar);
    if (v > 44) skipInt(ar);
    if (v > 55)
    {
        ar >> h.idText;
        if (v > 61) editingText(h.firstExtraText);
        h.optionC = v > 57 ? readFlag(ar) : false;
        if (v > 57) ar >> h.aboutText;
        h.mono = v > 63 ? readFlag(ar) : true;
        if (v > 56) ar >> h.panelWidth >> h.panelHeight;
        if (v > 68)
        {
            ar >> h.flags >> h.programCount;
            if (v > 70) ar >> h.vendorName;
            if (v > 85) editingText(h.secondExtraText);
            if (v < 94400) skipText(ar);
            editingText(h.productText);
        }
        else
        {
            h.flags = 0;
            // Versions 56 to 68 store no count, so 16 replaces the struct's default of 64.
            h.programCount = 16;
        }
        ar >> h.skinBlockPresent;
        if (h.skinBlockPresent != 0)
        {
            // Thrown midway: fields read so far stay changed in h.
            if (!skins) AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
            skins->Read(ar);
        }
    }
    else
    {
        h.mono = true;
        h.programCount = 16;
    }
    if (v > 95272) skipInt(ar);
}

CString newerVersionMessage(int32_t version)
{
    // The version is shown divided by 100, computed in single precision.
    const float shown = float(version) * 0.01f;
    // Version 112701 is shown as V1127.01.
    return CString(u"Load Cancelled.  File created by a newer version of Kestrune (V") +
           CString(formatFixed(double(shown), 2).c_str()) + u"). See Kestrune web site for latest version.";
}
} // namespace ks
