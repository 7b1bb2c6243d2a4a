// kshost: drives a VST 2 plug-in library from the command line the way a Linux host does, and
// prints what it sees in a stable text form.
//
//     kshost info [options] LIBRARY     load, open, rate, block size, resume; print the identity
//
// Options: --rate HZ (44100), --block FRAMES (512).
// Exit status: 0 done, 1 the plug-in could not be loaded or made, 2 usage error.

#include "platform/vst2/Vst2Host.h"
#include "tools/kshost/HostText.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <locale>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Options
{
    float sampleRate = 44100.0f;
    int32_t blockSize = 512;
    std::vector<std::string> arguments; ///< what is left after the options
};

using CommandProc = int (*)(const Options& options);

struct Command
{
    const char* name;
    const char* arguments;
    const char* help;
    CommandProc run;
};

int usageError(const std::string& message);

// The capability texts every identity shows, in this order.
const char* const kCanDoTexts[] = {
    "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
    "sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
    "offline",          "midiProgramNames",    "bypass",
};

void printPin(std::ostream& out, ks::Vst2Plugin& plugin, bool output, int32_t index)
{
    VstPinProperties pin;
    out << (output ? "output " : "input ") << index << ": ";
    if (!plugin.pinProperties(output, index, pin))
    {
        out << "-\n";
        return;
    }
    out << "flags " << kshost::hex32(uint32_t(pin.flags));
    if (pin.flags & kVstPinIsActive) out << " active";
    if (pin.flags & kVstPinIsStereo) out << " stereo";
    if (pin.flags & kVstPinUseSpeaker) out << " useSpeaker";
    out << "; arrangement " << pin.arrangementType << "; label " << kshost::quoted(pin.label) << "; short "
        << kshost::quoted(pin.shortLabel) << "\n";
}

/// The identity of a started plug-in, one fact per line.
void printIdentity(std::ostream& out, ks::Vst2Plugin& plugin, const std::string& libraryName)
{
    const AEffect& e = *plugin.effect();
    out << "plugin: " << libraryName << "\n";
    out << "entry: " << plugin.library().entryName() << "\n";
    out << "magic: " << kshost::fourCharCode(e.magic) << "\n";
    out << "uniqueId: " << kshost::fourCharCode(e.uniqueID) << "\n";
    out << "version: " << e.version << "\n";
    out << "vstVersion: " << plugin.vstVersion() << "\n";
    const int32_t category = plugin.category();
    out << "category: " << category << " " << ks::vst2CategoryName(category) << "\n";
    out << "programs: " << e.numPrograms << "\n";
    out << "parameters: " << e.numParams << "\n";
    out << "inputs: " << e.numInputs << "\n";
    out << "outputs: " << e.numOutputs << "\n";
    out << "initialDelay: " << e.initialDelay << "\n";
    out << "flags: " << kshost::hex32(uint32_t(e.flags));
    if (const std::string names = ks::vst2FlagNames(e.flags); !names.empty()) out << " " << names;
    out << "\n";
    if (e.flags & effFlagsHasEditor)
    {
        ERect* rect = nullptr;
        if (plugin.dispatch(effEditGetRect, 0, 0, &rect) && rect)
            out << "editorRect: top " << rect->top << " left " << rect->left << " bottom " << rect->bottom
                << " right " << rect->right << "\n";
        else
            out << "editorRect: -\n";
    }
    out << "effectName: " << kshost::quoted(plugin.effectName()) << "\n";
    out << "vendor: " << kshost::quoted(plugin.vendorString()) << "\n";
    out << "product: " << kshost::quoted(plugin.productString()) << "\n";
    out << "vendorVersion: " << plugin.vendorVersion() << "\n";
    for (const char* text : kCanDoTexts)
        out << "canDo " << text << ": " << plugin.canDo(text) << "\n";
    for (int32_t i = 0; i < e.numInputs; ++i)
        printPin(out, plugin, false, i);
    for (int32_t i = 0; i < e.numOutputs; ++i)
        printPin(out, plugin, true, i);
    for (int32_t i = 0; i < e.numParams; ++i)
    {
        out << "parameter " << i << ": name " << kshost::quoted(plugin.parameterName(i)) << "; label "
            << kshost::quoted(plugin.parameterLabel(i)) << "; display "
            << kshost::quoted(plugin.parameterDisplay(i)) << "; value "
            << kshost::formatFloat(plugin.getParameter(i)) << "\n";
    }
    out << "currentProgram: " << plugin.getProgram() << " " << kshost::quoted(plugin.programName()) << "\n";
    for (int32_t i = 0; i < e.numPrograms; ++i)
        out << "program " << i << ": " << kshost::quoted(plugin.programNameIndexed(i)) << "\n";
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Loads and starts the plug-in named by the only argument.
std::unique_ptr<ks::Vst2Plugin> startPlugin(const Options& options, ks::Vst2HostHandler& handler)
{
    handler.sampleRate = options.sampleRate;
    handler.blockSize = options.blockSize;
    std::string error;
    auto plugin = ks::Vst2Plugin::load(options.arguments[0], handler, error);
    if (!plugin)
    {
        std::cerr << "kshost: " << options.arguments[0] << ": " << error << "\n";
        return nullptr;
    }
    plugin->start();
    return plugin;
}

int runInfo(const Options& options)
{
    if (options.arguments.size() != 1) return usageError("info takes one library");
    ks::Vst2HostHandler handler;
    auto plugin = startPlugin(options, handler);
    if (!plugin) return 1;
    printIdentity(std::cout, *plugin, baseName(options.arguments[0]));
    plugin.reset();
    std::cout.flush();
    return std::cout ? 0 : 1;
}

const Command kCommands[] = {
    {"info", "LIBRARY", "load, open, set rate and block size, resume, and print the plug-in's identity",
     runInfo},
};

void printUsage(std::ostream& out)
{
    out << "usage: kshost COMMAND [options] ARGUMENTS\n";
    for (const Command& c : kCommands)
        out << "  kshost " << c.name << " [options] " << c.arguments << "\n      " << c.help << "\n";
    out << "options:\n  --rate HZ        sample rate (44100)\n  --block FRAMES   block size (512)\n";
}

int usageError(const std::string& message)
{
    std::cerr << "kshost: " << message << "\n";
    printUsage(std::cerr);
    return 2;
}

int run(int argc, char** argv)
{
    if (argc < 2) return usageError("no command");
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help")
    {
        printUsage(std::cout);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (name == c.name) command = &c;
    if (!command) return usageError("unknown command \"" + name + "\"");

    Options options;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rate")
        {
            if (!hasValue || !kshost::parseFloat(argv[++i], options.sampleRate) || !(options.sampleRate > 0))
                return usageError("--rate needs a positive number");
        }
        else if (arg == "--block")
        {
            if (!hasValue || !kshost::parseInt(argv[++i], options.blockSize) || options.blockSize <= 0)
                return usageError("--block needs a positive whole number");
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return usageError("unknown option " + arg);
        else
            options.arguments.push_back(arg);
    }
    return command->run(options);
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
        std::cerr << "kshost: " << e.what() << "\n";
        return 1;
    }
    catch (...)
    {
        std::cerr << "kshost: failed\n";
        return 1;
    }
}
