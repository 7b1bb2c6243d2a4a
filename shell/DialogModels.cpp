/*
 * Works out the values behind two dialogs without touching a window. Load splits a parameter's
 * code into a kind (top byte) and a number (low bits), controllerKindLayout says which controls
 * fit a kind, and Code packs the choice together again. Two text helpers convert system-exclusive
 * text between its stored and its shown form, and patchCopyRanges cuts the current patch out of a
 * range.
 */
#include "shell/DialogModels.h"

#include <algorithm>

namespace ks
{
namespace
{
bool isPolyKind(int kind)
{
    return kind == 7 || (kind >= 20 && kind <= 24);
}
} // namespace

ControllerKindLayout controllerKindLayout(int kindIndex)
{
    ControllerKindLayout layout;
    if (kindIndex <= 0 || kindIndex >= int(kControllerKinds.size())) return layout;
    switch (const int kind = kControllerKinds[size_t(kindIndex)].kind)
    {
    case 2:
        layout.namesShown = true;
        break;
    case 3:
    case 4:
        layout.numberShown = true;
        break;
    case 5:
        layout.textShown = true;
        layout.numberZeroed = true;
        break;
    case 6:
    case 27:
        layout.numberZeroed = true;
        break;
    default:
        if (isPolyKind(kind))
        {
            layout.numberShown = true;
            layout.spinMax = 127;
        }
        break;
    }
    return layout;
}

void AssignControllerModel::Load(int32_t code, const CString& storedSysex)
{
    const int kind = code >> 24;
    for (size_t i = 0; i < kControllerKinds.size(); ++i)
        if (kControllerKinds[i].kind == kind)
        {
            kindIndex = int(i);
            break;
        }
    switch (kind)
    {
    case -1:
    case 5:
    case 6:
    case 27:
        number = 0;
        break;
    case 2:
        number = code & 0xFF;
        break;
    case 3:
    case 4:
        number = code & 0xFFFF;
        break;
    default:
        if (isPolyKind(kind)) number = code & 0x7F;
        break;
    }
    controllerIndex = number >= 0 && number < 128 ? number : -1;
    sysexShown = shownSysexText(storedSysex);
    KindChanged();
}

void AssignControllerModel::KindChanged()
{
    if (controllerKindLayout(kindIndex).numberZeroed) number = 0;
}

int32_t AssignControllerModel::Code() const
{
    const int kind = kindIndex > 0 && kindIndex < int(kControllerKinds.size())
                         ? kControllerKinds[size_t(kindIndex)].kind
                         : -1;
    int32_t value = number, mask = 255;
    switch (kind)
    {
    case -1:
    case 6:
    case 27:
        mask = 0;
        break;
    case 2:
        value = controllerIndex;
        break;
    case 3:
    case 4:
        mask = 65535;
        break;
    default:
        break;
    }
    return int32_t(uint32_t(kind) << 24) | (value & mask);
}

CString AssignControllerModel::storedSysexText(const CString& typed)
{
    std::u16string out;
    for (char16_t c : typed.str())
    {
        if (c == u' ') continue;
        out += c >= u'a' && c <= u'f' ? char16_t(c - u'a' + u'A') : c;
    }
    return CString(out);
}

CString AssignControllerModel::shownSysexText(const CString& stored)
{
    std::u16string out;
    const std::u16string& s = stored.str();
    for (size_t i = 0; i < s.size(); ++i)
    {
        out += s[i];
        // "F07E7F" becomes "F0 7E 7F " with a blank at the end too; storedSysexText drops the
        // blanks again.
        if (i % 2 == 1) out += u' ';
    }
    return CString(out);
}

std::vector<std::pair<int, int>> patchCopyRanges(int currentProgram, int first, int last)
{
    std::vector<std::pair<int, int>> ranges;
    --first, --last;
    if (last < first) std::swap(first, last);
    if (first == currentProgram) ++first;
    if (last == currentProgram) --last;
    // With program 4 current and patches 1 to 10 asked for, the range is 0..9 here and splits into
    // 0..3 and 5..9.
    if (currentProgram > first && currentProgram < last)
    {
        ranges.emplace_back(first, currentProgram - 1);
        first = currentProgram + 1;
    }
    // Nothing is left when the range was the current patch alone: 4..4 with program 4 has become
    // 5..3 by now.
    if (first <= last) ranges.emplace_back(first, last);
    return ranges;
}
} // namespace ks
