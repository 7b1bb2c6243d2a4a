#pragma once
// Pattern sequencer documents: the patterns, song and tempo of the "Step Sequencer" (CStepSeq2) and
// the "Drum Sequencer" (CDrumSeq), both on the pattern-sequencer base CPattSeq, and the step
// sequencer of old designs (CStepSeq), whose patterns play as a CStepSeq2's do.
//
// 32 patterns of up to 32 steps, a song of 100 pattern numbers (-1 ends it) and a tempo in beats per
// minute. Records that store more than the arrays hold are read whole and the excess dropped; note,
// velocity and controller values are limited to 0..127 (a negative note is a rest).
//
// Threads: edits run on the GUI side. The step-sequencer module reads the current pattern, the song
// mode, the song, the pattern lengths and the steps (or drum step words), and calls RenderPattern, on
// the audio thread;
// those fields are relaxed atomics (a render may see a pattern half edited, never a torn value), and
// RenderPattern allocates nothing and does not throw.
//
// CPattSeq is a panel control (CControl) with a record of its own: it reads the module record and its
// sequencer fields itself and keeps its panel rectangle where that record stores it.

#include "document/CControl.h"
#include "document/SequencerMidiBar.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ks
{
/// What a sequencer document needs of its DSP module; the step-sequencer module implements it.
class StepSequencerLink
{
public:
    /// Makes the module render the current pattern again (an atomic flag; called on the GUI side).
    virtual void SetPatternChanged() = 0;
    /// Beats per minute (the module limits it).
    virtual void SetTempo(float bpm) = 0;
    virtual int32_t GetStepCounter() const = 0;
    virtual int32_t GetSongPosition() const = 0;

protected:
    ~StepSequencerLink() = default;
};

/// What the step-sequencer module reads of its document on the audio thread: the pattern to play,
/// the song, and a pattern rendered as MIDI events (RenderPattern allocates nothing and does not
/// throw).
class PatternSource
{
public:
    virtual int32_t GetCurrentPattern() const = 0;
    virtual bool IsSongMode() const = 0;
    /// The pattern number at a song position; -1 ends the song (and answers positions outside it).
    virtual int32_t GetSongEntry(int32_t position) const = 0;
    /// Appends pattern n's events to the bar and sets its length.
    virtual void RenderPattern(int32_t n, MidiBar& bar) noexcept = 0;

protected:
    ~PatternSource() = default;
};

inline constexpr int32_t kSeqPatterns = 32;
inline constexpr int32_t kSeqSteps = 32;
inline constexpr int32_t kSeqSongLength = 100;
inline constexpr int32_t kSeqTicksPerStep = 6;

/// One step's values (a copy; the document keeps them as atomics).
struct SeqStep
{
    int32_t note = 48; // negative: a rest
    int32_t velocity = 100;
    int32_t flag = 1;       // carried only
    int32_t controller = 0; // value of MIDI controller 1
    bool tie = false;
};
} // namespace ks

class CPattSeq : public CControl, public ks::PatternSource
{
    DECLARE_SERIAL(CPattSeq)

public:
    explicit CPattSeq(Module_Info* info = nullptr, int32_t panelKind = 0);

    /// The CUG record; before version 18 16 dropped bytes; a dropped int32; the tempo; the song mode;
    /// the song (count, entries); from 25 the current pattern; from 111000 the panel rectangle.
    void Serialize(CArchive& ar) override;

    /// "refr": shows the module's step counter x 0.01 as the play position and follows its song
    /// position in song mode.
    void Refresh() override;
    /// The sequencer's panel visual, made by the panel layer's factory (setSequencerVisualFactory)
    /// under `view`; nothing without one.
    void CreatePanelControls(void* view, void* map) override;
    /// The CUG steps; with a DSP module the song restarts at position 0 in song mode, the restarted
    /// flag is set and the current pattern is sent (OnPatternChanged).
    ug_base* CreateDspObject() override;

    // Pattern operations.
    virtual void OnPatternSelected(bool /*negative*/) {}
    virtual void CopyPattern(int32_t source, int32_t first, int32_t last);
    virtual void OnPatternChanged(int32_t /*n*/) {}
    /// Appends pattern n's events to the bar and sets its length (audio thread).
    void RenderPattern(int32_t /*n*/, ks::MidiBar& /*bar*/) noexcept override {}
    virtual void EmptyHook62() {}
    virtual void EmptyHook63() {}
    /// With a current pattern, its length becomes `length` (limited to 32) and it is sent again.
    virtual void SetPatternLength(int32_t length);
    /// With a current pattern 0..31, its length becomes 16.
    virtual void ClearPattern(bool notify);
    /// The panel control's change operation (empty).
    virtual void OnControlChanged() {}

