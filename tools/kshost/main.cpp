// kshost: drives a VST 2 plug-in library from the command line the way a Linux host does, and
// prints what it sees in a stable text form.
//
//     kshost info [options] LIBRARY            load, open, rate, block size, resume; print the identity
//     kshost run [options] LIBRARY             run blocks of audio and MIDI; keep the output and
//                                              the transcript (--out, --transcript, --verbose)
//     kshost chunk [options] LIBRARY [SECOND]  run, move the chunk into a second instance, compare
//     kshost editor [options] LIBRARY          run while the editor shows in a window of its own
//
// The options are listed by printUsage. The transcript of what the plug-in did goes to the file of
// --transcript and, with --verbose (or KSHOST_VERBOSE set to anything but "" or "0"), to standard
// output; without either, run and editor print one line of what they kept. Exit status: 0 done, 2 a
// wrong command line, 1 anything else (a file that cannot be read or written, a plug-in that cannot
// be loaded, that refused to start its design or refused the chunk it was given).

#include "platform/sys/FileImage.h"
#include "platform/vst2/Vst2Host.h"
#include "shell/DesignState.h"
#include "tools/ToolUsage.h"
#include "tools/kshost/HostEditor.h"
#include "tools/kshost/HostRun.h"
#include "tools/kshost/HostText.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <locale>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
/// How `chunk` drives its second instance between effSetChunk and effGetChunk.
enum class SecondInstance
{
    resumed,   ///< resumed, one block of silence (a host restoring a session and playing)
    never,     ///< never resumed (a host saving a song it opened without playing it)
    suspended, ///< resumed, one block of silence, suspended (a plug-in the user switched off)
};

// What the command line says, gathered by run() and handed on to one command function. Each
// command reads only what concerns it: info uses the rate, the block size and the library, so the
// other options are accepted there without effect.
struct Options
{
    // The rate and block size are parsed into these two fields and copied into `run` once all
    // options are read. startPlugin, which works without RunSettings, takes them from here.
    float sampleRate = 44100.0f;
    int32_t blockSize = 512;
    // Its sampleRate and blockSize hold the user's values only after run() has finished the option
    // loop; the other fields are written as their options are met.
    kshost::RunSettings run;
    std::string transcriptFile; ///< empty: none
    bool verbose = false;       ///< the transcript on standard output too
    std::string guiFile;        ///< the editor's script
    std::string alsoLibrary;    ///< run, editor: a second library played at the same time in this process
    // Filled from --png, --hold, --remove-at-end and --input-times. The script of --gui is parsed
    // later, by runEditor, into a copy of this.
    kshost::EditorSettings editor;
    SecondInstance second = SecondInstance::resumed;
    // Kept in command-line order. Each command checks the count before it uses arguments[0];
    // startPlugin and librariesToPlay rely on that check and make none of their own.
    std::vector<std::string> arguments; ///< what is left after the options
};

using CommandProc = int (*)(const Options& options);

// One row of kCommands: run() finds the row by its name and calls its function, and printUsage
// prints its texts.
struct Command
{
    const char* name;
    const char* arguments;
    // printUsage indents only the first line by six spaces, so a text of several lines carries six
    // spaces after each newline of its own.
    const char* help;
    CommandProc run;
};

// Declared ahead because the command functions call it, while its definition comes after them,
// next to run().
int usageError(const std::string& message);

// The capability texts every identity shows, in this order.
const char* const kCanDoTexts[] = {
    "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
    "sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
    "offline",          "midiProgramNames",    "bypass",
};

// Prints one line for a pin. A pin that the plug-in does not describe still gets its line, so the
// pin lines match the plug-in's input and output counts.
void printPin(std::ostream& out, ks::Vst2Plugin& plugin, bool output, int32_t index)
{
    VstPinProperties pin;
    out << (output ? "output " : "input ") << index << ": ";
    // `pin` starts without values, so it is read only after pinProperties has reported success;
    // otherwise a dash stands for the whole description.
    if (!plugin.pinProperties(output, index, pin))
    {
        out << "-\n";
        return;
    }
    out << "flags " << kshost::hex32(uint32_t(pin.flags));
    // The words are added bit by bit: flags 3 print as "flags 0x00000003 active stereo". A bit
    // that has no word here shows only in the hex value.
    if (pin.flags & kVstPinIsActive) out << " active";
    if (pin.flags & kVstPinIsStereo) out << " stereo";
    if (pin.flags & kVstPinUseSpeaker) out << " useSpeaker";
    out << "; arrangement " << pin.arrangementType << "; label " << kshost::quoted(pin.label) << "; short "
        << kshost::quoted(pin.shortLabel) << "\n";
}

