/*
 * Builds the nodes of a container that carries a patch manager, as records whose fields come and
 * go with the builder's version. Each node hands the builder a closure holding the version and its
 * own copy of the data; the closure writes the record once an archive is there. The manager's
 * closure passes its parameters one by one to a shared writer, and the container's closure points
 * to the manager and the children by reference. The order of the writes is the format: a field
 * moved or gated differently shifts everything after it.
 */
#include "support/DesignBuilderPatch.h"

#include "patch/PatchParameter.h"
#include "platform/afx/CArchive.h"
#include "support/DesignBuilderExtras.h"

#include <cstring>

namespace ks::test
{
namespace
{
// The parameter record as PatchParameter_base and its typed classes read it.
void writeParameter(CArchive& ar, int32_t v, const PatchParameterSpec& p)
{
    ar << p.typeId;
    ar << p.handle;
    // The gates are strict, so 95310 itself is still written without the owner plug and 95311 is
    // the first version with it.
    if (v > 95310) DesignBuilder::writeReference(ar, p.ownerPlug);
    if (v > 95390) ks::writeWideText(ar, p.name);
    if (v > 95400) ar << uint8_t(p.ignoreProgramChange ? 1 : 0) << p.automation;
    if (v > 110999) ks::writeWideText(ar, p.sysex);
    if (v > 95600) ar << uint8_t(p.isPrivate ? 1 : 0);
    if (v > 95600 && v < 111000) return;
    if (v > 111359) ar << uint8_t(p.legacyText ? 1 : 0);
    // Below version 111000 the record ends here, without values or typed tail. Version 95500, for
    // example, has written type id, handle, owner plug, name, program-change flag and automation,
    // and stops.
    if (v < 111000) return;
    ks::writeWideText(ar, p.hostControlName);
    ar << p.storedId;
    DesignBuilder::writeReference(ar, p.ownerModule);
    ar << p.parameterId << uint8_t(p.polyphonic ? 1 : 0) << uint8_t(p.polyphonicGate ? 1 : 0);
    // An empty table becomes one voice with one patch of no bytes, so front() has a voice to refer
    // to.
    const auto values = p.values.empty() ? oneVoice({{}}) : p.values;
    // The first voice sets the patch count for all voices. A longer voice is cut to it and a
    // shorter one is filled up with patch 0 of the first voice: voices of 2 and 1 patches write
    // the counts 2 and 2, and the fourth value repeats values[0][0].
    const int32_t patches = int32_t(values.front().size());
    ar << int32_t(values.size()) << patches;
    for (const auto& voice : values)
        for (int32_t patch = 0; patch < patches; ++patch)
        {
            const std::vector<uint8_t>& bytes =
                patch < int32_t(voice.size()) ? voice[size_t(patch)] : values[0][0];
            ar << int32_t(bytes.size());
            // A value of no bytes is just its length 0; data() of an empty vector may be null, so
            // it is not handed on.
            if (!bytes.empty()) ar.Write(bytes.data(), uint32_t(bytes.size()));
        }
    // The tail carries no mark of its own, so its form must agree with the type id written first.
    // Types without a case, 4 and 10 among them, end after the values.
    switch (p.typeId)
    {
    case 6:
        ar << p.floatMinimum << p.floatMaximum;
        break;
    case 8:
        ar << p.intMinimum << p.intMaximum;
        break;
    case 0:
        ks::writeWideText(ar, p.enumList);
        break;
    case 1:
        ks::writeWideText(ar, p.fileExtension);
        break;
    default:
        break;
    }
}
} // namespace

std::vector<uint8_t> valueBytes(float v)
{
    uint32_t u;
    // Copying the bytes takes the float's bit pattern without breaking the aliasing rules, and the
    // shifts fix the byte order whatever the machine's own is: 1.0f is 0x3F800000 and gives 00 00
    // 80 3F.
    std::memcpy(&u, &v, 4);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

std::vector<uint8_t> valueBytes(int32_t v)
{
    // Shifting the unsigned form keeps negative values well defined: -2 gives FE FF FF FF.
    const auto u = uint32_t(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

std::vector<uint8_t> valueBytes(bool v)
{
    return {uint8_t(v ? 1 : 0)};
}

std::vector<uint8_t> valueBytes(const CString& text)
{
    std::vector<uint8_t> out;
    // UTF-16 code units, low byte first, with no terminator and no length: "AB" gives 41 00 42 00.
    // The byte count that writeParameter puts before a value tells where the text ends.
    for (char16_t c : text.view())
    {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

PatchParameterSpec voltsParameter(BuilderNode* owner, const CString& name, float volts, int32_t handle)
{
    PatchParameterSpec p;
    p.typeId = 6;
    p.handle = handle;
    p.name = name;
    p.ownerModule = owner;
    p.values = oneVoice({valueBytes(volts)});
    // The range is stored beside the value and does not limit it: `volts` goes into the bytes as
    // given.
    p.floatMinimum = 0.0f;
    p.floatMaximum = 10.0f;
    return p;
}

PatchParameterSpec fileNameParameter(BuilderNode* owner, const CString& fileName, const CString& extension,
                                     int32_t handle)
{
    PatchParameterSpec p;
    p.typeId = 1;
    p.handle = handle;
    p.name = u"File Name";
    p.isPrivate = true;
    p.ownerModule = owner;
    p.fileExtension = extension;
    p.values = oneVoice({valueBytes(fileName)});
    return p;
}

std::vector<std::vector<std::vector<uint8_t>>> oneVoice(std::vector<std::vector<uint8_t>> perPatch)
{
    // The braces wrap the list of patches once more, which makes it the single voice of the table.
    return {std::move(perPatch)};
}

BuilderNode* patchManager(DesignBuilder& b, const PatchManagerSpec& shape)
{
    const int32_t v = b.version();
    return b.raw("CPatchManager", 1,
                 [v, shape](CArchive& ar)
                 {
                     ar << shape.program;
                     // Three forms: up to 110999 one zero byte, at 111000 the MIDI channel alone,
                     // and from 111001 the channel and the voice allocation mode.
                     if (v > 110999)
                     {
                         ar << shape.midiChannel;
                         if (v > 111000) ar << shape.voiceAllocationMode;
                     }
                     else
                     {
                         ar << uint8_t(0);
                     }
                     ar << int32_t(shape.programNames.size());
                     // The map yields ascending program numbers without duplicates. Each name
                     // carries its number, so gaps between programs are allowed.
                     for (const auto& [program, name] : shape.programNames)
                     {
                         ar << program;
                         ks::writeWideText(ar, name);
                     }
                     // Parameters exist from version 95311 on. Up to 95320 a count goes before
                     // them; later versions have no count and need an end mark instead.
                     if (v < 95311) return;
                     if (v < 95321) ar << int32_t(shape.parameters.size());
                     for (const PatchParameterSpec& p : shape.parameters)
                         writeParameter(ar, v, p);
                     // The -1 stands where the next parameter's type id would be, so a parameter
                     // must not use -1 as its type id.
                     if (v >= 95321) ar << int32_t(-1);
                 });
}

BuilderNode* containerWithPatchManager(DesignBuilder& b, BuilderNode* info, const CString& title,
                                       std::vector<BuilderNode*> plugs, std::vector<BuilderNode*> children,
                                       BuilderNode* manager)
{
    const int32_t v = b.version();
    // The container's own fields with the values a plain container node starts with.
    BuilderNode defaults{};
    // The closure copies the default fields one by one, because `defaults` is a local that is gone
    // once this function returns.
    return moduleOfClass(
        b, "CContainer", info, title, std::move(plugs),
        [v, children, manager, panelGroup = defaults.panelGroup, panelWindow = defaults.panelWindow,
         structureWindow = defaults.structureWindow, panelOrigin = defaults.panelOrigin,
         structureOrigin = defaults.structureOrigin, viewFlags = defaults.viewFlags, skin = defaults.skin,
         groupPosition = defaults.groupPosition](CArchive& ar)
        {
            // The child list has three forms: up to version 9 an archive count and the references,
            // here at the front; from 10 to 95320 a 32-bit count and the references; from 95321
            // the references closed by a null one.
            if (v <= 9)
            {
                ar.WriteCount(uint32_t(children.size()));
                for (const BuilderNode* child : children)
                    DesignBuilder::writeReference(ar, child);
            }
            if (v > 111340) ar << uint8_t(0);
            if (v > 95269) DesignBuilder::writeReference(ar, manager);
            if (v > 9 && v < 95321) ar << int32_t(children.size());
            if (v > 9)
            {
                for (const BuilderNode* child : children)
                    DesignBuilder::writeReference(ar, child);
                // This null reference ends the list, so the children themselves must not contain a
                // null.
                if (v >= 95321) DesignBuilder::writeReference(ar, nullptr);
            }
            if (v > 94950) ar << static_cast<const RECT&>(panelGroup);
            ar << static_cast<const RECT&>(panelWindow) << static_cast<const RECT&>(structureWindow);
            if (v > 27) ar << panelOrigin << structureOrigin;
            if (v > 8) ar << viewFlags;
            if (v > 47) ar << skin;
            // This range stops at 95269, just where the reference to the manager begins, so a
            // record has one or the other but not both.
            if (v > 49 && v < 95270)
            {
                ar.WriteCount(0);
                ar << int32_t(0);
            }
            if (v > 94950) ar << uint8_t(0);
            if (v > 110000) ar << groupPosition;
        });
}
} // namespace ks::test