    /// Selects pattern n (at most 31): in song mode it goes into the song at the song position.
    void SetCurrentPattern(int32_t n);
    /// Selects song position p (0..99) and its pattern.
    void SelectSongPosition(int32_t p);

    // Read by the audio thread.
    int32_t GetCurrentPattern() const override { return currentPattern_.load(std::memory_order_relaxed); }
    bool IsSongMode() const override { return songMode_.load(std::memory_order_relaxed); }
    int32_t GetSongEntry(int32_t position) const override;
    /// -1 for a pattern that was never given a length (and for a number out of range).
    int32_t GetPatternLength(int32_t pattern) const;

    float GetTempo() const { return tempo_; }
    void SetTempo(float bpm) { tempo_ = bpm; }
    void SetSongMode(bool on) { songMode_.store(on, std::memory_order_relaxed); }
    void SetSongEntry(int32_t position, int32_t pattern);
    int32_t GetSongPosition() const { return songPosition_; }
    int32_t GetPanelKind() const { return panelKind_; }
    bool IsRestarted() const { return restarted_; }
    float GetPlayPosition() const { return playPosition_; }

protected:
    ks::StepSequencerLink* dspLink() const;
    /// Has the DSP module render its pattern again at the current tempo (nothing without one).
    void reloadDspPattern();
    static bool isPattern(int32_t n) { return n >= 0 && n < ks::kSeqPatterns; }
    void setPatternLengthField(int32_t pattern, int32_t length);

    float tempo_ = 120.0f;
    int32_t songPosition_ = 0;
    std::atomic<bool> songMode_{false};
    std::array<std::atomic<int32_t>, ks::kSeqSongLength> song_;
    std::array<std::atomic<int32_t>, ks::kSeqPatterns> lengths_;
    std::atomic<int32_t> currentPattern_{0};
    int32_t panelKind_ = 0;
    bool restarted_ = false;
    float playPosition_ = 0.0f;
};

class CStepSeq2 : public CPattSeq
{
    DECLARE_SERIAL(CStepSeq2)

public:
    /// All 32 patterns cleared (16 default steps each), pattern 1 current.
    explicit CStepSeq2(Module_Info* info = nullptr);

    /// The CPattSeq record, then per pattern a length n and n steps: note, velocity, controller,
    /// flag, from version 23 a tie, at version 14 a dropped int32. Steps past 32 are read and dropped.
    void Serialize(CArchive& ar) override;

    void OnPatternSelected(bool negative) override;
    void CopyPattern(int32_t source, int32_t first, int32_t last) override;
    void OnPatternChanged(int32_t n) override;
    void RenderPattern(int32_t n, ks::MidiBar& bar) noexcept override;
    void SetPatternLength(int32_t length) override;
    void ClearPattern(bool notify) override;

    ks::SeqStep GetStep(int32_t pattern, int32_t step) const;
    /// Stores the step with its values limited (note at most 127, velocity and controller 0..127).
    void SetStep(int32_t pattern, int32_t step, const ks::SeqStep& value);
    int32_t GetEditStep() const { return editStep_; }
    void SetEditStep(int32_t step) { editStep_ = step; }

private:
    struct StepCell
    {
        std::atomic<int32_t> note{48};
        std::atomic<int32_t> velocity{100};
        std::atomic<int32_t> flag{1};
        std::atomic<int32_t> controller{0};
        std::atomic<bool> tie{false};
    };
    StepCell* cell(int32_t pattern, int32_t step);
    const StepCell* cell(int32_t pattern, int32_t step) const;

    std::array<std::array<StepCell, ks::kSeqSteps>, ks::kSeqPatterns> steps_;
    int32_t editStep_ = 0;
};

namespace ks
{
/// One row of the drum sequencer: its General MIDI note, name and two-letter tag. Row 0 is the accent.
struct DrumRow
{
    int16_t note;
    const char16_t* name;
    const char16_t* tag;
};

inline constexpr int32_t kDrumRows = 17;

inline constexpr DrumRow kDrumTable[kDrumRows] = {
    {0, u"Accent", u"AC"},    {35, u"Kick", u"BD"},       {38, u"Elec Snare", u"SD"},
    {45, u"Low tom", u"LT"},  {47, u"Mid tom", u"MT"},    {50, u"Hi tom", u"HT"},
    {37, u"Rim shot", u"RS"}, {39, u"Clap", u"CP"},       {56, u"Cow Bell", u"CB"},
    {49, u"Crash", u"CR"},    {51, u"Ride", u"RD"},       {42, u"Closed HH", u"CH"},
    {46, u"Open HH", u"OH"},  {62, u"High Conga", u"HC"}, {64, u"Low Conga", u"LC"},
    {54, u"Tamb", u"TB"},     {75, u"Claves", u"CL"},
};

/// Step-word bits: bit 0 the accent, bit k (1..16) drum row k. Higher bits are ignored.
inline constexpr int32_t kDrumAccentBit = 0x1;
inline constexpr int32_t kDrumVelocity = 90;
inline constexpr int32_t kDrumAccentVelocity = 110;

/// The panel layer's maker of a sequencer's panel visual under `view` (a visual object), given the
/// sequencer and its panel kind. GUI side.
using SequencerVisualFactory = void (*)(CPattSeq& sequencer, void* view, int32_t panelKind);
/// Installs the factory (null removes it); the previous one is returned.
SequencerVisualFactory setSequencerVisualFactory(SequencerVisualFactory factory);
} // namespace ks

