#pragma once
// The project's example design and its bundled MIDI phrase, and an in-process engine that plays the
// design the way the plug-in does (host MIDI in, host audio out) without a plug-in library.
//
// The example is a polyphonic synthesizer. Its root holds one main container, "Example Synth", with
// two audio outputs ("Left", "Right") and a MIDI input ("MIDI In"), in that plug order. Inside: the
// polyphonic container "Voice" (MIDI in, audio out) holding "Midi to CV" -> "Oscillator" (saw) ->
// "SV Filter" (low pass) -> "VCA", with an "ADSR" driven by the gate and scaled by the velocity
// shaping the VCA; the voices' outputs meet in a "Voice Combiner" whose sum feeds both outputs
// (with the host controls through the output level's "VCA" and a "Clipper", the output's ceiling;
// their patch automator takes the main container's MIDI input too).
// The module pins are written as the catalogue lists them, so the written design is bound to the
// same pin ids the DSP modules use.
//
// The phrase: 120 beats per minute, four chords (C, F, G, C with the octave), then A3 held for
// three beats under a pitch bend up two semitones and back. Type-0 Standard MIDI File (written by
// the project's MIDI file writer).

#include "engine/KestruneEvent.h"
#include "platform/afx/CRect.h"
#include "platform/afx/CString.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CContainer;
class KsAudioMaster;
class ug_container;
class ug_midi_in;

namespace ks
{
struct Design;
}

namespace ks::test
{
class DesignBuilder;
struct CatalogueModule;
class EngineHostFake;
class HostOutputSink;

struct ExampleDesignOptions
{
    int32_t polyphony = 8;
    int32_t polyphonyReserve = 2;
    /// A bare voice in place of the filtered, enveloped one: the saw straight into the "VCA", its
    /// volume the gate of "Midi to CV".
    bool sawOnly = false;
    /// The "SV Filter" pins "Pitch" and "Resonance" (volts, as the design stores them). With the
    /// host controls, program "Init" holds them in "Cutoff" and "Resonance".
    std::u16string filterPitch = u"8";
    std::u16string filterResonance = u"3";
    /// The host's controls: a "Slider" panel control (on the main container, beside a "KS Patch
    /// Automator" wired to the main container's MIDI input, so that the host's controllers reach the
    /// controls they are assigned to and its program changes switch programs) per entry of
    /// exampleControls(), each the host parameter of its title, feeding its module's pin; the output
    /// level drives a "VCA" between the combiner and the outputs. Without them the pins keep the values
    /// above and the design keeps no programs.
    bool hostControls = true;
    /// The design carries the example's skin (support/ExampleSkin.h) as its skin "default", so that
    /// the exported plug-in shows its panel without a skins folder beside it (ksexample design). A
    /// design that carries a skin is read only with a skin-list reader.
    bool carriesSkin = false;
    /// Called before the design is written with the voice's modules by title ("Midi to CV",
    /// "Oscillator", "VCA"; "SV Filter" and "ADSR" unless sawOnly): tests change their nodes to
    /// write a damaged design.
    std::function<void(DesignBuilder&, const std::map<std::u16string, CatalogueModule*>&)> beforeWrite;
};

/// One host control of the example: its title (also the host parameter's name), the module and pin
/// it drives, its range in volts and its value in each of the example's programs.
struct ExampleControl
{
    const char16_t* title;
    const char16_t* moduleTitle;
    const char16_t* pin;
    float minimum;
    float maximum;
    std::array<float, 4> programs; // "Init", "Pluck", "Pad", "Bass"
};

/// The top of the "Resonance" control, in volts: short of the filter's self-oscillation.
inline constexpr float kExampleResonanceTop = 9.0f;
/// The ceiling of the example's outputs: a "Clipper" after the output level holds every sample
/// within this (4.0, +12 dBFS), whatever the knobs and however many voices sound.
inline constexpr float kExampleOutputCeiling = 4.0f;

/// The controls in panel order; the program names.
const std::vector<ExampleControl>& exampleControls();
/// The index the host gives the control titled `title` (hosts list them by name); -1 for none.
int32_t exampleHostIndex(const std::u16string& title);
/// The handle of the patch parameter of the control titled `title` (what the chunk names it by);
/// -1 for none. The controls' parameters have handles from kExampleFirstParameterHandle in panel order.
inline constexpr int32_t kExampleFirstParameterHandle = 3001;
int32_t exampleParameterHandle(const std::u16string& title);

/// A change script for the command-line host (kshost run --changes) over the phrase played at
/// `sampleRate`: the cutoff swept slowly up, a point every 50 ms, and a change to program "Bass"
/// half way through.
std::string exampleAutomationScript(double sampleRate);

/// The panel: the controls in a row, each in its rectangle.
inline constexpr int kExamplePanelWidth = 640;
inline constexpr int kExamplePanelHeight = 180;
inline constexpr int kExampleControlLeft = 20;
inline constexpr int kExampleControlTop = 60;
inline constexpr int kExampleControlPitch = 86;
inline constexpr int kExampleControlWidth = 80;
inline constexpr int kExampleControlHeight = 96;
CRect exampleControlRect(size_t index);
inline constexpr std::array<const char16_t*, 4> kExampleProgramNames{u"Init", u"Pluck", u"Pad", u"Bass"};

/// Module titles of the example design.
inline constexpr const char16_t* kExampleMainTitle = u"Example Synth";
inline constexpr const char16_t* kExampleVoiceTitle = u"Voice";

/// The whole design archive. Throws std::runtime_error when the catalogue lacks one of the modules.
std::vector<uint8_t> writeExampleDesign(const ExampleDesignOptions& options = {});

/// One MIDI message of the phrase at a tick (480 ticks a quarter note).
struct PhraseEvent
{
    uint32_t tick = 0;
    std::array<uint8_t, 3> bytes{};
    uint8_t size = 3;
};

inline constexpr int32_t kPhraseTicksPerQuarter = 480;
inline constexpr int32_t kPhraseMicrosecondsPerQuarter = 500000; // 120 beats per minute

/// The phrase's messages in time order (note offs at the same tick before note ons).
std::vector<PhraseEvent> examplePhrase();
/// Ticks to seconds at the phrase's tempo.
double phraseSeconds(uint32_t tick);
/// The phrase as a type-0 Standard MIDI File (tempo, track name, messages, end of track).
std::vector<uint8_t> writeExampleMidiFile();
/// Any phrase (in time order) the same way, at the phrase's tempo, with the track name `name`
/// (under 128 bytes).
std::vector<uint8_t> writePhraseMidiFile(const std::vector<PhraseEvent>& phrase, const std::string& name);

/// Plays a design in process, the way the plug-in does but without the plug-in library: loads it,
/// wires the main container (the root's first container) in the document to a "MIDI In" module on
/// its MIDI inputs and to a hidden output module ("Test Host Output", entered in the process-wide
/// catalogue on first use) on its audio outputs, in plug order, builds the graph for a KsAudioMaster
/// with a fake host, runs the post-build voice steps and starts it with all notes off on the MIDI
/// input. Up to 8 audio outputs. Building runs on the constructing thread; MIDI is pushed and blocks
/// are processed on one thread (the audio thread), MIDI between blocks.
class ExampleEngine
{
public:
    explicit ExampleEngine(const std::vector<uint8_t>& designBytes, float sampleRate = 44100.0f,
                           int hostBlockSize = 256);
    ~ExampleEngine();
    ExampleEngine(const ExampleEngine&) = delete;
    ExampleEngine& operator=(const ExampleEngine&) = delete;

