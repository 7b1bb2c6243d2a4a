/*
 * Gives module, plug and file nodes of a DesignBuilder the record layouts of further document
 * classes. The module functions come down to writeModuleAsClass, which installs a hook on a module
 * node; nothing reaches an archive until the builder writes that node. The hook first writes the
 * common module fields from the node as it then stands, then calls `extra` for the fields of the
 * class. Spec structs and the builder's version are captured by value when the hook is made. The
 * builder owns the nodes, so the returned pointers must not outlive it.
 */
#include "support/DesignBuilderExtras.h"

#include "platform/afx/CArchive.h"

#include <algorithm>
#include <string_view>

namespace ks::test
{
namespace
{
// The module record as the plain module node writes it.
void writeModuleRecord(const BuilderNode& n, int32_t version, CArchive& ar)
{
    // Three ranges follow from these gates: versions 37 to 58 write only the former parent, 59 to
    // 110000 write nothing here, and from 110001 the info reference and the handle are written.
    if (version > 36)
    {
        if (version > 110000)
        {
            DesignBuilder::writeReference(ar, n.info);
            ar << n.handle;
        }
        if (version < 59) DesignBuilder::writeReference(ar, n.formerParent);
    }
    // The plug count changes its encoding at 110001. Three plugs take a four-byte count there, but
    // a two-byte one through WriteCount before it, so the two branches can't be merged although
    // their loops are alike.
    if (version > 110000)
    {
        ar << int32_t(n.plugs.size());
        for (const BuilderNode* p : n.plugs)
            DesignBuilder::writeReference(ar, p);
    }
    else
    {
        ar.WriteCount(uint32_t(n.plugs.size()));
        for (const BuilderNode* p : n.plugs)
            DesignBuilder::writeReference(ar, p);
    }
    // The cast selects the archive's operator for a plain RECT, the base of CRect.
    ar << n.text << n.excluded;
    if (version > 36) ar << static_cast<const RECT&>(n.rect);
}

// A step is four 32-bit values, and a fifth follows either for the tie or, in version 14 alone, as
// a zero. The callers ask for ties from version 23 at the earliest, so no step gets both.
void writeSteps(CArchive& ar, int32_t version, const std::vector<StepSpec>& steps, bool withTie)
{
    ar << int32_t(steps.size());
    for (const StepSpec& s : steps)
    {
        ar << s.note << s.velocity << s.controller << s.flag;
        if (withTie) ar << int32_t(s.tie ? 1 : 0);
        if (version == 14) ar << int32_t(0);
    }
}

void writePattSeq(CArchive& ar, int32_t version, const PattSeqSpec& shape)
{
    // Sixteen filler bytes lead the record up to version 17. With the default shape, version 17
    // gives 16 filler bytes, 16 bytes for the four numbers and 8 for the two song entries, 40 in
    // all.
    if (version <= 17)
        for (int i = 0; i < 16; ++i)
            ar << uint8_t(0xEE);
    ar << shape.dropped << shape.tempo << shape.songMode << int32_t(shape.song.size());
    for (int32_t entry : shape.song)
        ar << entry;
    if (version >= 25) ar << shape.currentPattern;
    if (version >= 111000) ar << static_cast<const RECT&>(shape.panelRect);
}

// The pattern part of a sequencer record: 32 patterns (more when more are given), write(p) for each
// given one and the count `missing` for the others.
template <class Write> void writePatterns(CArchive& ar, size_t given, int32_t missing, Write write)
{
    // With 3 patterns given, indexes 0 to 2 go to `write` and 3 to 31 each get `missing`; with 40
    // given, all 40 are written and `missing` is unused.
    for (size_t p = 0; p < std::max<size_t>(given, 32); ++p)
    {
        if (p < given)
            write(p);
        else
            ar << missing;
    }
}
} // namespace

BuilderNode* moduleOfClass(DesignBuilder& b, const char* className, BuilderNode* info, const CString& title,
                           std::vector<BuilderNode*> plugs, std::function<void(CArchive&)> extra)
{
    BuilderNode* n = b.module(info, title, std::move(plugs));
    writeModuleAsClass(b, n, className, std::move(extra));
    return n;
}

// The hook keeps the node's pointer, not a copy, so edits to its title, plugs or rectangle made
// after this call still show in the output. Calling it again on the same node replaces the earlier
// hook and class.
void writeModuleAsClass(DesignBuilder& b, BuilderNode* module, const char* className,
                        std::function<void(CArchive&)> extra)
{
    const int32_t version = b.version();
    // As a Raw node its hook supplies the whole record, which is why the hook writes the module
    // part itself.
    module->kind = BuilderNode::Raw;
    module->record = [module, version, extra = std::move(extra)](CArchive& ar)
    {
        writeModuleRecord(*module, version, ar);
        // Calling an empty std::function would throw, so a class without fields of its own may
        // pass none.
        if (extra) extra(ar);
    };
    b.forceClass(module, className, 1);
}

void writeAsPanelControl(DesignBuilder& b, BuilderNode* module, const char* className, const CRect& panelRect,
                         int rectBytes)
{
    writeModuleAsClass(
        b, module, className,
        [panelRect, rectBytes](CArchive& ar)
        {
            // Going byte by byte, low byte first, lets the record stop inside a number. With
            // `rectBytes` 6, the four bytes of left and the low two of top are written; 0 writes
            // none, and values above 16 still give 16.
            const int32_t sides[] = {panelRect.left, panelRect.top, panelRect.right, panelRect.bottom};
            for (int i = 0; i < 4; ++i)
                for (int byte = 0; byte < 4 && i * 4 + byte < rectBytes; ++byte)
                    ar << uint8_t(uint32_t(sides[i]) >> (8 * byte));
        });
}

BuilderNode* cug2Module(DesignBuilder& b, BuilderNode* info, const CString& title,
                        std::vector<BuilderNode*> plugs, const CRect& panelRect)
{
    return moduleOfClass(b, "CUG2", info, title, std::move(plugs),
                         [panelRect](CArchive& ar) { ar << static_cast<const RECT&>(panelRect); });
}

BuilderNode* pluginModule(DesignBuilder& b, BuilderNode* info, const CString& title,
                          std::vector<BuilderNode*> plugs, const CString& moduleId)
{
    const int32_t version = b.version();
    return moduleOfClass(b, "CPlugin", info, title, std::move(plugs),
                         [version, moduleId](CArchive& ar)
                         {
                             // Versions 110001 to 110999 carry both the info reference and this
                             // id; from 111000 `moduleId` is ignored.
                             if (version < 111000) ar << moduleId;
                         });
}

BuilderNode* plugin2Module(DesignBuilder& b, BuilderNode* info, const CString& title,
                           std::vector<BuilderNode*> plugs, const CString& moduleId, const CRect& panelRect)
{
    const int32_t version = b.version();
    return moduleOfClass(b, "CPlugin2", info, title, std::move(plugs),
                         [version, moduleId, panelRect](CArchive& ar)
                         {
                             if (version < 111000) ar << moduleId;
                             ar << static_cast<const RECT&>(panelRect);
                         });
}

BuilderNode* sdk2DynamicPlug(DesignBuilder& b, BuilderNode* chain)
{
    BuilderNode* plug = b.plug(chain);
    // Only the class name and schema change here; the node stays a plug and keeps the plug record.
    b.forceClass(plug, "CPlugSdk2Dynamic", 1);
    return plug;
}

BuilderNode* controlObModule(DesignBuilder& b, const char* className, BuilderNode* controlled,
                             const CRect& panelRect, std::vector<std::array<int32_t, 3>> entries)
{
    // A null info and no plugs: from version 110001 the module record holds a null reference in
    // place of the info.
    BuilderNode* n = b.module(nullptr, u"control", {});
    writeAsControlObject(b, n, className, controlled, panelRect, std::move(entries));
    return n;
}

void writeAsControlObject(DesignBuilder& b, BuilderNode* module, const char* className,
                          BuilderNode* controlled, const CRect& panelRect,
                          std::vector<std::array<int32_t, 3>> entries)
{
    // Compares the text, not the pointer, and is settled before the hook is made. Under another
    // class name the entries are dropped.
    const bool withEntries = std::string_view(className) == "control_ob";
    writeModuleAsClass(b, module, className,
                       [controlled, panelRect, entries, withEntries](CArchive& ar)
                       {
                           DesignBuilder::writeReference(ar, controlled);
                           ar << static_cast<const RECT&>(panelRect);
                           if (!withEntries) return;
                           // No count precedes the entries, so the end key closes the list: two
                           // entries take 24 bytes plus 4 for the key, and an empty list is the
                           // key alone.
                           for (const auto& e : entries)
                               ar << e[0] << e[1] << e[2];
                           ar << int32_t(-1);
                       });
}

BuilderNode* pattSeqModule(DesignBuilder& b, BuilderNode* info, const CString& title,
                           std::vector<BuilderNode*> plugs, const PattSeqSpec& shape)
{
    const int32_t version = b.version();
    return moduleOfClass(b, "CPattSeq", info, title, std::move(plugs),
                         [version, shape](CArchive& ar) { writePattSeq(ar, version, shape); });
}

BuilderNode* stepSeq2Module(DesignBuilder& b, BuilderNode* info, const CString& title,
                            std::vector<BuilderNode*> plugs, const StepSeq2Spec& shape)
{
    const int32_t version = b.version();
    return moduleOfClass(b, "CStepSeq2", info, title, std::move(plugs),
                         [version, shape](CArchive& ar)
                         {
                             writePattSeq(ar, version, shape.base);
                             // The inner lambda may capture by reference because writePatterns
                             // calls it before the hook returns.
                             writePatterns(ar, shape.patterns.size(), shape.missingLength,
                                           [&](size_t p)
                                           { writeSteps(ar, version, shape.patterns[p], version >= 23); });
                         });
}

BuilderNode* drumSeqModule(DesignBuilder& b, BuilderNode* info, const CString& title,
                           std::vector<BuilderNode*> plugs, const DrumSeqSpec& shape)
{
    const int32_t version = b.version();
    return moduleOfClass(b, "CDrumSeq", info, title, std::move(plugs),
                         [version, shape](CArchive& ar)
                         {
                             writePattSeq(ar, version, shape.base);
                             writePatterns(ar, shape.patterns.size(), 0,
                                           [&](size_t p)
                                           {
                                               const DrumPatternSpec& pattern = shape.patterns[p];
                                               // Only the number is overridden. Two words with a
                                               // stored count of 5 give a 5 followed by just those
                                               // two words.
                                               ar << pattern.storedCount.value_or(
                                                   int32_t(pattern.words.size()));
                                               for (int32_t w : pattern.words)
                                                   ar << w;
                                           });
                         });
}

BuilderNode* oldStepSeqModule(DesignBuilder& b, BuilderNode* info, const CString& title,
                              std::vector<BuilderNode*> plugs, const OldStepSeqSpec& shape)
{
    BuilderNode* n = b.module(info, title, std::move(plugs));
    writeAsOldStepSequencer(b, n, shape);
    return n;
}

void writeAsOldStepSequencer(DesignBuilder& b, BuilderNode* module, const OldStepSeqSpec& shape)
{
    const int32_t version = b.version();
    writeModuleAsClass(b, module, "CStepSeq",
                       [version, shape](CArchive& ar)
                       {
                           // This layout shares writeSteps but not writePattSeq: the pattern count
                           // comes before the tempo, the song follows the patterns, and there is
                           // no filling up to 32. Ties in the steps are ignored at any version.
                           ar << static_cast<const RECT&>(shape.rect) << int32_t(shape.patterns.size())
                              << shape.tempo;
                           for (const auto& steps : shape.patterns)
                               writeSteps(ar, version, steps, false);
                           ar << shape.songMode << int32_t(shape.song.size());
                           for (int32_t entry : shape.song)
                               ar << entry;
                       });
}

BuilderNode* embeddedFile(DesignBuilder& b, const CString& name, std::vector<uint8_t> bytes,
                          std::optional<int32_t> storedSize)
{
    BuilderNode* n = b.raw("imbedded_file", 1,
                           [name, bytes = std::move(bytes), storedSize](CArchive& ar)
                           {
                               // Three bytes with a `storedSize` of 10 are written as size 10
                               // followed by three bytes.
                               ar << name << storedSize.value_or(int32_t(bytes.size()));
                               if (!bytes.empty()) ar.Write(bytes.data(), uint32_t(bytes.size()));
                           });
    return n;
}

void writeEmbeddedFileList(CArchive& ar, const std::vector<BuilderNode*>& files)
{
    // A file listed twice counts twice, though its second reference is only a back-reference to
    // the object already written.
    ar.WriteCount(uint32_t(files.size()));
    for (const BuilderNode* f : files)
        DesignBuilder::writeReference(ar, f);
}
} // namespace ks::test
