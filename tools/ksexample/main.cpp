// ksexample: the project's example, a polyphonic synthesizer design and a short MIDI phrase for it.
//
//     ksexample design FILE [--polyphony N]   writes the design archive (the export step's DESIGN)
//     ksexample midi FILE                     writes the phrase as a type-0 Standard MIDI File
//     ksexample render DESIGN MIDI WAV [--rate HZ] [--block FRAMES] [--tail SECONDS]
//         plays the MIDI file through the design in process (no plug-in library) and writes a
//         stereo 32-bit float WAV file; prints the file and its peak and RMS
//     ksexample skin FOLDER                   writes the example's skin into FOLDER/default (the
//         "skins" folder beside the plug-in library)
//     ksexample automation FILE [--rate HZ]   writes a change script for kshost run (--changes): the
//         cutoff swept slowly over the phrase and a program change half way
//     ksexample levels WAV                    prints a WAV file's length and each channel's peak and RMS
//
// Exit status: 0 done, 1 failed (message on standard error), 2 usage error.

#include "platform/sys/FileImage.h"
#include "platform/sys/MidiFile.h"
#include "platform/sys/WavFile.h"
#include "support/ExampleDesign.h"
#include "support/ExampleSkin.h"
#include "tools/ToolUsage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
// Turns one command word into one result: main hands the remaining arguments to the function for
// that command, and that function's return value becomes the exit status. The command functions
// check their arguments before they read or write a file, so a mistyped option leaves the output
// untouched. They share no state; the example content itself comes from the ks::test helpers. The
// longest path is render, which loads the design and the MIDI events, feeds both to an engine
// block by block, collects the samples in memory, writes them out and measures them with
// printLevels, the routine levels uses on a file it reads back.
const char* const kUsage =
    "usage: ksexample design FILE [--polyphony N]   write the example design (the export step's DESIGN)\n"
    "       ksexample midi FILE                     write its MIDI phrase (a type-0 Standard MIDI File)\n"
    "       ksexample render DESIGN MIDI WAV [--rate HZ] [--block FRAMES] [--tail SECONDS]\n"
    "                                               play MIDI through DESIGN in process (no plug-in\n"
    "                                               library) into WAV; print its peak and RMS\n"
    "       ksexample skin FOLDER                   write the example's skin into FOLDER/default\n"
    "       ksexample automation FILE [--rate HZ]   write a change script for kshost run --changes\n"
    "       ksexample levels WAV                    print a WAV file's length and each channel's peak and "
    "RMS\n";

// Returns the status as well as reporting, so a caller can finish with a single return statement.
int usage(const std::string& message)
{
    return kstool::usageError("ksexample", message);
}

template <class T> bool parseNumber(const std::string& text, T& value)
{
    // The whole text has to be a number: "12x" stops before the end and is refused, as is an empty
    // text. The value may already be overwritten by then (12 here), so callers must give up on
    // false rather than go on with their default.
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end;
}

/// "0.123456" with six decimals, locale-free.
std::string fixed(double v)
{
    // Writes no terminating zero, hence the string built from the range. A number too long for the
    // buffer, such as 1e60 with its 61 digits before the point, gives "?" instead of a cut-off
    // figure.
    char buffer[64];
    auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buffer, p) : std::string("?");
}

std::string decibels(double v)
{
    // Full scale 1.0 gives 0 dBFS and 0.5 gives -6.020600 dBFS. Silence is handled apart because
    // the logarithm of zero is not finite.
    return v > 0.0 ? fixed(20.0 * std::log10(v)) + " dBFS" : std::string("-inf dBFS");
}

