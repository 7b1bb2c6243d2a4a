// ksdesign: loads a design file and prints its header, its tree of containers, modules, plugs and
// wires, and the skins it carries (images with their descriptions, text styles). Skin folders are
// looked for in "skins" beside the design file. Exit status 0 when the design loaded, 2 on a wrong
// command line, 1 otherwise (a file that cannot be read, a refused design).
#include "document/CContainer.h"
#include "document/DesignLoad.h"
#include "gui/SkinManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/sys/FileImage.h"
#include "platform/sys/Path.h"
#include "tools/ToolDesign.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (kstool::asksForHelp(argc, argv))
    {
        std::cout
            << "usage: ksdesign DESIGN-FILE\n"
               "  load a design file and print its header, its tree of containers, modules, plugs and\n"
               "  wires, and the skins it carries; skin folders are looked for in \"skins\" beside the file\n"
            << kstool::kExitStatusRule;
        return 0;
    }
    if (argc != 2)
        return kstool::usageError("ksdesign", argc < 2 ? "DESIGN-FILE missing" : "one DESIGN-FILE expected");
    if (argv[1][0] == '-' && argv[1][1] != '\0')
        return kstool::usageError("ksdesign", std::string("unknown option ") + argv[1]);
    std::vector<uint8_t> bytes;
    if (!ks::readWholeFile(argv[1], bytes))
    {
        std::cerr << "ksdesign: cannot open " << argv[1] << "\n";
        return kstool::kFailure;
    }

    GetSkinManager().SetSkinsFolder(ks::joinPath(ks::parentFolder(argv[1]), "skins"));
    ks::Design design;
    const int32_t version = bytes.size() >= 4 ? int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                                                        uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24)
                                              : 0;
    std::string error;
    uint64_t bytesLeft = 0;
    // Not as embedded: show every text the file holds.
    if (!kstool::readDesign(bytes, false, design, error, &bytesLeft))
    {
        std::cerr << "ksdesign: " << error << "\n";
        return 1;
    }
    const ks::DocumentHeader& h = design.header;
    std::cout << "version " << version << "\n"
              << "id \"" << h.idText.ToUtf8() << "\" vendor \"" << h.vendorName.ToUtf8() << "\" product \""
              << h.productText.ToUtf8() << "\"\n"
              << "flags " << h.flags << " programs " << h.programCount << " panel " << h.panelWidth << "x"
              << h.panelHeight << " mono " << (h.mono ? 1 : 0) << "\n"
              << "embedded files " << design.embeddedFiles.size() << "\n"
              << "bytes left " << bytesLeft << "\n";
    std::cout << ks::describeTree(design.root.get());
    std::cout << "skins " << GetSkinManager().GetSkinCount() << "\n"
              << ks::gui::describeSkins(GetSkinManager());
    return 0;
}