/// The identity of a started plug-in, one fact per line.
void printIdentity(std::ostream& out, ks::Vst2Plugin& plugin, const std::string& libraryName)
{
    // A reference to the plug-in's structure and not a copy, so the fields are read as they stand
    // at each line. The plug-in has to stay loaded until the function ends.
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
    // The hex value comes first and shows bits without a name too. The names follow only when
    // there are some, so that a line without them has no trailing space.
    out << "flags: " << kshost::hex32(uint32_t(e.flags));
    if (const std::string names = ks::vst2FlagNames(e.flags); !names.empty()) out << " " << names;
    out << "\n";
    if (e.flags & effFlagsHasEditor)
    {
        // effEditGetRect hands back, through its last argument, a pointer to a rectangle that the
        // plug-in owns. Both a non-zero answer and a set pointer are required before it is read;
        // otherwise a dash is printed.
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
    // The answer is printed as the number the plug-in gives. In VST 2, 1 means yes, -1 means no
    // and 0 means that the plug-in does not know.
    for (const char* text : kCanDoTexts)
        out << "canDo " << text << ": " << plugin.canDo(text) << "\n";
    for (int32_t i = 0; i < e.numInputs; ++i)
        printPin(out, plugin, false, i);
    // Pins are numbered from 0 on each side, so two inputs and two outputs print as input 0, input
    // 1, output 0, output 1.
    for (int32_t i = 0; i < e.numOutputs; ++i)
        printPin(out, plugin, true, i);
    // The texts go through quoted, so that an empty one shows as "" and a newline in a name cannot
    // split the line. The value goes through formatFloat, which prints 0.1f as 0.1 and not as
    // 0.100000001.
    for (int32_t i = 0; i < e.numParams; ++i)
    {
        out << "parameter " << i << ": name " << kshost::quoted(plugin.parameterName(i)) << "; label "
            << kshost::quoted(plugin.parameterLabel(i)) << "; display "
            << kshost::quoted(plugin.parameterDisplay(i)) << "; value "
            << kshost::formatFloat(plugin.getParameter(i)) << "\n";
    }
    out << "currentProgram: " << plugin.getProgram() << " " << kshost::quoted(plugin.programName()) << "\n";
    // The names are asked for by index, so the host selects no program in order to list them, and
    // the current program printed above is left as it was.
    for (int32_t i = 0; i < e.numPrograms; ++i)
        out << "program " << i << ": " << kshost::quoted(plugin.programNameIndexed(i)) << "\n";
}

// Keeps what follows the last slash: "build/x.so" gives "x.so", and a path without a slash comes
// back whole. The printed identity then does not depend on the directory the library is loaded
// from.
std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Loads and starts the plug-in named by the only argument.
std::unique_ptr<ks::Vst2Plugin> startPlugin(const Options& options, ks::Vst2HostHandler& handler)
{
    // The rate and block size go into the handler before load, because a VST 2 plug-in may ask its
    // host for them as soon as its entry function is called. The handler belongs to the caller and
    // has to live longer than the plug-in returned here.
    handler.sampleRate = options.sampleRate;
    handler.blockSize = options.blockSize;
    std::string error;
    auto plugin = ks::Vst2Plugin::load(options.arguments[0], handler, error);
    // The reason is said here, so the caller only has to turn a null pointer into exit status 1.
    if (!plugin)
    {
        std::cerr << "kshost: " << options.arguments[0] << ": " << error << "\n";
        return nullptr;
    }
    plugin->start();
    return plugin;
}

// Prints the identity to standard output without a HostSession or a transcript. The handler is
// declared before the plug-in, so it is destroyed after it, whichever return is taken.
int runInfo(const Options& options)
{
    if (options.arguments.size() != 1) return usageError("info takes one library");
    ks::Vst2HostHandler handler;
    auto plugin = startPlugin(options, handler);
    if (!plugin) return 1;
    printIdentity(std::cout, *plugin, baseName(options.arguments[0]));
    // The plug-in is destroyed before the output is finished and judged. The stream is tested
    // after the flush, since a full disk may show only when the buffer is written; the status is
    // then 1.
    plugin.reset();
    std::cout.flush();
    return std::cout ? 0 : 1;
}

using TranscriptParts = std::vector<std::pair<const kshost::Transcript*, std::string>>;

// Writes one transcript after another, each with its own prefix, then the tail. With two parts,
// the lines of the first therefore all come before those of the second; nothing is merged by time.
bool writeTranscriptTo(std::ostream& out, const TranscriptParts& parts, const std::vector<std::string>& tail)
{
    for (const auto& [transcript, prefix] : parts)
        transcript->write(out, prefix);
    for (const std::string& line : tail)
        out << line << "\n";
    // Buffered text may fail only when it reaches the file, so the stream is flushed before it is
    // tested. One test at the end is enough, because a stream that has failed stays failed until
    // it is cleared.
    out.flush();
    if (out) return true;
    std::cerr << "kshost: cannot write the transcript\n";
    return false;
}

/// The transcript (and the `tail` lines after it) to the file of --transcript and, with --verbose, to
/// standard output. Without --verbose standard output gets `summary` and the tail instead.
bool writeTranscript(const Options& options, const TranscriptParts& parts,
                     const std::vector<std::string>& tail, const std::string& summary = {})
{
    // The file comes first and a failure there ends the call, so standard output then gets neither
    // the transcript nor the summary. An existing file is emptied when it is opened.
    if (!options.transcriptFile.empty())
    {
        std::ofstream file(options.transcriptFile, std::ios::binary | std::ios::trunc);
        if (!file)
        {
            std::cerr << "kshost: " << options.transcriptFile << ": cannot create the file\n";
            return false;
        }
        // A new stream takes the global locale, which a library loaded into this process can
        // change. The classic locale keeps numbers free of grouping, so that 44100 is not written
        // as 44,100.
        file.imbue(std::locale::classic());
        if (!writeTranscriptTo(file, parts, tail)) return false;
    }
    // The summary is left out here, because the transcript itself is shown.
    if (options.verbose) return writeTranscriptTo(std::cout, parts, tail);
    if (!summary.empty()) std::cout << summary << "\n";
    // An empty list of parts prints the tail alone, with the same flush and error check. The chunk
    // command relies on this to show its comparison without --verbose.
    return writeTranscriptTo(std::cout, {}, tail);
}

/// The line run and editor print without --verbose: what the run kept, and where (`picture`: the
/// editor's --png file).
std::string runSummary(const Options& options, int64_t frames, const std::string& picture = {})
{
    // The line grows by the pieces that apply: 44100 frames with --out a.wav give "kshost: played
    // 44100 frames; audio in a.wav".
    std::string line = "kshost: played " + kshost::formatInt(frames) + " frames";
    if (!options.run.outputFile.empty()) line += "; audio in " + options.run.outputFile;
    if (!options.transcriptFile.empty()) line += "; transcript in " + options.transcriptFile;
    if (!picture.empty()) line += "; picture in " + picture;
    // When the run left nothing behind, the line names the options that would have kept something.
    // --verbose needs no test here, since writeTranscript does not print this line then.
    if (options.run.outputFile.empty() && options.transcriptFile.empty() && picture.empty())
        line += " (--out FILE keeps the audio, --transcript FILE or --verbose the transcript)";
    return line;
}

/// A synthesizer given no MIDI plays nothing: says so before the run.
void warnOfSilence(const Options& options, kshost::HostSession& session)
{
    // Without a plug-in, or with a MIDI or event file, there is no warning. It is the file's name
    // that counts: a file that holds no note still keeps the function quiet.
    ks::Vst2Plugin* plugin = session.plugin();
    if (!plugin || !options.run.midiFile.empty() || !options.run.eventFile.empty()) return;
    // Either sign is enough, the synth bit in the effect's flags or the category the plug-in
    // reports, so a plug-in that sets just one of them is still recognised.
    const bool synth =
        (plugin->effect()->flags & effFlagsIsSynth) != 0 || plugin->category() == kPlugCategSynth;
    if (synth)
        std::cerr << "kshost: warning: " << baseName(options.arguments[0])
                  << " is a synthesizer and no MIDI is given (--midi FILE or --events FILE): it will render "
                     "silence\n";
}

/// What a plug-in refused while it played on (silence, or its state before the chunk): said after the
/// run, and the run then fails.
using Refusals = std::vector<std::string>;

/// Prepares, loads and resumes a session (not resumed when `resume` is false); the exit status on
/// failure, 0 on success. A chunk the plug-in refuses (`chunkName` names it) and a design it does not
/// start join `refusals`; a chunk it applies in part is said at once and fails nothing.
int startSession(kshost::HostSession& session, const std::string& library, const std::vector<uint8_t>* chunk,
                 const std::string& chunkName, Refusals& refusals, bool resume = true)
{
    // The steps build on each other: prepare and load have to succeed, the chunk goes in before
    // resume, and the design is asked about after it. A failure of the first two ends the call
    // with status 1. Refusals are collected instead, so that the plug-in still plays and its
    // transcript is still written.
    std::string error;
    if (!session.prepare(error))
    {
        std::cerr << "kshost: " << error << "\n";
        return 1;
    }
    if (!session.load(library, error))
    {
        std::cerr << "kshost: " << library << ": " << error << "\n";
        return 1;
    }
    // A null `chunk` means that none was asked for and counts as applied, so nothing is said. A
    // refused chunk ends up as exit status 1 through reportRefusals, while one applied in part is
    // only a line on standard error.
    const kshost::ChunkAnswer answer = chunk ? session.setChunk(*chunk) : kshost::ChunkAnswer::Applied;
    if (answer == kshost::ChunkAnswer::Refused)
        refusals.push_back(library + ": the plug-in refused the chunk " + chunkName);
    else if (answer == kshost::ChunkAnswer::AppliedInPart)
        std::cerr << "kshost: " << library << ": the plug-in applied the chunk " << chunkName << " in part\n";
    // Returns with the plug-in loaded, the chunk set and no resume, as --second never needs it.
    // The design query below is skipped too, so such an instance cannot add that refusal.
    if (!resume) return 0;
    session.resume();
    // Asked once resume has returned. Only a negative answer is a refusal; 0, the usual answer of
    // a VST 2 plug-in to an opcode it does not handle, passes.
    if (session.plugin()->dispatch(effVendorSpecific, ks::kDesignStateQuery) < 0)
        refusals.push_back(library + ": the plug-in refused to start its design and played silence");
    return 0;
}

/// Says each refusal on standard error; the exit status the run then ends with.
int reportRefusals(const Refusals& refusals, int status)
{
    // The refusals are printed even when the run has already failed for another reason. A status
    // other than 0 is kept, and 0 becomes 1 when the list is not empty: two refusals after a run
    // with status 0 give 1.
    for (const std::string& refusal : refusals)
        std::cerr << "kshost: " << refusal << "\n";
    return status == 0 && !refusals.empty() ? 1 : status;
}

/// Runs a started session to its end (suspended after the last block with `suspend`) and takes its
/// chunk when asked to save it.
int finishSession(kshost::HostSession& session, const kshost::RunSettings& settings,
                  std::vector<uint8_t>* chunk, bool suspend = false)
{
    // The run comes first, and the steps after it need the instance still open: final reads, the
    // optional suspend, the chunks, and close at the very end. Moving close up would leave
    // getChunk without a running instance to ask.
    std::string error;
    if (!session.run(error))
    {
        std::cerr << "kshost: " << error << "\n";
        return 1;
    }
    // Read before the optional suspend, so the final values are those of the instance as the run
    // left it.
    session.readFinalState();
    if (suspend) session.plugin()->suspend();
    // The chunk is taken once for both uses, so the file of --save-chunk and the bytes given to
    // the caller are the same. When the file cannot be written, the caller's vector is left
    // untouched.
    if (chunk || !settings.saveChunk.empty())
    {
        std::vector<uint8_t> taken = session.getChunk();
        if (!settings.saveChunk.empty() && !ks::writeWholeFile(settings.saveChunk, taken))
        {
            std::cerr << "kshost: " << settings.saveChunk << ": cannot write the file\n";
            return 1;
        }
        if (chunk) *chunk = std::move(taken);
    }
    // A preset is the program's chunk whatever --preset says. The argument is true exactly when
    // the run's own chunks are bank chunks, which is the case where the other kind has to be asked
    // for.
    if (!settings.savePreset.empty() &&
        !ks::writeWholeFile(settings.savePreset, session.getChunk(!settings.presetChunk)))
    {
        std::cerr << "kshost: " << settings.savePreset << ": cannot write the file\n";
        return 1;
    }
    session.close();
    return 0;
}

// Called before a library is loaded, so a wrong path fails early. Without the option it succeeds
// and leaves `chunk` as it is; callers test the option again, and not the vector, to decide
// whether to hand a chunk over.
bool loadChunkOption(const Options& options, std::vector<uint8_t>& chunk)
{
    if (options.run.loadChunk.empty()) return true;
    if (ks::readWholeFile(options.run.loadChunk, chunk)) return true;
    std::cerr << "kshost: " << options.run.loadChunk << ": cannot read the file\n";
    return false;
}

/// The output file of the library given with --also: `path` with "-2" before its extension.
std::string alsoOutputFile(const std::string& path)
{
    // A dot counts as an extension only after the first character of the file name. "out/take.wav"
    // has its slash at 3 and its dot at 8, which is beyond 4, and gives "out/take-2.wav". In
    // "out.d/take" the dot at 3 lies before the slash at 5, so the result is "out.d/take-2".
    // ".wav" has its dot at 0 and becomes ".wav-2".
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool extension = dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
    return extension ? path.substr(0, dot) + "-2" + path.substr(dot) : path + "-2";
}

/// One library a command plays beside others in this process, with an instance and a session of
/// its own.
struct PlayedLibrary
{
    std::string library;
    // A copy of the run's settings, so that one library's can be changed without touching the
    // other's.
    kshost::RunSettings settings;
    kshost::EditorSettings editor;
    // Kept here and not beside the session, because playTogether writes it out after the session
    // that filled it has gone.
    kshost::Transcript transcript;
    Refusals refusals;
    // Written by the thread that plays this library and read by playTogether after that thread has
    // been joined, so it needs no lock. The same holds for the other results here.
    int status = 0;
    int64_t frames = 0;
    // A message that playTogether prints once the threads have ended; empty when there is none. Of
    // the commands, only editor fills it.
    std::string failure;
};
using PlayedLibraries = std::vector<std::unique_ptr<PlayedLibrary>>;

/// The command line's library and the one given with --also, each with the run's settings; the
/// second writes its audio beside the first's, saves no chunk, and its script's signals create their
/// files with "-2" after the name.
PlayedLibraries librariesToPlay(const Options& options)
{
    PlayedLibraries all;
    // Without --also the second name is empty and is skipped. The objects sit behind pointers, so
    // their addresses do not change when the vector grows; the play functions compare those
    // addresses to tell the first library from the second.
    for (const std::string& library : {options.arguments[0], options.alsoLibrary})
    {
        if (library.empty()) continue;
        all.push_back(std::make_unique<PlayedLibrary>());
        all.back()->library = library;
        all.back()->settings = options.run;
    }
    // The sessions run at the same time, so a file name left the same would have them write over
    // each other. The audio name is therefore changed and the chunk and preset names are cleared.
    // The loop starts at 1, which leaves the first library's names as typed.
    for (size_t i = 1; i < all.size(); ++i)
    {
        if (!options.run.outputFile.empty())
            all[i]->settings.outputFile = alsoOutputFile(options.run.outputFile);
        all[i]->settings.saveChunk.clear();
        all[i]->settings.savePreset.clear();
        all[i]->settings.signalSuffix = "-2";
    }
    return all;
}

/// Plays each library with `play`, the first on this thread and the others on threads of their own,
/// as a host plays several plug-ins; then says what failed and was refused, and writes the
/// transcript, each library's lines starting "A " or "B " when there are two.
int playTogether(const Options& options, PlayedLibraries& all,
                 const std::function<void(PlayedLibrary&)>& play, const std::string& picture)
{
    // Each thread takes a copy of `play` but a reference to its library, through std::ref, since
    // the results have to land in the caller's object. What `play` itself refers to belongs to the
    // calling command, which cannot return before the joins below.
    std::vector<std::thread> others;
    for (size_t i = 1; i < all.size(); ++i)
        others.emplace_back(play, std::ref(*all[i]));
    // This call blocks until the first library has finished, so the other threads have to be
    // started before it; otherwise the libraries would play one after the other.
    play(*all.front());
    for (std::thread& other : others)
        other.join();

    int status = 0;
    Refusals refusals;
    TranscriptParts parts;
    for (const auto& p : all)
    {
        // Results are gathered in list order. The first status other than 0 wins, so statuses 0
        // and 1 end the command with 1, while the failures and refusals of both libraries are
        // still said.
        if (!p->failure.empty()) std::cerr << "kshost: " << p->failure << "\n";
        if (status == 0) status = p->status;
        refusals.insert(refusals.end(), p->refusals.begin(), p->refusals.end());
        // `p` is a reference to the list's own element, so its address can be compared with that
        // of the front element to find the first library. A single library gets an empty prefix.
        parts.emplace_back(&p->transcript, all.size() == 1 ? "" : &p == &all.front() ? "A " : "B ");
    }
    // A run that failed writes no transcript. One that had refusals only still has status 0 here,
    // so its transcript is written and reportRefusals then turns the result into 1.
    if (status != 0) return reportRefusals(refusals, status);
    // The summary gives the frames of the first library only, also when two were played.
    status = writeTranscript(options, parts, {}, runSummary(options, all.front()->frames, picture)) ? 0 : 1;
    return reportRefusals(refusals, status);
}

// Plays one library, or two with --also. The lambda `play` is the whole life of one library on its
// thread, from session to close, and playTogether decides which thread that is.
int runRun(const Options& options)
{
    if (options.arguments.size() != 1) return usageError("run takes one library");
    std::vector<uint8_t> chunk;
    if (!loadChunkOption(options, chunk)) return 1;
    // Each library is played by an instance and a session of its own, all at the same time, as a
    // host plays two plug-ins: the first on this thread, one given with --also on another.
    PlayedLibraries runs = librariesToPlay(options);
    // May run on two threads at a time. What it captures is only read while the libraries play,
    // and the results go into its own `run`.
    const auto play = [&](PlayedLibrary& run)
    {
        // Each thread that runs this is the control thread of its own session, so the role is set
        // here, on the thread itself, and before the session makes its first call.
        kshost::setThreadRole("control");
        kshost::HostSession session(run.settings, run.transcript);
        // Both libraries are given the chunk of --load-chunk, unlike in the editor command, where
        // only the first one is.
        run.status = startSession(session, run.library, options.run.loadChunk.empty() ? nullptr : &chunk,
                                  options.run.loadChunk, run.refusals);
        // Needs the plug-in that startSession loaded, and comes before finishSession so that the
        // warning is seen before a long run. A library given with --also is not checked.
        if (run.status == 0 && &run == runs.front().get()) warnOfSilence(options, session);
        if (run.status == 0) run.status = finishSession(session, run.settings, nullptr);
        // Read while the session still exists, whether or not the run succeeded.
        run.frames = session.frames();
    };
    return playTogether(options, runs, play, {});
}

/// 64-bit FNV-1a of a chunk, to name it in the transcript.
std::string chunkDigest(const std::vector<uint8_t>& bytes)
{
    // Each byte is mixed in by exclusive or before the multiplication, and the product wraps at 64
    // bits, as the method needs. An empty chunk leaves the start value, so its digest is
    // 0xCBF29CE484222325.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001b3ull;
    // hex32 gives "0x" and eight digits for each half; substr(2) drops the second "0x". Leading
    // zeros are kept in both halves, so a digest is always 18 characters long.
    return kshost::hex32(uint32_t(hash >> 32)) + kshost::hex32(uint32_t(hash)).substr(2);
}

// Moves state from one instance to another: the first plays and gives `moved`, its session ends,
// and the second takes `moved` and gives `after`. The two are compared byte by byte. A difference
// is reported as "chunk same: no" and does not change the exit status.
int runChunk(const Options& options)
{
    if (options.arguments.empty() || options.arguments.size() > 2)
        return usageError("chunk takes a library and optionally a second one");
    std::vector<uint8_t> loaded;
    if (!loadChunkOption(options, loaded)) return 1;
    kshost::setThreadRole("control");
    // Declared outside the scopes of the two sessions, since both are written out at the very end,
    // when the sessions have gone.
    kshost::Transcript first, second;
    std::vector<uint8_t> moved, after;
    Refusals refusals;
    int status;
    {
        // The inner scope ends the first session before the second is made, so the two are never
        // open at the same time.
        kshost::HostSession session(options.run, first);
        status =
            startSession(session, options.arguments[0], options.run.loadChunk.empty() ? nullptr : &loaded,
                         options.run.loadChunk, refusals);
        // Taking the chunk through finishSession also writes the files of --save-chunk and
        // --save-preset, if they are named.
        if (status == 0) status = finishSession(session, options.run, &moved);
    }
    // Without a chunk from the first instance there is nothing to move, so the second is not
    // started. A refusal alone leaves the status at 0 and lets the comparison go on.
    if (status != 0) return reportRefusals(refusals, status);
    // The second instance gets the chunk before its resume, as a host restoring a session does, then
    // runs one block of silence (--second: or gives it back without a resume, or after a suspend).
    kshost::RunSettings secondRun;
    // Fresh settings and not a copy: only the rate, the block size and the chunk kind are taken
    // over. The names of the output and chunk files stay at their defaults, so the second run does
    // not write over what the first one saved.
    secondRun.sampleRate = options.run.sampleRate;
    secondRun.blockSize = options.run.blockSize;
    // Exactly one block: with --block 256 the second instance plays 256 frames.
    secondRun.frames = options.run.blockSize;
    secondRun.presetChunk = options.run.presetChunk;
    {
        kshost::HostSession session(secondRun, second);
        // False only for --second never. The other two modes both resume and play the block, and
        // differ in the last argument to finishSession.
        const bool resume = options.second != SecondInstance::never;
        // Without a second library the first one is loaded again. The chunk did not come from a
        // file here, so the text "the first instance gave" stands where startSession would
        // otherwise name one.
        status =
            startSession(session, options.arguments.size() == 2 ? options.arguments[1] : options.arguments[0],
                         &moved, "the first instance gave", refusals, resume);
        if (status == 0 && resume)
            status = finishSession(session, secondRun, &after, options.second == SecondInstance::suspended);
        else if (status == 0)
        {
            // finishSession is passed by because it would play a run. The chunk is taken from the
            // instance as setting it left it, and the session is closed directly.
            after = session.getChunk();
            session.close();
        }
    }
    if (status != 0) return reportRefusals(refusals, status);
    // Handed over as the tail, so these lines follow the transcript in its file and reach standard
    // output with or without --verbose.
    const std::vector<std::string> summary = {
        "chunk A: " + kshost::formatInt(moved.size()) + " bytes " + chunkDigest(moved),
        "chunk B: " + kshost::formatInt(after.size()) + " bytes " + chunkDigest(after),
        std::string("chunk same: ") + (moved == after ? "yes" : "no"),
    };
    status = writeTranscript(options, {{&first, "A "}, {&second, "B "}}, summary) ? 0 : 1;
    return reportRefusals(refusals, status);
}

int runEditor(const Options& options)
{
    if (options.arguments.size() != 1) return usageError("editor takes one library");
    // A copy, because `options` is constant and the parsed script has to be put in.
    kshost::EditorSettings editorSettings = options.editor;
    if (!options.guiFile.empty())
    {
        std::string text, error;
        // The script is read and parsed before a library is loaded, so a mistake in it ends the
        // command without opening a window.
        if (!kshost::readTextFile(options.guiFile, text))
        {
            std::cerr << "kshost: " << options.guiFile << ": cannot read the file\n";
            return 1;
        }
        if (!kshost::parseGuiScript(text, editorSettings.script, error))
        {
            std::cerr << "kshost: " << options.guiFile << ":" << error << "\n";
            return 1;
        }
    }
    std::vector<uint8_t> chunk;
    if (!loadChunkOption(options, chunk)) return 1;
    // Each library's editor is shown by an instance, a session and a window of its own, as a host shows
    // two plug-ins' editors: the first on this thread, with the script; one given with --also on
    // another, beside the first, open until the first's script has ended.
    PlayedLibraries shown = librariesToPlay(options);
    // Set for both libraries whatever the command line says, so --real-time makes no difference to
    // this command.
    for (const auto& s : shown)
        s->settings.realTime = s->settings.userAtEditor = true;
    // Only the first library gets the script and the other editor options. The second starts from
    // default editor settings, so --png, --hold, --input-times and --remove-at-end do not reach
    // it.
    shown.front()->editor = std::move(editorSettings);
    // The first's window's right side once it opened (-1 before, -2 when it did not open), and whether
    // it has closed.
    std::atomic<int> firstRight{-1};
    // Atomic, like firstRight, because the first library's thread sets it while the second's
    // thread polls it.
    std::atomic<bool> firstClosed{false};
    // The flag is captured by reference and so has to outlive the second driver. It does, because
    // playTogether joins the second thread before this function returns.
    for (size_t i = 1; i < shown.size(); ++i)
        shown[i]->editor.keepOpen = [&firstClosed] { return !firstClosed.load(); };
    // The first library's thread publishes two facts that the second's waits for: firstRight
    // before opening its own window, and firstClosed before closing it. The first has to store
    // both on each path through here, failures included, so an early return added to its path
    // would leave the second waiting.
    const auto play = [&](PlayedLibrary& s)
    {
        kshost::setThreadRole("control");
        const bool first = &s == shown.front().get();
        if (!first)
        {
            // Polls every 5 ms until the first window has opened or failed to. After a failure
            // there is no window to stand beside, and the second returns with status 0 and no
            // message, since the first's own status already decides the result.
            while (firstRight.load() == -1)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (firstRight.load() < 0) return;
            // Has to be set before the driver below takes the editor settings over.
            s.editor.windowX = firstRight.load();
        }
        std::unique_ptr<kshost::EditorDriver> driver;
        // The driver needs the session, and the session's settings need the driver. The callback
        // therefore holds a reference to the pointer, which is still null when the session is
        // made; the null test covers that time and the time after driver.reset().
        s.settings.controlWork = [&driver] { return driver && driver->step(); };
        kshost::HostSession session(s.settings, s.transcript);
        // The editor settings are moved out here, so s.editor is not to be read after this line.
        driver = std::make_unique<kshost::EditorDriver>(session, std::move(s.editor));
        std::string error;
        // Comes before startSession, so that a failure here keeps the library from being loaded.
        // It is stored and does not return, because the lines below still have to set firstRight
        // and firstClosed.
        if (!driver->connect(error)) s.failure = error, s.status = 1;
        if (s.status == 0)
            s.status =
                startSession(session, s.library, first && !options.run.loadChunk.empty() ? &chunk : nullptr,
                             options.run.loadChunk, s.refusals);
        // The editor is opened on a plug-in that is loaded and resumed. After an earlier failure
        // the status test skips the call and keeps the first message.
        if (s.status == 0 && !driver->open(error)) s.failure = error, s.status = 1;
        // Stored on success and on failure. A width of 600 becomes the x position 600 of the
        // second window, while -2 tells the second thread not to open one.
        if (first) firstRight = s.status == 0 ? driver->width() : -2;
        if (s.status == 0) s.status = finishSession(session, s.settings, nullptr);
        // Comes after finishSession, so the second window stays open until the first library's run
        // has ended. It is set after a failure as well, which turns the second's keepOpen false.
        if (first) firstClosed = true;
        s.frames = session.frames();
        // Picks up what went wrong in the driver while the run itself succeeded, and has to be
        // read before the driver is destroyed. An earlier failure keeps its own message and
        // status.
        if (s.status == 0 && !driver->failure().empty()) s.failure = driver->failure(), s.status = 1;
        // The driver was given the session, so it has to go first. Leaving this to the end of the
        // scope would reverse the order, since the session was declared after the driver's
        // pointer. When finishSession succeeded, the close that follows is the session's second
        // one.
        driver.reset();
        session.close();
    };
    // The picture's name is taken from `options`, because editorSettings has been moved from by
    // now.
    return playTogether(options, shown, play, options.editor.pngFile);
}

// The commands in the order in which printUsage lists them. A new command needs a row here and its
// function; run() and printUsage both work from this table.
const Command kCommands[] = {
    {"info", "LIBRARY", "load, open, set rate and block size, resume, and print the plug-in's identity",
     runInfo},
    {"run", "LIBRARY",
     "open, set rate and block size, resume, then processEvents and processReplacing for each block\n"
     "      on an audio thread while scripted changes come from the control thread (changes past the\n"
     "      end follow the last block); suspend, close. Warns when a synthesizer is given no MIDI",
     runRun},
    {"chunk", "LIBRARY [SECOND_LIBRARY]",
     "run a first instance as run does, take its chunk, set it into a second instance (of\n"
     "      SECOND_LIBRARY, else LIBRARY) before its resume, run one block of silence (see --second), and\n"
     "      compare the second's chunk with the first's; the two instances' transcript lines start with\n"
     "      \"A \" and \"B \"",
     runChunk},
    {"editor", "LIBRARY",
     "as run, with the blocks in real time, while the plug-in's editor shows in a top-level X window of\n"
     "      its size (effEditOpen with its id, effEditIdle about every 25 ms) and the --gui script plays "
     "the\n"
     "      user and the host; the editor closes when the script and --hold have ended. Needs an X display",
     runEditor},
};

void printUsage(std::ostream& out)
{
    out << "usage: kshost COMMAND [options] ARGUMENTS\n"
           "  kshost --help       this text\n";
    for (const Command& c : kCommands)
        out << "  kshost " << c.name << " [options] " << c.arguments << "\n      " << c.help << "\n";
    // The commands above come from kCommands, but the options, scripts and transcript lines are
    // plain text. A default or range changed in Options or in the option loop of run() has to be
    // changed here by hand, such as 44100 for --rate and 512 for --block.
    out << "options:\n"
           "  --rate HZ           sample rate (44100)\n"
           "  --plugin-rate HZ    the rate the plug-in is given, any number or nan (default: --rate)\n"
           "  --block FRAMES      host block size (512); the last block of a run may be shorter\n"
           "  --plugin-block N    the block size the plug-in is given, any whole number (default: --block)\n"
           "  --call-frames LIST  frames of each processReplacing call, comma-separated, taken in turn and\n"
           "                      cut to the block size (default: whole blocks)\n"
           "  --in SOURCE         input: silence (default), ramp, sine[:HZ[:AMPLITUDE]] (440, 0.5) or a WAV "
           "file;\n"
           "                      ramp is a saw on the 1/32768 grid, period 65536, channel c 8192*c samples "
           "ahead\n"
           "  --frames N          length of the run (default: the WAV input, else the last scripted time + "
           "1,\n"
           "                      else one second)\n"
           "  --midi FILE         a Standard MIDI File (format 0 or 1) played into the plug-in at its sample "
           "times\n"
           "  --events FILE       event script, one event a line: SAMPLE BYTE... with SAMPLE in decimal and "
           "each\n"
           "                      BYTE in two hex digits, 0x optional, even where it looks decimal: \"0 90 "
           "3C 64\"\n"
           "                      is note 60 on at velocity 100; F0 ... F7 is system exclusive;\n"
           "                      \"SAMPLE BYTE... handed AT\" hands the event early, to the call holding\n"
           "                      sample AT (past that call's end), as some hosts do\n"
           "  --changes FILE      change script, made before the block holding SAMPLE: \"SAMPLE param INDEX "
           "VALUE\",\n"
           "                      \"SAMPLE program NUMBER\", \"SAMPLE copy NUMBER\" (the current program\n"
           "                      copied into NUMBER), \"SAMPLE read param INDEX\", \"SAMPLE read "
           "program\",\n"
           "                      \"SAMPLE signal FILE\" (creates FILE), \"SAMPLE wait updateDisplay COUNT\" "
           "(holds\n"
           "                      the run until the plug-in has asked for COUNT display updates, at most 300 "
           "s),\n"
           "                      \"SAMPLE wait file FILE\" (holds the run until FILE exists, at most 300 "
           "s),\n"
           "                      \"SAMPLE suspend\" (suspends and resumes the instance),\n"
           "                      \"SAMPLE suspend [block N] [rate HZ]\" (suspends it, gives it a new\n"
           "                      block size, rate or both and resumes it; later calls are cut to at\n"
           "                      most N frames, the WAV keeps --rate),\n"
           "                      \"SAMPLE instance\" (opens another instance of the library, plays a block\n"
           "                      of silence with it, closes it), \"SAMPLE chunk FILE\" (sets FILE as the\n"
           "                      chunk, a bank's or with --preset a program's, while the instance plays;\n"
           "                      \"SAMPLE chunk bank FILE\" and \"SAMPLE chunk program FILE\" say which);\n"
           "                      \"SAMPLE audio CHANGE\" or \"SAMPLE control CHANGE\" names the\n"
           "                      thread that makes that one (\"0 audio program 2\"); the changes keep\n"
           "                      the script's order\n"
           "  --changes-on-audio  make the scripted changes on the audio thread (default: the control "
           "thread),\n"
           "                      but for those past the end and those whose line names a thread\n"
           "  --settle            after the last block and the changes past the end, play blocks of "
           "silence\n"
           "                      (not recorded) on the audio thread until the plug-in says it has settled\n"
           "                      (effVendorSpecific 'KsSt' answers 1; at most 60 s, else the run fails),\n"
           "                      then read what its engine plays (\"sound\" lines); the final reads and\n"
           "                      --save-chunk follow (chunk: its first instance)\n"
           "  --out FILE          write the plug-in's outputs to a WAV file\n"
           "  --out-format F      float (32-bit, default) or pcm16\n"
           "  --transcript FILE   write the transcript to FILE\n"
           "  --verbose           print the transcript on standard output (also: KSHOST_VERBOSE=1); without\n"
           "                      it run and editor print one line of what they kept, chunk its comparison\n"
           "  --load-chunk FILE   set this chunk after the block size, before resume; a chunk the plug-in\n"
           "                      refuses fails the run, one it applies in part is said\n"
           "  --save-chunk FILE   write the chunk taken after the last block\n"
           "  --save-preset FILE  write the program's chunk (a preset, whatever --preset says) taken after\n"
           "                      the last block, after --save-chunk's\n"
           "  --also LIBRARY      (run) play a second library at the same time in this process, as the "
           "first\n"
           "                      (its own instance and audio thread, the same options); its output goes to "
           "--out's\n"
           "                      file with \"-2\" before the extension, its script's signals create "
           "FILE-2,\n"
           "                      the transcript lines of each start with\n"
           "                      \"A \" and \"B \"; (editor) the same, with the second's editor in a "
           "window beside\n"
           "                      the first's, idled by a thread of its own and open until the script has "
           "ended;\n"
           "                      LIBRARY may be the first library itself: a second instance of it\n"
           "  --preset            program chunks (default: bank chunks)\n"
           "  --second MODE       (chunk) the second instance between effSetChunk and effGetChunk: resumed\n"
           "                      (default: resume, one block), never (no resume), suspended (resume, one\n"
           "                      block, suspend)\n"
           "  --offline           the host renders offline: the audio thread's process level is 4, not 2\n"
           "  --no-suspend        close the instance while it runs, without suspending it first\n"
           "  --suspend-cycles N  suspend and resume the instance N times after the last block\n"
           "  --real-time         start each block when its first sample falls due, as a live host does\n"
           "  --free-events       hand each block's events over as a copy that is wiped and freed as soon "
           "as\n"
           "                      processEvents returns, as some hosts do\n"
           "  --block-events      a block that a suspend with a smaller block size cuts into several calls\n"
           "                      hands all its events to its first call, at their frames from the block's\n"
           "                      start (past that call's end too), as a host does that lays out a block's\n"
           "                      events before it cuts the block to the size it told the plug-in\n"
           "  --event-steps       after each block, the plug-in's count of event-list steps it took\n"
           "                      (\"steps SAMPLE N\"; 0 from plug-ins that do not count)\n"
           "  --message-steps     after each block, the plug-in's count of steps it took over what its\n"
           "                      editor's side sent it (\"messages SAMPLE N\"; 0 from plug-ins that do\n"
           "                      not count)\n"
           "  --sysex-each-block COUNT BYTES  every block brings COUNT system-exclusive messages of BYTES\n"
           "                      bytes at its first sample (in place of --midi and --events)\n"
           "  --report-memory     the host's peak memory when the run ends (\"host peak memory N KiB\")\n"
           "  --report-faults     the minor page faults the audio thread takes in the plug-in's calls of a\n"
           "                      block: the first block's and the most of any later block's (\"host audio\n"
           "                      faults: first block N, most after it M (block at SAMPLE)\")\n"
           "  --callbacks MODE    how the host takes the calls of the plug-in's own threads (the audio\n"
           "                      thread's are always answered there): any (default: at once, on the\n"
           "                      calling thread), gui-thread (handed to the control thread, the host's GUI\n"
           "                      thread, which answers them between its own calls into the plug-in while\n"
           "                      the caller waits), locked (one lock of the host's for each instance,\n"
           "                      around its calls into it but processing and in its callback for it but on\n"
           "                      the audio thread, with 10 ms of the host's work under it before each\n"
           "                      effEditIdle); with a mode, \"host closed the plug-in in N ms\" says how\n"
           "                      long its switching off and close took (its library is unloaded right\n"
           "                      after)\n"
           "  --slow-answers MS   the host takes MS ms to answer automate, begin and end edit and update\n"
           "                      display, on whatever thread they come (a host redrawing what they "
           "change);\n"
           "                      each such answer begins with \"host answering NAME [INDEX] THREAD\"\n"
           "  --slow-end-edits MS the host takes MS ms to answer an end edit (a host that stores an undo\n"
           "                      step at the end of a touch), whatever --slow-answers says\n"
           "  --report-threads    after the close, the process's threads before the load and after the\n"
           "                      unload, once they are back (30 s at most; one library at a time)\n"
           "  --time-before-edits as Ardour 7, which takes a begin edit, automate or end edit only on a\n"
           "                      thread that has asked the time (audioMasterGetTime): such a call on a\n"
           "                      thread other than the audio thread that has not asked it since, inside\n"
           "                      the same call of the host's (on the plug-in's own threads, since its last\n"
           "                      such call), gets a line \"host: NAME INDEX without asking the time first:\n"
           "                      THREAD\"\n"
           "  --write-back        as Qtractor 0.9.31 with a curve armed to play and to record, rolling: the\n"
           "                      value of each automate is the value the host keeps of its parameter, but\n"
           "                      an automate made inside the host's own setParameter it takes for the echo\n"
           "                      of that write and keeps nothing of; at audioMasterIdle and\n"
           "                      audioMasterUpdateDisplay it reads every parameter and keeps any other\n"
           "                      value; (editor) just before each editor idle it writes back what it keeps\n"
           "                      of a parameter that took no value since the idle before, once after the\n"
           "                      last it took, or again after an echo\n"
           "  --remove-at-end     (editor) when the script and --hold have ended, the host removes the\n"
           "                      plug-in at once: the blocks end, then effEditClose, effMainsChanged 0,\n"
           "                      effClose and the unload, no other call between (no change past\n"
           "                      the end, no settling, no final reads, no chunk saved)\n"
           "  --input-times       (editor) after each input, each write of a parameter, and each focus, hide,\n"
           "                      show, reopen and close the script makes (not \"quick\"), a line\n"
           "                      \"host time VERB FROM TO\": the host's milliseconds\n"
           "                      since the editor opened between which it made it (the X server's time of\n"
           "                      an input lies between)\n"
           "  --gui FILE          (editor) script, one action a line, points in the editor window, times in "
           "ms:\n"
           "                      wait MS, move X Y, move out (the pointer just off the editor's window),\n"
           "                      down|up [BUTTON], click X Y [BUTTON], drag X1 Y1 X2 Y2 [STEPS],\n"
           "                      wheel up|down [NOTCHES], key KEYSYM (a keypad key as Num Lock gives it),\n"
           "                      key KEYSYM down|up (pressed and held, the server repeating it, or let go;\n"
           "                      let go at the end), untimed wheel|key ... (sent as events of time 0 to the\n"
           "                      window under the pointer or with the keyboard focus; untimed key KEYSYM\n"
           "                      down|up: its press alone or its release alone), grab|ungrab keyboard\n"
           "                      (another client's grab of the keyboard, no pointer grab, as an input\n"
           "                      method's popup or a screenshot tool makes: the keys go to the host's\n"
           "                      connection; ended at the end),\n"
           "                      type TEXT, param INDEX VALUE, audio param INDEX VALUE (made by the audio\n"
           "                      thread before its next block), program NUMBER, midi BYTES (a message\n"
           "                      of 1 to 3 bytes in hex handed with the next block, at its first frame, as\n"
           "                      a musician plays it), chunk FILE (set as the chunk from the host's GUI\n"
           "                      thread), [audio] read param INDEX, read program, png FILE, stop (the\n"
           "                      blocks end after the one playing), reopen (the editor closed, its window\n"
           "                      destroyed,\n"
           "                      and opened in a new one), close (the editor closed, its window destroyed,\n"
           "                      while the script goes on; reopen opens it again), focus (the keyboard focus to the top-level "
           "window\n"
           "                      under the pointer, as where focus follows the mouse), hide|show (the "
           "editor's\n"
           "                      window unmapped, the editor left open, or mapped again), idle on|off "
           "(effEditIdle\n"
           "                      sent or not from now on), callbacks hold|serve (with --callbacks, the "
           "plug-in's\n"
           "                      calls wait unanswered from now on, as while the GUI thread is busy or "
           "the host\n"
           "                      works under its lock, until serve or the plug-in's close), await "
           "callback (until\n"
           "                      such a call waits),\n"
           "                      read windows (a line for each window of the "
           "plug-in\n"
           "                      that shows, as a window manager reads it), close dialog (the window "
           "manager's\n"
           "                      close button on the plug-in's front-most dialog), quick ACTION (an input "
           "action\n"
           "                      sent with the next at once, no wait between), at endEdit INDEX CHANGE\n"
           "                      (CHANGE: [audio] param INDEX VALUE or program NUMBER, made inside the\n"
           "                      host's answer to the plug-in's next end edit of parameter INDEX; a write\n"
           "                      dropped there is said: \"host: the write to parameter INDEX inside\n"
           "                      its end edit was dropped (reads VALUE) THREAD\"; then \"host made\n"
           "                      inside endEdit INDEX THREAD\"),\n"
           "                      await new|none (until a window of the plug-in shows that did not when "
           "the line\n"
           "                      before began, or none shows), await idles N (until effEditIdle has "
           "returned N\n"
           "                      times while a window of the plug-in shows), await heard TEXT (until a line "
           "of the\n"
           "                      transcript added since the line before began starts with TEXT), await\n"
           "                      untouched INDEX (until no frame of the user's of parameter INDEX is open:\n"
           "                      as many end edits of it heard as begin edits); an await fails the run after "
           "60 s;\n"
           "                      a wait also lasts until the editor has been idled once per 25 ms of it "
           "and the\n"
           "                      blocks have played as much audio; each input is followed by an idle "
           "call\n"
           "  --png FILE          (editor) save what the screen shows over the editor's area (menus and\n"
           "                      drop-down lists included) when the script has ended\n"
           "  --hold SECONDS      (editor) keep the editor open this long after the script\n"
           "transcript lines (THREAD: control, audio or other; SAMPLE counts from the start of the run):\n"
           "  host start rate HZ block FRAMES frames N inputs N outputs N   host end\n"
           "  host set SAMPLE param INDEX VALUE THREAD     host set SAMPLE program NUMBER THREAD\n"
           "  host setChunk N bytes: RESULT\n"
           "  read SAMPLE param INDEX VALUE \"DISPLAY\" THREAD   read SAMPLE program NUMBER \"NAME\" THREAD\n"
           "  host signal SAMPLE THREAD   host wait SAMPLE updateDisplay COUNT [timed out] THREAD\n"
           "  host suspend SAMPLE [block N] [rate HZ] THREAD   host instance SAMPLE [failed: REASON] THREAD\n"
           "  host set SAMPLE chunk N bytes: RESULT THREAD   (editor) host midi SAMPLE BYTES THREAD\n"
           "  automate INDEX VALUE THREAD   midi SAMPLE BYTES THREAD   sysex SAMPLE BYTES THREAD\n"
           "  steps SAMPLE N (--event-steps)   host peak memory N KiB (--report-memory)\n"
           "  host audio faults: first block N, most after it M (block at SAMPLE) (--report-faults)\n"
           "  messages SAMPLE N (--message-steps)\n"
           "  wantMidi VALUE THREAD   updateDisplay THREAD   ioChanged THREAD   endEdit INDEX THREAD\n"
           "  beginEdit INDEX VALUE \"DISPLAY\" THREAD (getParameter and effGetParamDisplay read inside\n"
           "    the begin edit; VALUE \"DISPLAY\" is - once the host has closed the plug-in)\n"
           "  final param INDEX VALUE \"DISPLAY\"   final program NUMBER \"NAME\"\n"
           "  (--settle) settled after N blocks   sound param INDEX VALUE|-   sound program NUMBER|-\n"
           "  (chunk) chunk A|B: N bytes DIGEST   chunk same: yes|no\n"
           "  (editor) host editor open W x H   host png FILE   host editor close\n"
           "  (editor) host editor hidden   host editor shown\n"
           "  (--input-times) host time move|down|up|wheel|key|type|grab|ungrab|param|audio param|focus|hide|\n"
           "    show|reopen|close FROM TO\n"
           "  (editor) host grab keyboard[: failed (STATUS)]   host ungrab keyboard\n"
           "  (editor) host: the write to parameter INDEX, which the user held, changed what the host reads\n"
           "    (BEFORE to AFTER) THREAD\n"
           "  (editor) host: automate INDEX VALUE in the user's frame is program N's value THREAD\n"
           "    (a program change of the host's moved a parameter inside a frame of begin and end edit, and\n"
           "    that frame told the program's value)\n"
           "  host: a call of the plug-in's came inside the host's call into another instance: opcode N\n"
           "    THREAD\n"
           "  (--callbacks gui-thread or locked) host closed the plug-in in N ms\n"
           "  (--time-before-edits) host: beginEdit|automate|endEdit INDEX without asking the time first:\n"
           "    THREAD\n"
           "  (--report-threads) host threads: N before the load, M after the unload\n"
           "  (--write-back) host: automate INDEX VALUE inside its setParameter taken as its echo THREAD\n"
           "  (--write-back) host write back INDEX VALUE THREAD   host kept param INDEX VALUE\n"
           "  (editor) host window popup|dialog|top-level \"TITLE\" transient-for host|another|none "
           "[closable]\n"
           "           [focused]   host windows N   host close dialog[: none shows]\n"
           "exit status: 0 done, 2 a wrong command line, 1 anything else (a file that cannot be read or\n"
           "  written, a plug-in that cannot be loaded, refuses to start its design or refuses the chunk)\n";
}

// Callers return its result directly, and it travels up through run() and main as the exit status.
int usageError(const std::string& message)
{
    return kstool::usageError("kshost", message);
}

/// KSHOST_VERBOSE set to anything but "" or "0".
bool verboseFromEnvironment()
{
    // "no" and "00" turn the transcript on too, because only an empty value and the single
    // character 0 are taken as off. The pointer is tested first, since getenv gives null for a
    // variable that is not set.
    const char* value = std::getenv("KSHOST_VERBOSE");
    return value && *value && std::string(value) != "0";
}

// Picks the command, fills Options from the words in order, then calls the command's function,
// whose result becomes the exit status. A repeated option with a value overwrites the earlier one,
// and the first wrong word ends the parsing before a library is loaded.
int run(int argc, char** argv)
{
    // Tested first, so that asking for help needs no command. The plain word help is accepted
    // beside what asksForHelp recognises.
    if (kstool::asksForHelp(argc, argv) || (argc >= 2 && std::string(argv[1]) == "help"))
    {
        printUsage(std::cout);
        return 0;
    }
    if (argc < 2) return usageError("no command");
    const std::string name = argv[1];
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (name == c.name) command = &c;
    // The command has to be the first word, so an option put there is reported as an unknown
    // option. "-x" gets that message, while "rnu" and a lone "-" are reported as unknown commands.
    if (!command)
        return usageError(name.size() > 1 && name[0] == '-' ? "unknown option " + name
                                                            : "unknown command \"" + name + "\"");

    Options options;
    // Set before the loop, so --verbose can turn the transcript on, but no option turns off what
    // KSHOST_VERBOSE asks for.
    options.verbose = verboseFromEnvironment();
    for (int i = 2; i < argc; ++i)
    {
        // A word of two or more characters that starts with a dash and matches no branch below is
        // refused; other unmatched words become arguments. A lone "-" is therefore an argument,
        // and a library whose name starts with a dash needs a path such as ./-x.so.
        const std::string arg = argv[i];
        // Each option that takes one value tests this before argv[++i], so the index moves only
        // when there is a word to take. That word is taken even if it starts with a dash, which
        // lets --plugin-rate -5 through.
        const bool hasValue = i + 1 < argc;
        if (arg == "--rate")
        {
            // Written as !(rate > 0) because comparisons with nan are false: nan is refused this
            // way, while a test for rate <= 0 would let it pass.
            if (!hasValue || !kshost::parseFloat(argv[++i], options.sampleRate) || !(options.sampleRate > 0))
                return usageError("--rate needs a positive number");
        }
        else if (arg == "--plugin-rate")
        {
            float rate = 0.0f;
            // There is no range test, so 0, negative numbers and nan, which --rate refuses, can be
            // given to the plug-in.
            if (!hasValue || !kshost::parseFloat(argv[++i], rate))
                return usageError("--plugin-rate needs a number");
            options.run.pluginRate = rate;
        }
        else if (arg == "--plugin-block")
        {
            int32_t block = 0;
            // No range test here either, unlike for --block: 0 and negative sizes are accepted.
            if (!hasValue || !kshost::parseInt(argv[++i], block))
                return usageError("--plugin-block needs a whole number");
            options.run.pluginBlock = block;
        }
        else if (arg == "--block")
        {
            // parseInt takes only whole numbers that fit 32 bits, so 512.5 and 3000000000 get the
            // same message as 0.
            if (!hasValue || !kshost::parseInt(argv[++i], options.blockSize) || options.blockSize <= 0)
                return usageError("--block needs a positive whole number");
        }
        else if (arg == "--call-frames")
        {
            // parseIntList clears the list before it reads, so a repeated option replaces the
            // earlier list and does not add to it.
            if (!hasValue || !kshost::parseIntList(argv[++i], options.run.callFrames))
                return usageError("--call-frames needs positive whole numbers separated by commas");
        }
        else if (arg == "--in" || arg == "--frames" || arg == "--midi" || arg == "--events" ||
                 arg == "--changes" || arg == "--out" || arg == "--out-format" || arg == "--transcript" ||
                 arg == "--load-chunk" || arg == "--save-chunk" || arg == "--save-preset" || arg == "--gui" ||
                 arg == "--png" ||
                 arg == "--hold" || arg == "--also")
        {
            // One test serves the options of this branch. The last else below stands for
            // --save-chunk, so an option added to the condition above without a branch of its own
            // would set saveChunk.
            if (!hasValue) return usageError(arg + " needs a value");
            const std::string value = argv[++i];
            std::string error;
            if (arg == "--in")
            {
                if (!kshost::parseInputSpec(value, options.run.input, error))
                    return usageError("--in: " + error);
            }
            else if (arg == "--frames")
            {
                int32_t frames = 0;
                // 0 is allowed, unlike for --block. The setting is written only when the option is
                // given, which leaves the default length to the input and the scripts.
                if (!kshost::parseInt(value, frames) || frames < 0)
                    return usageError("--frames needs a whole number from 0");
                options.run.frames = frames;
            }
            else if (arg == "--midi")
                options.run.midiFile = value;
            else if (arg == "--events")
                options.run.eventFile = value;
            else if (arg == "--changes")
                options.run.changeFile = value;
            else if (arg == "--out")
                options.run.outputFile = value;
            else if (arg == "--out-format")
            {
                // The names have to match exactly, so "Float" is refused.
                if (value == "float")
                    options.run.outputEncoding = ks::WavEncoding::float32;
                else if (value == "pcm16")
                    options.run.outputEncoding = ks::WavEncoding::pcm16;
                else
                    return usageError("--out-format is float or pcm16");
            }
            else if (arg == "--transcript")
                options.transcriptFile = value;
            else if (arg == "--load-chunk")
                options.run.loadChunk = value;
            else if (arg == "--save-preset")
                options.run.savePreset = value;
            else if (arg == "--gui")
                options.guiFile = value;
            else if (arg == "--also")
                options.alsoLibrary = value;
            else if (arg == "--png")
                options.editor.pngFile = value;
            else if (arg == "--hold")
            {
                float seconds = 0;
                // The negated >= refuses nan as well as negative numbers, and allows 0.
                if (!kshost::parseFloat(value, seconds) || !(seconds >= 0))
                    return usageError("--hold needs a number of seconds from 0");
                options.editor.holdSeconds = seconds;
            }
            else
                options.run.saveChunk = value;
        }
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--offline")
            options.run.offline = true;
        else if (arg == "--free-events")
            options.run.freeEvents = true;
        else if (arg == "--block-events")
            options.run.blockEvents = true;
        else if (arg == "--event-steps")
            options.run.eventSteps = true;
        else if (arg == "--message-steps")
            options.run.messageSteps = true;
        else if (arg == "--sysex-each-block")
        {
            // Takes two words, so it tests i + 2 and reads both by offset; the index moves past
            // COUNT and BYTES only afterwards. Two bytes are the least a system-exclusive message
            // can have, its F0 at the start and its F7 at the end.
            if (i + 2 >= argc || !kshost::parseInt(argv[i + 1], options.run.sysexCount) ||
                !kshost::parseInt(argv[i + 2], options.run.sysexBytes) || options.run.sysexCount < 1 ||
                options.run.sysexBytes < 2)
                return usageError("--sysex-each-block needs a COUNT of 1 or more and BYTES of 2 or more");
            i += 2;
        }
        else if (arg == "--report-memory")
            options.run.reportMemory = true;
        else if (arg == "--report-faults")
            options.run.reportFaults = true;
        else if (arg == "--settle")
            options.run.settle = true;
        else if (arg == "--real-time")
            options.run.realTime = true;
        else if (arg == "--no-suspend")
            options.run.suspendBeforeClose = false;
        else if (arg == "--suspend-cycles")
        {
            int32_t cycles = -1;
            // Both ends of the range are allowed.
            if (!hasValue || !kshost::parseInt(argv[++i], cycles) || cycles < 0 || cycles > 100000)
                return usageError("--suspend-cycles needs a whole number from 0 to 100000");
            options.run.suspendCycles = cycles;
        }
        else if (arg == "--second")
        {
            // Without a value the mode is empty, matches none of the names and gets the same
            // message as a wrong one.
            const std::string mode = hasValue ? argv[++i] : "";
            if (mode == "resumed")
                options.second = SecondInstance::resumed;
            else if (mode == "never")
                options.second = SecondInstance::never;
            else if (mode == "suspended")
                options.second = SecondInstance::suspended;
            else
                return usageError("--second is resumed, never or suspended");
        }
        else if (arg == "--callbacks")
        {
            // As for --second, a missing value falls through to the last branch.
            const std::string mode = hasValue ? argv[++i] : "";
            if (mode == "any")
                options.run.callbacks = kshost::CallbackThreads::any;
            else if (mode == "gui-thread")
                options.run.callbacks = kshost::CallbackThreads::guiThread;
            else if (mode == "locked")
                options.run.callbacks = kshost::CallbackThreads::locked;
            else
                return usageError("--callbacks is any, gui-thread or locked");
        }
        else if (arg == "--slow-answers")
        {
            // parseInt stores the number before the range is tested, so a value out of range is
            // already in the settings when it is refused; no command runs after that.
            if (!hasValue || !kshost::parseInt(argv[++i], options.run.answerMilliseconds) ||
                options.run.answerMilliseconds < 0 || options.run.answerMilliseconds > 10000)
                return usageError("--slow-answers needs milliseconds from 0 to 10000");
        }
        else if (arg == "--slow-end-edits")
        {
            // A setting of its own, so the order of this option and --slow-answers on the command
            // line does not matter.
            if (!hasValue || !kshost::parseInt(argv[++i], options.run.endEditMilliseconds) ||
                options.run.endEditMilliseconds < 0 || options.run.endEditMilliseconds > 10000)
                return usageError("--slow-end-edits needs milliseconds from 0 to 10000");
        }
        else if (arg == "--report-threads")
            options.run.reportThreads = true;
        else if (arg == "--time-before-edits")
            options.run.timeBeforeEdits = true;
        else if (arg == "--write-back")
            options.run.writeBack = true;
        else if (arg == "--remove-at-end")
            options.editor.removeAtEnd = true;
        else if (arg == "--input-times")
            options.editor.inputTimes = true;
        else if (arg == "--changes-on-audio")
            options.run.changesOnAudioThread = true;
        else if (arg == "--preset")
            options.run.presetChunk = true;
        else if (arg.size() > 1 && arg[0] == '-')
            return usageError("unknown option " + arg);
        else
            options.arguments.push_back(arg);
    }
    // Copied after the loop, so --rate and --block may stand anywhere among the options and still
    // reach the session's settings.
    options.run.sampleRate = options.sampleRate;
    options.run.blockSize = options.blockSize;
    // The number of arguments has not been checked up to here. Each command does that itself,
    // since chunk takes one or two and the others take exactly one.
    return command->run(options);
}
} // namespace

int main(int argc, char** argv)
{
    // An exception that leaves a command on this thread ends as one line on standard error and
    // status 1, the same status as other failures that are not a wrong command line.
    try
    {
        // Done before a library is loaded. The stream keeps this locale even if the global one
        // changes later, so numbers on standard output stay without grouping.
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
        // For exceptions not derived from std::exception, which offer no text to show.
        std::cerr << "kshost: failed\n";
        return 1;
    }
}
