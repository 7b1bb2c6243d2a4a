// ksexport: the export step. Copies a built plug-in library and puts a design into it as the
// resource "KS1"/165, scrambled so that the plug-in's loader recovers it by unscrambling.
//
//     ksexport PLUGIN DESIGN OUTPUT
//         OUTPUT = PLUGIN with DESIGN embedded (replacing any design it held). DESIGN is read first
//         as the plug-in will read it; a design the plug-in cannot load is refused and nothing is
//         written
//     ksexport --resource TYPE ID FILE [--resource TYPE ID FILE ...] INPUT OUTPUT
//         adds or replaces plain resources (e.g. "GMPXML" 1 of a module library)
//     ksexport --list LIBRARY
//         prints each resource: type, id, size
//
// Exit status: 0 done, 1 failed (message on standard error), 2 usage error.

#include "platform/sys/FileImage.h"
#include "platform/sys/KsResources.h"
#include "tools/ToolDesign.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <locale>
#include <string>
#include <vector>

namespace
{
const char* const kUsage =
    "usage: ksexport PLUGIN DESIGN OUTPUT\n"
    "         copy the plug-in library PLUGIN (build/shell/entry/kestrune.so) to OUTPUT with DESIGN\n"
    "         embedded; DESIGN is read as the plug-in will read it and refused, with the reader's\n"
    "         message and nothing written, when the plug-in could not load it\n"
    "       ksexport --resource TYPE ID FILE [--resource TYPE ID FILE ...] INPUT OUTPUT\n"
    "         copy the library INPUT to OUTPUT with these resources added or replaced (a module\n"
    "         library's XML is \"GMPXML\" 1)\n"
    "       ksexport --list LIBRARY\n"
    "         print each resource of LIBRARY: type, id, size\n"
    "exit status: 0 done, 1 failed, 2 usage error\n";

int usage(const std::string& message)
{
    return kstool::usageError("ksexport", message);
}

int list(const std::string& path)
{
    ks::ResourceReader reader;
    const ks::ResourceStatus status = reader.openFile(path);
    if (status == ks::ResourceStatus::noSection) return 0;
    if (status != ks::ResourceStatus::ok)
    {
        std::cerr << "ksexport: " << path << ": " << ks::resourceStatusText(status) << "\n";
        return 1;
    }
    for (const ks::ResourceEntry& e : reader.entries())
        std::cout << e.type << " " << e.id << " " << e.size << "\n";
    return 0;
}

int write(const std::string& input, const std::string& output, const std::vector<ks::Resource>& resources)
{
    std::string error;
    if (ks::addResourcesToFile(input, output, resources, error) != ks::ResourceStatus::ok)
    {
        std::cerr << "ksexport: " << error << "\n";
        return 1;
    }
    return 0;
}

int run(int argc, char** argv)
{
    if (kstool::asksForHelp(argc, argv))
    {
        std::cout << kUsage;
        return 0;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--list")
    {
        if (args.size() != 2) return usage("--list takes one library");
        return list(args[1]);
    }

    std::vector<ks::Resource> resources;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--resource")
        {
            if (i + 3 >= args.size()) return usage("--resource needs TYPE ID FILE");
            ks::Resource r;
            r.type = args[i + 1];
            const std::string& id = args[i + 2];
            const auto parsed = std::from_chars(id.data(), id.data() + id.size(), r.id);
            if (parsed.ec != std::errc() || parsed.ptr != id.data() + id.size() || id.empty())
                return usage("resource id \"" + id + "\" is not a whole number");
            if (!ks::readWholeFile(args[i + 3], r.bytes))
            {
                std::cerr << "ksexport: cannot read " << args[i + 3] << "\n";
                return 1;
            }
            resources.push_back(std::move(r));
            i += 3;
        }
        else if (args[i].size() > 1 && args[i][0] == '-')
            return usage("unknown option " + args[i]);
        else
            positional.push_back(args[i]);
    }

    if (!resources.empty())
    {
        if (positional.size() != 2) return usage("expected INPUT OUTPUT");
        return write(positional[0], positional[1], resources);
    }
    if (positional.size() != 3) return usage("expected PLUGIN DESIGN OUTPUT");
    ks::Resource design;
    design.type = ks::kDesignResourceType;
    design.id = ks::kDesignResourceId;
    if (!ks::readWholeFile(positional[1], design.bytes))
    {
        std::cerr << "ksexport: cannot read " << positional[1] << "\n";
        return 1;
    }
    {
        ks::Design readable;
        std::string error;
        if (!kstool::readDesign(design.bytes, true, readable, error))
        {
            std::cerr << "ksexport: " << positional[1] << ": the plug-in could not load this design: " << error << "\n";
            return 1;
        }
    }
    ks::scrambleDesign(design.bytes);
    return write(positional[0], positional[2], {design});
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        std::cout.imbue(std::locale::classic());
        return run(argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "ksexport: " << e.what() << "\n";
        return 1;
    }
    catch (...)
    {
        std::cerr << "ksexport: failed\n";
        return 1;
    }
}