/// The file, its length and each channel's peak and RMS (interleaved samples).
void printLevels(const std::string& path, const std::vector<float>& interleaved, int channels, double rate)
{
    // Whole frames only: 7 samples in 2 channels make 3 frames, and the loop below stops after 6
    // samples, so every channel is measured over the same length.
    const size_t frames = channels > 0 ? interleaved.size() / size_t(channels) : 0;
    std::vector<double> peak(static_cast<size_t>(channels), 0.0), sum(static_cast<size_t>(channels), 0.0);
    for (size_t i = 0; i < frames * size_t(channels); ++i)
    {
        // Interleaved order puts the channel in the remainder: in stereo, sample 5 belongs to
        // channel 1 of frame 2.
        const size_t c = i % size_t(channels);
        const double v = interleaved[i];
        peak[c] = std::max(peak[c], std::fabs(v));
        sum[c] += v * v;
    }
    std::cout << "wav: " << path << "\n";
    std::cout << "frames: " << frames << " (" << fixed(double(frames) / rate) << " s at " << rate << " Hz)\n";
    for (int c = 0; c < channels; ++c)
    {
        // Root of the mean square: samples 0.5 and -0.5 sum to 0.5, over 2 frames that is 0.25,
        // and the result is 0.5. With no frames the level is 0 rather than a division by zero.
        const double rms = frames > 0 ? std::sqrt(sum[size_t(c)] / double(frames)) : 0.0;
        std::cout << "channel " << c << ": peak " << fixed(peak[size_t(c)]) << " ("
                  << decibels(peak[size_t(c)]) << "), rms " << fixed(rms) << " (" << decibels(rms) << ")\n";
    }
}

int levels(const std::vector<std::string>& args)
{
    if (args.size() != 1) return usage("levels: WAV expected");
    ks::WavAudio audio;
    std::string error;
    if (!ks::readWavFile(args[0], audio, error))
    {
        std::cerr << "ksexample: " << args[0] << ": " << error << "\n";
        return 1;
    }
    printLevels(args[0], audio.samples, int(audio.channels), audio.sampleRate);
    return 0;
}

int design(const std::vector<std::string>& args)
{
    if (args.empty()) return usage("design: FILE missing");
    ks::test::ExampleDesignOptions options;
    options.carriesSkin = true; // the plug-in shows its panel wherever it is copied
    // Starts after FILE. An accepted option skips its value with the extra increment; a missing,
    // malformed or non-positive value falls through to the usage error, which names the option.
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--polyphony" && i + 1 < args.size() && parseNumber(args[i + 1], options.polyphony) &&
            options.polyphony > 0)
            ++i;
        else
            return usage("design: bad option " + args[i]);
    }
    const std::vector<uint8_t> bytes = ks::test::writeExampleDesign(options);
    if (!ks::writeWholeFile(args[0], bytes))
    {
        std::cerr << "ksexample: cannot write " << args[0] << "\n";
        return 1;
    }
    return 0;
}

int midi(const std::vector<std::string>& args)
{
    if (args.size() != 1) return usage("midi: FILE expected");
    if (!ks::writeWholeFile(args[0], ks::test::writeExampleMidiFile()))
    {
        std::cerr << "ksexample: cannot write " << args[0] << "\n";
        return 1;
    }
    return 0;
}

int skin(const std::vector<std::string>& args)
{
    if (args.size() != 1) return usage("skin: FOLDER expected");
    std::string error;
    if (!ks::test::writeExampleSkin(args[0], error))
    {
        std::cerr << "ksexample: " << error << "\n";
        return 1;
    }
    return 0;
}

int automation(const std::vector<std::string>& args)
{
    if (args.empty()) return usage("automation: FILE missing");
    double rate = 44100.0;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--rate" && i + 1 < args.size() && parseNumber(args[i + 1], rate) && rate >= 8000.0)
            ++i;
        else
            return usage("automation: bad option " + args[i]);
    }
    const std::string script = ks::test::exampleAutomationScript(rate);
    if (!ks::writeWholeFile(args[0], std::vector<uint8_t>(script.begin(), script.end())))
    {
        std::cerr << "ksexample: cannot write " << args[0] << "\n";
        return 1;
    }
    return 0;
}

