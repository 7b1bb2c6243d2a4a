// ksexport: the export step. Copies a built plug-in library and puts a design into it as the
// resource "KS1"/165, scrambled so that the plug-in's loader recovers it by unscrambling.
//
//     ksexport PLUGIN DESIGN OUTPUT
//         OUTPUT = PLUGIN with DESIGN embedded (replacing any design it held). The plug-in's own
//         code first makes an instance of DESIGN and starts it as a host does, then discards it; a
//         design the plug-in cannot load or would not start is refused with the plug-in's message,
//         and nothing is written. That trial start reads the files the design names from DESIGN's
//         folder, as the plug-in reads them from its own folder once installed beside them; what it
//         writes goes to a private folder that is removed. It names the plug-in id the plug-in gives
//         hosts (the design's id text, four characters): a host lists one plug-in per id
//     ksexport --resource TYPE ID FILE [--resource TYPE ID FILE ...] INPUT OUTPUT
//         adds or replaces plain resources (e.g. "GMPXML" 1 of a module library)
//     ksexport --list LIBRARY
//         prints each resource: type, id, size
//
// Exit status: 0 done, 2 a wrong command line, 1 anything else (message on standard error).

#include "document/ApplicationServices.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/FileImage.h"
#include "platform/sys/KsResources.h"
#include "platform/sys/Path.h"
#include "platform/sys/TickThread.h"
#include "platform/vst2/Vst2Interface.h"
#include "shell/DesignState.h"
#include "shell/KsVst.h"
#include "tools/ToolDesign.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    "         embedded; the plug-in's own code first loads DESIGN and starts it as a host does (reading\n"
    "         the files it names from DESIGN's folder), and a design it could not load or would not\n"
    "         start is refused with its message, nothing written; it names the plug-in id (the\n"
    "         design's id, four characters, set in the editor): a host lists one plug-in per id\n"
    "       ksexport --resource TYPE ID FILE [--resource TYPE ID FILE ...] INPUT OUTPUT\n"
    "         copy the library INPUT to OUTPUT with these resources added or replaced (a module\n"
    "         library's XML is \"GMPXML\" 1)\n"
    "       ksexport --list LIBRARY\n"
    "         print each resource of LIBRARY: type, id, size\n";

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

intptr_t exportStartHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

/// What became of an instance of the design made by the plug-in's own code.
struct StartCheck
{
    bool made = false;    // the plug-in made an instance (it loaded the design)
    bool started = false; // and started the design when the host resumed it
    int32_t uniqueId = 0; // the plug-in id it gave the host
    std::vector<ks::ShownMessage> shown;
};

/// Makes an instance of `design` as the plug-in `output` will (the design as the data file beside a
/// library of that name, in a private folder), starts it as a host does (open, rate, block size,
/// resume) and discards it. The files the design names are read from `filesFolder`, as the plug-in
/// installed there would read them; what the instance writes stays in the private folder.
StartCheck startAsThePlugInWill(const std::vector<uint8_t>& design, const std::string& output,
                                const std::string& filesFolder)
{
    StartCheck check;
    // For the rest of this process: the trial's instance is the only one it makes.
    ks::ApplicationServices beside;
    beside.readFolder = [folder = CString::FromUtf8(filesFolder)] { return folder; };
    ks::installApplicationServices(beside);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ksexport-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a private folder in " + pattern);
    std::string stem = ks::lastPathComponent(output);
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    if (stem.empty()) stem = "plugin";
    const std::string library = pattern + "/" + stem + ".so";
    if (!ks::writeWholeFile(pattern + "/" + stem + ".dat", design))
    {
        std::filesystem::remove_all(pattern);
        throw std::runtime_error("cannot write in " + pattern);
    }
    {
        // Nothing ticks in this process: the instance lives for a few calls.
        ks::TickThread::instance().setAutomatic(false);
        ks::MessageCapture capture(IDOK, true);
        if (AEffect* effect = ks::createPluginInstance(exportStartHost, library))
        {
            check.made = true;
            check.uniqueId = effect->uniqueID;
            effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
            effect->dispatcher(effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
            effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
            check.started =
                effect->dispatcher(effect, effVendorSpecific, ks::kDesignStateQuery, 0, nullptr, 0.0f) > 0;
            effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        check.shown = capture.messages();
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return check;
}

/// A plug-in id as hosts show it: its four characters in quotes, or in hexadecimal where one of them
/// is no printable ASCII character.
std::string pluginIdText(int32_t id)
{
    std::string characters;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const unsigned c = (uint32_t(id) >> shift) & 0xFFu;
        if (c < 0x20 || c > 0x7E)
        {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", unsigned(uint32_t(id)));
            return hex;
        }
        characters += char(c);
    }
    return "\"" + characters + "\"";
}

/// The messages as lines, each after "ksexport: ".
void tell(const std::vector<ks::ShownMessage>& shown)
{
    for (const ks::ShownMessage& message : shown)
        std::cerr << "ksexport: " << kstool::oneLine(message.text.ToUtf8()) << "\n";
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
        std::cout << kUsage << kstool::kExitStatusRule;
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
    // The folder the design file lies in, as the plug-in will see its own folder beside those files.
    const std::string designFolder = ks::parentFolder(std::filesystem::absolute(positional[1]).string());
    const StartCheck check = startAsThePlugInWill(design.bytes, positional[2], designFolder);
    if (!check.made)
    {
        // The reader's refusal in one line; a design it reads that makes no plug-in, in the plug-in's words.
        ks::Design readable;
        std::string error;
        if (!kstool::readDesign(design.bytes, true, readable, error, nullptr, false))
        {
            std::cerr << "ksexport: " << positional[1]
                      << ": the plug-in could not load this design: " << error << "\n";
            return 1;
        }
        std::cerr << "ksexport: " << positional[1]
                  << ": the plug-in makes no instance of this design; nothing written\n";
        tell(check.shown);
        return 1;
    }
    if (!check.started)
    {
        std::cerr << "ksexport: " << positional[1]
                  << ": the plug-in would not start this design; nothing written\n";
        tell(check.shown);
        return 1;
    }
    tell(check.shown);
    // A file the design names and the trial did not find is looked for beside the installed plug-in.
    if (!check.shown.empty())
        std::cerr << "ksexport: the trial start read the files " << positional[1] << " names from "
                  << designFolder << ", as the plug-in will read them from its own folder\n";
    ks::scrambleDesign(design.bytes);
    const int status = write(positional[0], positional[2], {design});
    if (status == 0)
    {
        std::cout << "ksexport: wrote " << positional[2] << " (" << positional[1] << " in " << positional[0]
                  << ")\n";
        // Two plug-ins of one id: a host lists only one of them (and may refuse the other for good).
        std::cout << "ksexport: plug-in id " << pluginIdText(check.uniqueId)
                  << " (the design's id, set in the editor; a host lists one plug-in per id)\n";
    }
    return status;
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