/// The "Drum Sequencer" document: 32 patterns of up to 32 step words over the 16 drum rows and the
/// accent row. A new one has every pattern 16 steps long with a kick on steps 0, 4, 8 and 12, a snare
/// on 4 and 12 and the open hi-hat on 2, 6, 10 and 14, and pattern 1 current. Every change ends by
/// having the DSP module render the current pattern again (OnPatternChanged).
class CDrumSeq : public CPattSeq
{
    DECLARE_SERIAL(CDrumSeq)

public:
    explicit CDrumSeq(Module_Info* info = nullptr);

    /// The CPattSeq record, then per pattern a step count and that many step words. Of a count above
    /// 32 all words are read and the first 32 kept; a negative count gives length 0; a count beyond
    /// the record refuses the design ("end of file") before any word of it is read.
    void Serialize(CArchive& ar) override;

    /// A bar of 6 clocks a step (6 for an empty or negative pattern): per step, in row order, a
    /// note-on of each row whose bit is set at clock 6s (velocity 110 with the accent bit, else 90),
    /// then the matching note-offs at 6s + 1.
    void RenderPattern(int32_t n, ks::MidiBar& bar) noexcept override;
    /// The lengths as CPattSeq copies them, and pattern source's 32 step words into first..last.
    void CopyPattern(int32_t source, int32_t first, int32_t last) override;
    /// For a current pattern 0..31: length 16 and all its step words 0.
    void ClearPattern(bool notify) override;
    void OnPatternChanged(int32_t n) override;
    /// The module is marked modified and the current pattern sent.
    void OnPatternSelected(bool negative) override;

    /// 0 outside the patterns.
    int32_t GetStepWord(int32_t pattern, int32_t step) const;
    /// Stores the word of a step of a pattern (ignored outside them), then sends the pattern.
    void SetStepWord(int32_t pattern, int32_t step, int32_t word);
    /// The note of drum row 0..16 (0 outside).
    int16_t GetDrumNote(int32_t row) const;

private:
    std::atomic<int32_t>* word(int32_t pattern, int32_t step);

    std::array<std::array<std::atomic<int32_t>, ks::kSeqSteps>, ks::kSeqPatterns> patterns_{};
    std::array<int16_t, ks::kDrumRows> drumNotes_{};
};

/// The step sequencer of old designs: its data is read and kept, and a step-sequencer module made
/// from its description plays it as a CStepSeq2's (the same rendering, no ties), at its tempo. Its
/// code reads nothing of its description's pins, so it takes part under any description. Nothing
/// edits it after the load: the audio thread reads its fields as they were read.
class CStepSeq : public CUG, public ks::PatternSource
{
    DECLARE_SERIAL(CStepSeq)

public:
    CStepSeq();
    explicit CStepSeq(Module_Info* info);

    /// The CUG record, the rectangle, a pattern count, the tempo, the patterns (length and steps of
    /// note, velocity, controller, flag; at version 14 a dropped int32 each), the song mode and the
    /// song. Patterns past 32, steps past 32 and song entries past 100 are read and dropped.
    void Serialize(CArchive& ar) override;
    /// The CUG steps; a step-sequencer module made takes the tempo and renders the current pattern.
    ug_base* CreateDspObject() override;
    bool TakesAnyDescription() const override { return true; }

    const CRect& GetStoredRect() const { return storedRect_; }
    float GetTempo() const { return tempo_; }
    int32_t GetPatternLength(int32_t pattern) const;
    ks::SeqStep GetStep(int32_t pattern, int32_t step) const;

    // PatternSource (audio thread).
    int32_t GetSongEntry(int32_t position) const override;
    bool IsSongMode() const override { return songMode_; }
    int32_t GetCurrentPattern() const override { return currentPattern_; }
    void RenderPattern(int32_t n, ks::MidiBar& bar) noexcept override;

private:
    void init();

    CRect storedRect_{10, 10, 100, 100};
    float tempo_ = 120.0f;
    std::array<int32_t, ks::kSeqPatterns> lengths_{};
    std::array<std::array<ks::SeqStep, ks::kSeqSteps>, ks::kSeqPatterns> steps_{};
    std::array<int32_t, ks::kSeqSongLength> song_{};
    bool songMode_ = false;
    int32_t currentPattern_ = 0;
};
