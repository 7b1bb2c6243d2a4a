// Fuzz target of a design's skin list: the first four bytes are the document version (little-endian),
// the rest the list. What is read is committed to a skin manager of the target's own, then every
// image is drawn with each routine and the skins are described.

#include "FuzzTarget.h"
#include "document/DocumentVersion.h"
#include "gui/SkinManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "platform/win/CDC.h"
#include "support/SkinBuilder.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const int32_t version = int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                    uint32_t(data[3]) << 24);
    ks::MessageCapture quiet;
    SkinManager manager;
    manager.SetSkinsFolder("/nonexistent-skins-folder");
    {
        CMemFile file(data + 4, uint32_t(size - 4));
        CArchive ar(&file, CArchive::load);
        ks::DocumentVersionScope scope(version);
        try
        {
            manager.Load(ar);
        }
        catch (const CArchiveException&)
        {
            if (manager.GetSkinCount() != 0) __builtin_trap(); // nothing of a failed list is kept
            return 0;
        }
    }
    CBitmap target;
    target.CreateBitmap(16, 16, 1, 32);
    CDC dc;
    dc.SelectObject(target);
    dc.SetViewportOrg(-3, 2);
    for (const std::unique_ptr<SkinInfo>& skin : manager.GetSkins())
    {
        std::set<std::pair<std::u16string, int32_t>> asked; // the first image of a name answers for it
        // A copy of the list: asking for an image that did not load reads its name again and adds it.
        for (const CountedRef<CAnimBitmap>& image : std::vector<CountedRef<CAnimBitmap>>(skin->GetImages()))
        {
            const ks::gui::SkinPixels& p = image->GetPixels();
            if (!p.IsEmpty() && size_t(p.width) * size_t(p.height) != p.colour.size() + p.coverage.size())
                __builtin_trap();
            image->DrawOpaqueOrKeyed(dc, 0, 0, 20, 20, 1, 0);
            image->DrawBlended(dc, 1, 1, 20, 20, 0, 1);
            image->DrawCoverage(dc, 0, 0, 20, 20, 0, 0, RGB(1, 2, 3));
            (void)image->GetPaddedFrameSize();
            // Asked as a file name: a stored name may itself hold a dot.
            if (asked.emplace(image->GetName().str(), image->GetKind()).second &&
                skin->GetBitmap(image->GetName() + CString(u".png"), image->GetKind()).get() !=
                    (image->HasPixels() ? image.get() : nullptr))
                __builtin_trap(); // archived images are found in the cache
        }
    }
    (void)ks::gui::describeSkins(manager);
    return 0;
}

std::vector<ks::fuzz::Seed> ks::fuzz::seeds()
{
    using namespace ks::test;
    SkinImageRecord knob;
    knob.name = u"knob";
    knob.image =
        colourImage(3, 6, [](int x, int y) { return uint32_t(x * 80) << 24 | uint32_t(y * 0x102030); });
    knob.description.frameWidth = 3;
    knob.description.frameHeight = 3;
    knob.description.padLeft = 1;
    SkinImageRecord shade;
    shade.name = u"shade";
    shade.kind = 1;
    shade.image = coverageImage(2, 2, [](int x, int y) { return uint8_t(x * 100 + y * 50); });
    const SkinStyleRecord label{u"label", u"Arial", 12, 0xFF, 0x112233, 0x80};
    const std::vector<SkinRecord> skins{{u"blue", {knob, shade}, {label}}, {u"green", {knob}, {}}};
    std::vector<Seed> seeds;
    for (int32_t version : {57, 94960, 95061, 95130, 112700})
        seeds.push_back({"skins_" + std::to_string(version), skinBlockBytes(version, skins)});
    return seeds;
}
