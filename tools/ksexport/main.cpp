// ksexport: the export step. Copies a built plug-in library and puts a design into it as the
// resource "KS1"/165, scrambled so that the plug-in's loader recovers it by unscrambling.
//
//     ksexport PLUGIN DESIGN OUTPUT
//         OUTPUT = PLUGIN with DESIGN embedded (replacing any design it held)
//     ksexport --resource TYPE ID FILE [--resource TYPE ID FILE ...] INPUT OUTPUT
//         adds or replaces plain resources (e.g. "GMPXML" 1 of a module library)
//     ksexport --list LIBRARY
//         prints each resource: type, id, size
//
// Exit status: 0 done, 1 failed (message on standard error), 2 usage error.

#include "platform/sys/FileImage.h"
#include "platform/sys/KsResources.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <locale>
#include <string>
#include <vector>

namespace
{
int usage(const std::string& message)
{
    std::cerr << "ksexport: " << message << "\n"
              << "usage: ksexport PLUGIN DESIGN OUTPUT\n"
              << "       ksexport --resource TYPE ID FILE [--resource TYPE ID FILE ...] INPUT OUTPUT\n"
              << "       ksexport --list LIBRARY\n";
    return 2;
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
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--list") return list(args[1]);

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
