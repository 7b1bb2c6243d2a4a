/*
 * Builds a small design in memory, loads it back through the design loader and gives tests ways to
 * read, compare and overwrite its programs. designBytes fills a patch manager with three
 * parameters and 128 program names, puts it in the root container and writes the stream.
 * loadProgramsDesign reads that stream and hands out the result only when the root and its patch
 * manager exist. The other methods dereference both without checking, so they rely on that.
 */
#include "support/ProgramsDesign.h"

#include "patch/CPatchManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "support/DesignBuilderPatch.h"

#include <string>

namespace ks::test
{
namespace
{
CString numbered(const char16_t* head, int32_t n)
{
    return CString(head) + CString(std::to_string(n));
}

std::vector<uint8_t> designBytes(const CString& idText)
{
    DesignBuilder b;
    DesignBuilder::Node* containerInfo = b.moduleInfo(u"Container", 0, {});
    PatchManagerSpec pm;
    // The order matters: index 0 gets float values below, index 1 integers and index 2 texts, and
    // scramble writes its replacements in the same order.
    const int32_t types[] = {6, 8, 1};
    for (int32_t i = 0; i < 3; ++i)
    {
        PatchParameterSpec p;
        p.typeId = types[i];
        p.handle = 501 + i;
        p.name = numbered(u"P", i);
        // The largest integer stored is 127 * 3 = 381, which stays under this maximum.
        p.intMaximum = 1000;
        std::vector<std::vector<uint8_t>> perPatch;
        // Each program's values differ from every other program's, so a mix-up between programs
        // shows. Program 10 holds 0.5, 30 and "text 10".
        for (int32_t patch = 0; patch < 128; ++patch)
            perPatch.push_back(i == 0   ? valueBytes(float(patch) * 0.05f)
                               : i == 1 ? valueBytes(patch * 3)
                                        : valueBytes(numbered(u"text ", patch)));
        p.values = oneVoice(perPatch);
        pm.parameters.push_back(p);
    }
    for (int32_t patch = 0; patch < 128; ++patch)
        pm.programNames[patch] = numbered(u"Program ", patch);
    DesignBuilder::Node* root =
        containerWithPatchManager(b, containerInfo, u"Root", {}, {}, patchManager(b, pm));
    DesignHeaderSpec header;
    header.idText = idText;
    return b.writeDesign(root, {containerInfo}, header);
}
} // namespace

std::vector<PatchParameter_base*> ProgramsDesign::parameters() const
{
    return root()->GetOwnPatchManager()->GetParameters();
}

std::vector<std::vector<uint8_t>> ProgramsDesign::snapshot() const
{
    std::vector<std::vector<uint8_t>> state;
    // The order is fixed: parameter by parameter with 128 entries each, then the 128 names. Three
    // parameters therefore give 3 * 128 + 128 = 512 entries.
    for (PatchParameter_base* p : parameters())
        for (int32_t patch = 0; patch < 128; ++patch)
            state.push_back(p->GetFieldData(kFieldValue, 0, patch));
    for (int32_t patch = 0; patch < 128; ++patch)
    {
        const std::string name = root()->GetProgramName(patch).ToUtf8();
        state.emplace_back(name.begin(), name.end());
    }
    return state;
}

void ProgramsDesign::scramble(int32_t first, int32_t last)
{
    const std::vector<PatchParameter_base*> params = parameters();
    for (int32_t patch = first; patch <= last; ++patch)
    {
        // None of these occurs in the design as built, where the numbers start at 0 and the texts
        // with "text ", so a scrambled program differs from its original in every value.
        const std::vector<uint8_t> values[] = {valueBytes(-1.0f), valueBytes(-7),
                                               valueBytes(CString(u"gone"))};
        for (size_t i = 0; i < params.size() && i < 3; ++i)
            params[i]->SetFieldRaw(kFieldValue, values[i].data(), int32_t(values[i].size()), 0, patch);
        root()->GetOwnPatchManager()->SetProgramName(patch, CString(u"changed"));
    }
}

std::unique_ptr<ProgramsDesign> loadProgramsDesign(const CString& idText)
{
    const std::vector<uint8_t> bytes = designBytes(idText);
    auto loaded = std::make_unique<ProgramsDesign>();
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    if (!ks::loadDesign(ar, loaded->design).ok() || !loaded->root() || !loaded->root()->GetOwnPatchManager())
        return nullptr;
    return loaded;
}
} // namespace ks::test