int render(const std::vector<std::string>& args)
{
    if (args.size() < 3) return usage("render: DESIGN MIDI WAV expected");
    float rate = 44100.0f;
    int block = 512;
    double tail = 2.0;
    for (size_t i = 3; i < args.size(); ++i)
    {
        // Guards each read of the next argument, so an option standing last is refused instead of
        // reading past the end.
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--rate" && hasValue && parseNumber(args[i + 1], rate) && rate >= 8000.0f)
            ++i;
        else if (args[i] == "--block" && hasValue && parseNumber(args[i + 1], block) && block > 0 &&
                 block <= 8192)
            ++i;
        else if (args[i] == "--tail" && hasValue && parseNumber(args[i + 1], tail) && tail >= 0.0 &&
                 tail < 60.0)
            ++i;
        else
            return usage("render: bad option " + args[i]);
    }
    std::vector<uint8_t> designBytes;
    if (!ks::readWholeFile(args[0], designBytes))
    {
        std::cerr << "ksexample: cannot read " << args[0] << "\n";
        return 1;
    }
    ks::MidiSequence sequence;
    std::string error;
    // Event times come back in samples at this rate, so the engine below has to run at the same
    // one or the phrase would play at the wrong speed.
    if (!ks::readMidiFile(args[1], rate, sequence, error))
    {
        std::cerr << "ksexample: " << args[1] << ": " << error << "\n";
        return 1;
    }
    ks::test::ExampleEngine engine(designBytes, rate, block);
    if (!engine.ok())
    {
        std::cerr << "ksexample: " << args[0] << ": " << engine.error() << "\n";
        return 1;
    }
    const int channels = engine.outputCount();
    if (channels < 1)
    {
        std::cerr << "ksexample: " << args[0] << ": the design has no audio output\n";
        return 1;
    }
    // The tail lets notes ring out after the sequence: an end at sample 441000 with 2 seconds at
    // 44100 Hz gives 529200 frames.
    const int64_t total = sequence.endSample + int64_t(std::llround(tail * rate));
    // One allocation holds the channels one after another, each a block long: with 512 frames,
    // channel 1 starts at 512. The pointers below refer into it, so it must not be resized while
    // they are in use.
    std::vector<float> buffers(size_t(channels) * size_t(block));
    std::vector<float*> pointers;
    for (int c = 0; c < channels; ++c)
        pointers.push_back(buffers.data() + size_t(c) * size_t(block));
    std::vector<float> interleaved;
    interleaved.reserve(size_t(total) * size_t(channels));
    size_t next = 0;
    for (int64_t done = 0; done < total;)
    {
        // The last block may be shorter: 529200 frames in blocks of 512 leave 304 for the end.
        const int n = int(std::min<int64_t>(block, total - done));
        // Hands over the events that fall inside this block before it is processed. The scan stops
        // at the first later event, so it relies on the events being in time order.
        while (next < sequence.events.size() && sequence.events[next].sampleTime < done + n)
        {
            const ks::MidiFileEvent& e = sequence.events[next++];
            // Only messages of one to three bytes are passed on; longer ones, such as system
            // exclusive, are stepped over.
            if (!e.bytes.empty() && e.bytes.size() <= 3)
                engine.midi(engine.clock() + (e.sampleTime - done), e.bytes.data(), int32_t(e.bytes.size()));
        }
        engine.process(pointers.data(), n);
        // Frame by frame, one sample from each channel, which is the order the WAV writer and
        // printLevels take.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved.push_back(pointers[size_t(c)][i]);
        done += n;
    }
    if (!ks::writeWavFile(args[2], uint32_t(channels), uint32_t(rate), interleaved, ks::WavEncoding::float32,
                          error))
    {
        std::cerr << "ksexample: " << args[2] << ": " << error << "\n";
        return 1;
    }
    printLevels(args[2], interleaved, channels, rate);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Streams made from here on write numbers with a point and no digit grouping, whatever the
    // user's locale.
    std::locale::global(std::locale::classic());
    if (kstool::asksForHelp(argc, argv))
    {
        std::cout << kUsage << kstool::kExitStatusRule;
        return 0;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("command missing");
    const std::string command = args.front();
    // Without the command word, each function finds its first operand at index 0.
    args.erase(args.begin());
    try
    {
        if (command == "design") return design(args);
        if (command == "midi") return midi(args);
        if (command == "skin") return skin(args);
        if (command == "automation") return automation(args);
        if (command == "render") return render(args);
        if (command == "levels") return levels(args);
    }
    catch (const std::exception& e)
    {
        std::cerr << "ksexample: " << e.what() << "\n";
        return 1;
    }
    // Reached only when no command matched, since each branch above returns. A lone "-" counts as
    // an unknown command, "-x" as an unknown option.
    return usage((command.size() > 1 && command[0] == '-' ? "unknown option " : "unknown command ") +
                 command);
}
