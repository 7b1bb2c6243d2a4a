// ksdesign: loads a design file and prints its header, its tree of containers, modules, plugs and
// wires, and the skins it carries (images with their descriptions, text styles). Skin folders are
// looked for in "skins" beside the design file. Exit status 0 when the design loaded, 1 when it was
// refused, 2 on a usage or file error.
#include "document/CContainer.h"
#include "document/DesignLoad.h"
#include "gui/SkinManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/sys/FileImage.h"
#include "platform/sys/Path.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: ksdesign DESIGN-FILE\n";
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!ks::readWholeFile(argv[1], bytes))
    {
        std::cerr << "ksdesign: cannot open " << argv[1] << "\n";
        return 2;
    }
    if (bytes.size() > 0xFFFFFFFFu)
    {
        std::cerr << "ksdesign: file too large\n";
        return 2;
    }

    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    ks::DesignLoadOptions options;
    options.embedded = false; // show every text the file holds
    options.skins = ks::gui::designSkinReader();
    GetSkinManager().SetSkinsFolder(ks::joinPath(ks::parentFolder(argv[1]), "skins"));
    ks::Design design;
    const int32_t version = bytes.size() >= 4 ? int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                                                        uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24)
                                              : 0;
    const ks::DesignLoadOutcome outcome = ks::loadDesign(ar, design, options);
    if (!outcome.ok())
    {
        const char* kind = outcome.result == ks::DesignLoadResult::Invalid        ? "invalid design"
                           : outcome.result == ks::DesignLoadResult::NewerVersion ? "newer version"
                                                                                  : "archive error";
        std::cerr << "ksdesign: " << kind << ": " << outcome.message.ToUtf8() << "\n";
        return 1;
    }
    const ks::DocumentHeader& h = design.header;
    std::cout << "version " << version << "\n"
              << "id \"" << h.idText.ToUtf8() << "\" vendor \"" << h.vendorName.ToUtf8() << "\" product \""
              << h.productText.ToUtf8() << "\"\n"
              << "flags " << h.flags << " programs " << h.programCount << " panel " << h.panelWidth << "x"
              << h.panelHeight << " mono " << (h.mono ? 1 : 0) << "\n"
              << "embedded files " << design.embeddedFiles.size() << "\n"
              << "bytes left " << ar.GetBytesLeft() << "\n";
    std::cout << ks::describeTree(design.root.get());
    std::cout << "skins " << GetSkinManager().GetSkinCount() << "\n"
              << ks::gui::describeSkins(GetSkinManager());
    return 0;
}