    /// Empty when the design loaded and its graph started; else why not.
    const std::string& error() const { return error_; }
    bool ok() const { return error_.empty(); }

    /// Queues a message for absolute sample time `time` (between blocks). False when the source's
    /// ring is full.
    bool midi(SampleTime time, const uint8_t* bytes, int32_t length);
    bool midi(SampleTime time, std::initializer_list<uint8_t> bytes);
    /// One host block: `outputs` holds outputCount() buffers of `frames` samples, overwritten.
    void process(float* const* outputs, int frames);
    /// Runs `frames` samples in host blocks and appends channel 0 to `into` (when not null).
    void run(int frames, std::vector<float>* into = nullptr);

    int outputCount() const;
    int hostBlockSize() const { return hostBlock_; }
    float sampleRate() const { return rate_; }
    SampleTime clock() const;

    ks::Design& design() { return *design_; }
    KsAudioMaster& master() { return *master_; }
    /// The fake host: the messages the modules showed, the shared tables.
    EngineHostFake& host() { return *host_; }
    /// The engine container that holds the voices (the one with the note source).
    ug_container* voiceContainer() const { return voices_; }
    /// Voices that are neither idle nor suspended.
    int activeVoices() const;

private:
    void build(const std::vector<uint8_t>& designBytes);

    float rate_;
    int hostBlock_;
    std::string error_;
    std::unique_ptr<EngineHostFake> host_;
    std::unique_ptr<KsAudioMaster> master_;
    std::unique_ptr<ks::Design> design_;
    ug_container* root_ = nullptr; // owned by the design's root container's DSP object
    ug_container* voices_ = nullptr;
    bool attached_ = false;
    ug_midi_in* source_ = nullptr;
    HostOutputSink* sink_ = nullptr;
    std::vector<float> scratch_;
    std::vector<float*> scratchPointers_;
};

/// Renders the phrase through `engine` from its present time: every message at its time (the floor
/// of its exact sample time, as the MIDI file reader times it), then `tailSeconds` more after the
/// last message. Returns one vector per output.
std::vector<std::vector<float>> renderPhrase(ExampleEngine& engine, const std::vector<PhraseEvent>& phrase,
                                             double tailSeconds);

/// Peak and RMS of a signal.
struct SignalLevels
{
    double peak = 0.0;
    double rms = 0.0;
};
SignalLevels measureLevels(const std::vector<float>& samples, size_t from = 0, size_t count = SIZE_MAX);
} // namespace ks::test
