/*
 * Turns stored step and drum patterns into bars of timed MIDI messages, and keeps the editor and
 * the running DSP module in step. Loading fills pattern lengths, steps and the song list; edits
 * change the same arrays and then, through OnPatternChanged, tell the DSP link to reload.
 * RenderPattern reads these arrays to build a bar. CPattSeq holds length, song and selection
 * handling for CStepSeq2 and CDrumSeq, while CStepSeq stands apart on CUG with plain arrays.
 * Derived Serialize methods must call the base first, because its fields come first in the
 * archive.
 */
#include "document/Sequencer.h"

#include "document/DocumentVersion.h"
#include "engine/ug_base.h"

#include <algorithm>
#include <utility>

// Archives identify a class by the name given here, so renaming one stops stored objects from
// loading. The schema number stays 1 because layout differences are handled through
// GetDocumentVersion in the Serialize methods.
IMPLEMENT_SERIAL(CPattSeq, CControl, 1)
IMPLEMENT_SERIAL(CStepSeq2, CPattSeq, 1)
IMPLEMENT_SERIAL(CStepSeq, CUG, 1)
IMPLEMENT_SERIAL(CDrumSeq, CPattSeq, 1)

namespace
{
constexpr int32_t kNoteOn = 0x90;
constexpr int32_t kNoteOff = 0x80;
constexpr int32_t kControlChange = 0xB0;
constexpr int32_t kModulationController = 1;

int32_t clampData(int32_t v)
{
    return std::clamp(v, 0, 127);
}

// A negative note is a rest and stays negative; the other values are MIDI data bytes.
ks::SeqStep limited(ks::SeqStep s)
{
    // Every negative note collapses to -1, so -5 becomes -1 and 200 becomes 127. The flag and the
    // tie pass through unchanged.
    s.note = s.note < 0 ? -1 : std::min(s.note, 127);
    s.velocity = clampData(s.velocity);
    s.controller = clampData(s.controller);
    return s;
}

int32_t readInt(CArchive& ar)
{
    int32_t v = 0;
    ar >> v;
    return v;
}

/// A stored pattern: a count, then that many steps of `bytesEach` bytes, each read by readStep (step
/// index), which keeps the first 32. A count that claims more steps than the archive holds raises
/// "end of file" before anything is read. Returns the count, at most 32.
template <class ReadStep> int32_t readSteps(CArchive& ar, uint64_t bytesEach, ReadStep readStep)
{
    const int32_t n = readInt(ar);
    // Zero and negative counts go back to the caller as read, so a stored length can be negative;
    // the renderers treat that as an empty pattern.
    if (n <= 0) return n;
    // The product is taken in 64 bits so that a huge count cannot wrap round and pass the test; n
    // is known to be positive here.
    if (uint64_t(n) * bytesEach > ar.GetBytesLeft())
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    // The loop runs over all n steps, not just the kept 32, because the archive must end up
    // exactly behind this pattern for the next read to be right.
    for (int32_t i = 0; i < n; ++i)
        readStep(i);
    return std::min(n, ks::kSeqSteps);
}

/// A stored step-sequencer pattern: note, velocity, controller, flag, a tie when stored, at version
/// 14 a dropped int32; store (index, step) gets the first 32 steps with their values limited.
template <class Store> int32_t readPattern(CArchive& ar, int32_t version, bool withTie, Store store)
{
    // Must match the reads in the lambda below: four int32 make 16 bytes, and a tie or the extra
    // field of version 14 makes 20. A field added there needs its size added here.
    const uint64_t bytesEach = 16u + (withTie ? 4u : 0u) + (version == 14 ? 4u : 0u);
    return readSteps(ar, bytesEach,
                     [&](int32_t i)
                     {
                         ks::SeqStep s;
                         s.note = readInt(ar);
                         s.velocity = readInt(ar);
                         s.controller = readInt(ar);
                         s.flag = readInt(ar);
                         if (withTie) s.tie = readInt(ar) != 0;
                         // Read only to move past it; without this each later field of a version
                         // 14 document would be taken from the wrong place.
                         if (version == 14) (void)readInt(ar);
                         if (i < ks::kSeqSteps) store(i, limited(s));
                     });
}

/// A stored song: a count and the entries, of which the first 100 are kept.
template <class Store> void readSong(CArchive& ar, Store store)
{
    const uint32_t count = ks::readBoundedCount(ar, 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t entry = readInt(ar);
        // Entries past the limit are still read, to keep the archive position right. Only the
        // upper end is limited, so a negative entry, meaning no pattern, survives.
        if (i < uint32_t(ks::kSeqSongLength)) store(int32_t(i), std::min(entry, ks::kSeqPatterns - 1));
    }
}

/// Renders pattern n of `patternLength` steps (stepAt(i) gives step i) into the bar: 6 ticks a step,
/// each note's off 5 ticks after its on, tied notes held into the next step of the same note,
/// controller 1 written when it changes.
template <class StepAt>
void renderSteps(int32_t n, int32_t patternLength, StepAt stepAt, ks::MidiBar& bar) noexcept
{
    using ks::kSeqTicksPerStep;
    // No pattern selected gives a silent bar one step long, 6 ticks, whereas a selected pattern
    // without steps gives length 0 below.
    if (n < 0)
    {
        bar.length = kSeqTicksPerStep;
        return;
    }
    // A pattern number past the last pattern has no steps to render.
    const int32_t length = std::min(patternLength, ks::kSeqSteps);
    if (length <= 0)
    {
        bar.length = 0;
        return;
    }
    int32_t lastTime = 0;
    // Converts absolute ticks to the gap since the previous event, which is what the bar stores.
    // Events must therefore be written in time order; the max calls keep a gap from going
    // negative.
    auto write = [&](int32_t time, int32_t message)
    {
        bar.Append(std::max(time - lastTime, 0), message);
        lastTime = std::max(time, lastTime);
    };
    bool tiePending = false;
    ks::SeqStep pending;
    // Loaded and edited controller values are limited to 0..127, so -1 matches none of them and
    // the first step writes its controller, even when that step is a rest.
    int32_t lastController = -1;
    int32_t t = 0;
    for (int32_t i = 0; i < length; ++i, t += kSeqTicksPerStep)
    {
        const ks::SeqStep s = stepAt(i);
        if (s.controller != lastController)
        {
            write(t, ks::packShortMessage(kControlChange, kModulationController, s.controller));
            lastController = s.controller;
        }
        if (s.note >= 0)
        {
            // A held note that continues gets no second note-on. Otherwise the new note starts
            // before the old one is released at the same tick, so tied notes of different pitch
            // overlap instead of leaving a gap.
            if (!(tiePending && pending.note == s.note))
            {
                write(t, ks::packShortMessage(kNoteOn, s.note, s.velocity));
                if (tiePending) write(t, ks::packShortMessage(kNoteOff, pending.note, pending.velocity));
            }
            if (s.tie)
            {
                pending = s;
                tiePending = true;
            }
            else
            {
                // Also ends a note held from earlier steps. With note 60 on steps 0 and 1 and a
                // tie only on step 0, the on is at tick 0 and the off at 6 + 5 = 11.
                write(t + 5, ks::packShortMessage(kNoteOff, s.note, s.velocity));
                tiePending = false;
            }
        }
        else if (tiePending)
        {
            write(t, ks::packShortMessage(kNoteOff, pending.note, pending.velocity));
            tiePending = false;
        }
    }
    if (tiePending)
    {
        // A tie on the last step has no next step to end it, so its off is placed at the very end
        // of a bar made one tick longer: for 16 steps, 15 * 6 + 7 = 97 instead of 96.
        const int32_t end = (length - 1) * kSeqTicksPerStep + 7;
        write(end, ks::packShortMessage(kNoteOff, pending.note, pending.velocity));
        bar.length = end;
    }
    else
    {
        bar.length = length * kSeqTicksPerStep;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------------
// CPattSeq

CPattSeq::CPattSeq(Module_Info* info, int32_t panelKind) : CControl(info), panelKind_(panelKind)
{
    // The song starts with pattern 1 at position 0 and nothing after it. Relaxed order is used
    // throughout: each value is atomic by itself, but a group of values is not updated as one
    // unit.
    for (auto& entry : song_)
        entry.store(-1, std::memory_order_relaxed);
    song_[0].store(1, std::memory_order_relaxed);
    for (auto& length : lengths_)
        length.store(-1, std::memory_order_relaxed);
}

// Reads only, and in file order, so each version test decides whether bytes are present. The
// inherited part is read by CUG::Serialize directly, not through CControl.
void CPattSeq::Serialize(CArchive& ar)
{
    CUG::Serialize(ar);
    const int32_t v = GetDocumentVersion();
    if (v <= 17)
    {
        uint8_t dropped[16];
        ar.ReadExactly(dropped, sizeof dropped);
    }
    (void)readInt(ar);
    ar >> tempo_;
    SetSongMode(readInt(ar) != 0);
    readSong(ar,
             [this](int32_t i, int32_t entry) { song_[size_t(i)].store(entry, std::memory_order_relaxed); });
    // Older documents have no such field and keep the pattern chosen by the constructor. A
    // negative value is kept and means that no pattern is selected.
    if (v >= 25)
        currentPattern_.store(std::min(readInt(ar), ks::kSeqPatterns - 1), std::memory_order_relaxed);
    if (v >= 111000) ar >> panelRect_;
}

// Null both before a DSP object exists and when the object does not implement the link, so callers
// must test the result.
ks::StepSequencerLink* CPattSeq::dspLink() const
{
    return dynamic_cast<ks::StepSequencerLink*>(dspObject_);
}

void CPattSeq::reloadDspPattern()
{
    if (ks::StepSequencerLink* link = dspLink())
    {
        link->SetPatternChanged();
        link->SetTempo(tempo_);
    }
}

// Pulls the play state from the DSP into the editor. The step counter is in hundredths of a step,
// so 250 gives position 2.5. In song mode the selection follows playback; an unchanged position
// costs nothing, because SelectSongPosition returns at once.
void CPattSeq::Refresh()
{
    ks::StepSequencerLink* link = dspLink();
    if (!link) return;
    playPosition_ = float(link->GetStepCounter()) * 0.01f;
    if (IsSongMode()) SelectSongPosition(link->GetSongPosition());
}

namespace
{
ks::SequencerVisualFactory& sequencerVisualFactory()
{
    static ks::SequencerVisualFactory factory = nullptr;
    return factory;
}
} // namespace

// Returns the former factory so that the caller can put it back. Passing null means that
// CreatePanelControls creates nothing.
ks::SequencerVisualFactory ks::setSequencerVisualFactory(SequencerVisualFactory factory)
{
    return std::exchange(sequencerVisualFactory(), factory);
}

void CPattSeq::CreatePanelControls(void* view, void* /*map*/)
{
    if (ks::SequencerVisualFactory factory = sequencerVisualFactory(); factory && view)
        factory(*this, view, panelKind_);
}

ug_base* CPattSeq::CreateDspObject()
{
    ug_base* dsp = CUG::CreateDspObject();
    if (!dsp) return nullptr;
    // Position and pattern are settled before the reload below. When the position is already 0
    // this returns without doing anything, which is why OnPatternChanged is still called
    // explicitly.
    if (IsSongMode()) SelectSongPosition(0);
    restarted_ = true;
    // Reaches the DSP through dspObject_, not through the local pointer, so it has an effect only
    // once dspObject_ is set.
    OnPatternChanged(GetCurrentPattern());
    return dsp;
}

// Copies the length only; the derived classes call this and then copy their own steps. The target
// range includes last and is cut to existing patterns, so first = -3 starts at 0.
void CPattSeq::CopyPattern(int32_t source, int32_t first, int32_t last)
{
    if (!isPattern(source)) return;
    const int32_t length = GetPatternLength(source);
    for (int32_t p = std::max(first, 0); p <= std::min(last, ks::kSeqPatterns - 1); ++p)
        setPatternLengthField(p, length);
}

void CPattSeq::SetPatternLength(int32_t length)
{
    const int32_t current = GetCurrentPattern();
    if (current < 0) return;
    // Limited only from above: a length of 40 becomes 32, while zero or less is stored as given
    // and renders no steps.
    setPatternLengthField(current, std::min(length, ks::kSeqSteps));
    OnPatternChanged(current);
}

void CPattSeq::ClearPattern(bool /*notify*/)
{
    if (isPattern(GetCurrentPattern())) SetPatternLength(16);
}

// Selects pattern n, where a negative n means none. The former selection is taken before the store
// because OnPatternSelected is told whether either the old or the new one was negative.
void CPattSeq::SetCurrentPattern(int32_t n)
{
    const int32_t former = GetCurrentPattern();
    if (n == former) return;
    n = std::min(n, ks::kSeqPatterns - 1);
    currentPattern_.store(n, std::memory_order_relaxed);
    // In song mode a selection edits the song at the current position. When SelectSongPosition
    // makes the call, this merely writes the entry back unchanged.
    if (IsSongMode())
        SetSongEntry(songPosition_, n);
    else
        OnPatternChanged(n);
    OnPatternSelected(n < 0 || former < 0);
}

void CPattSeq::SelectSongPosition(int32_t p)
{
    if (p == songPosition_) return;
    // The position must move before SetCurrentPattern runs: in song mode that call writes the
    // pattern into the entry at songPosition_, and would otherwise overwrite the entry of the
    // position being left.
    songPosition_ = std::clamp(p, 0, ks::kSeqSongLength - 1);
    SetCurrentPattern(GetSongEntry(songPosition_));
    OnControlChanged();
}

int32_t CPattSeq::GetSongEntry(int32_t position) const
{
    // Outside the song the answer is -1, the same as for an unused entry, so callers need no
    // separate range test.
    if (position < 0 || position >= ks::kSeqSongLength) return -1;
    return song_[size_t(position)].load(std::memory_order_relaxed);
}

void CPattSeq::SetSongEntry(int32_t position, int32_t pattern)
{
    if (position < 0 || position >= ks::kSeqSongLength) return;
    song_[size_t(position)].store(std::min(pattern, ks::kSeqPatterns - 1), std::memory_order_relaxed);
}

int32_t CPattSeq::GetPatternLength(int32_t pattern) const
{
    return isPattern(pattern) ? lengths_[size_t(pattern)].load(std::memory_order_relaxed) : -1;
}

// Ignores a pattern number out of range but does not limit the length; that is left to the
// callers, and the renderers limit it again.
void CPattSeq::setPatternLengthField(int32_t pattern, int32_t length)
{
    if (isPattern(pattern)) lengths_[size_t(pattern)].store(length, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------------
// CStepSeq2

CStepSeq2::CStepSeq2(Module_Info* info) : CPattSeq(info, 0)
{
    // ClearPattern works on the current pattern, so the selection is moved through every pattern
    // to give each 16 default steps, then set to 1.
    for (int32_t p = 0; p < ks::kSeqPatterns; ++p)
    {
        currentPattern_.store(p, std::memory_order_relaxed);
        ClearPattern(false);
    }
    currentPattern_.store(1, std::memory_order_relaxed);
}

void CStepSeq2::Serialize(CArchive& ar)
{
    CPattSeq::Serialize(ar);
    const int32_t v = GetDocumentVersion();
    // Ties are stored from version 23. Steps beyond a stored count keep the defaults from the
    // constructor.
    for (int32_t p = 0; p < ks::kSeqPatterns; ++p)
    {
        const int32_t length =
            readPattern(ar, v, v >= 23, [this, p](int32_t i, const ks::SeqStep& s) { SetStep(p, i, s); });
        setPatternLengthField(p, length);
    }
}

CStepSeq2::StepCell* CStepSeq2::cell(int32_t pattern, int32_t step)
{
    if (!isPattern(pattern) || step < 0 || step >= ks::kSeqSteps) return nullptr;
    return &steps_[size_t(pattern)][size_t(step)];
}

const CStepSeq2::StepCell* CStepSeq2::cell(int32_t pattern, int32_t step) const
{
    // Shares the bounds test of the other overload; the cast is harmless because the result is
    // handed out as const.
    return const_cast<CStepSeq2*>(this)->cell(pattern, step);
}

// A position out of range gives a default step. The fields are loaded one by one, so they are not
// a single snapshot if SetStep runs at the same time.
ks::SeqStep CStepSeq2::GetStep(int32_t pattern, int32_t step) const
{
    ks::SeqStep s;
    if (const StepCell* c = cell(pattern, step))
    {
        s.note = c->note.load(std::memory_order_relaxed);
        s.velocity = c->velocity.load(std::memory_order_relaxed);
        s.flag = c->flag.load(std::memory_order_relaxed);
        s.controller = c->controller.load(std::memory_order_relaxed);
        s.tie = c->tie.load(std::memory_order_relaxed);
    }
    return s;
}

// Limits the values itself, so callers may pass raw ones. It does not tell the DSP; after an edit
// OnPatternChanged must be called, unlike CDrumSeq::SetStepWord, which does so itself.
void CStepSeq2::SetStep(int32_t pattern, int32_t step, const ks::SeqStep& value)
{
    StepCell* c = cell(pattern, step);
    if (!c) return;
    const ks::SeqStep s = limited(value);
    c->note.store(s.note, std::memory_order_relaxed);
    c->velocity.store(s.velocity, std::memory_order_relaxed);
    c->flag.store(s.flag, std::memory_order_relaxed);
    c->controller.store(s.controller, std::memory_order_relaxed);
    c->tie.store(s.tie, std::memory_order_relaxed);
}

void CStepSeq2::OnPatternSelected(bool /*negative*/)
{
    editStep_ = 0;
}

void CStepSeq2::CopyPattern(int32_t source, int32_t first, int32_t last)
{
    CPattSeq::CopyPattern(source, first, last);
    if (!isPattern(source)) return;
    for (int32_t p = std::max(first, 0); p <= std::min(last, ks::kSeqPatterns - 1); ++p)
    {
        if (p == source) continue;
        for (int32_t i = 0; i < ks::kSeqSteps; ++i)
            SetStep(p, i, GetStep(source, i));
    }
}

void CStepSeq2::OnPatternChanged(int32_t /*n*/)
{
    reloadDspPattern();
}

void CStepSeq2::SetPatternLength(int32_t length)
{
    // Keeps the edit position inside the new length, never below 0: with length 8, position 12
    // becomes 7. It is done first, so it already fits when the base call sends its change notice.
    editStep_ = std::max(std::min(editStep_, length - 1), 0);
    CPattSeq::SetPatternLength(length);
}

void CStepSeq2::ClearPattern(bool notify)
{
    CPattSeq::ClearPattern(notify);
    const int32_t current = GetCurrentPattern();
    if (isPattern(current))
        for (int32_t i = 0; i < ks::kSeqSteps; ++i)
            SetStep(current, i, ks::SeqStep{});
    if (notify) OnControlChanged();
    // The base call has already reported a change, but before the steps were reset; this second
    // notice makes the DSP load the cleared steps.
    OnPatternChanged(current);
}

void CStepSeq2::RenderPattern(int32_t n, ks::MidiBar& bar) noexcept
{
    renderSteps(
        n, GetPatternLength(n), [this, n](int32_t i) { return GetStep(n, i); }, bar);
}

// ---------------------------------------------------------------------------------------------------
// CDrumSeq

namespace
{
// Bit r of a step word stands for row r of the drum table, the same mapping RenderPattern tests
// with 1 << row.
constexpr int32_t kKick = 1 << 1;
constexpr int32_t kSnare = 1 << 2;
constexpr int32_t kOpenHiHat = 1 << 12;
} // namespace

CDrumSeq::CDrumSeq(Module_Info* info) : CPattSeq(info, 1)
{
    for (int32_t row = 0; row < ks::kDrumRows; ++row)
        drumNotes_[size_t(row)] = ks::kDrumTable[row].note;
    for (int32_t p = ks::kSeqPatterns - 1; p >= 0; --p)
    {
        setPatternLengthField(p, 16);
        for (int32_t i = 0; i < ks::kSeqSteps; ++i)
        {
            int32_t w = 0;
            // Each pattern starts with a kick every fourth step, a snare on steps 4 and 12 and an
            // open hi-hat halfway between the kicks. Steps 16 to 31 stay empty and lie beyond the
            // initial length of 16.
            if (i == 0 || i == 8) w = kKick;
            if (i == 4 || i == 12) w = kKick | kSnare;
            if (i == 2 || i == 6 || i == 10 || i == 14) w = kOpenHiHat;
            word(p, i)->store(w, std::memory_order_relaxed);
        }
    }
    currentPattern_.store(1, std::memory_order_relaxed);
}

void CDrumSeq::Serialize(CArchive& ar)
{
    CPattSeq::Serialize(ar);
    for (int32_t p = 0; p < ks::kSeqPatterns; ++p)
    {
        const int32_t length = readSteps(ar, 4,
                                         [&](int32_t i)
                                         {
                                             const int32_t w = readInt(ar);
                                             if (i < ks::kSeqSteps)
                                                 word(p, i)->store(w, std::memory_order_relaxed);
                                         });
        // Here a negative stored count becomes 0, whereas CStepSeq2 keeps it.
        setPatternLengthField(p, std::max(length, 0));
    }
}

std::atomic<int32_t>* CDrumSeq::word(int32_t pattern, int32_t step)
{
    if (!isPattern(pattern) || step < 0 || step >= ks::kSeqSteps) return nullptr;
    return &patterns_[size_t(pattern)][size_t(step)];
}

int32_t CDrumSeq::GetStepWord(int32_t pattern, int32_t step) const
{
    const std::atomic<int32_t>* w = const_cast<CDrumSeq*>(this)->word(pattern, step);
    return w ? w->load(std::memory_order_relaxed) : 0;
}

void CDrumSeq::SetStepWord(int32_t pattern, int32_t step, int32_t value)
{
    std::atomic<int32_t>* w = word(pattern, step);
    if (!w) return;
    w->store(value, std::memory_order_relaxed);
    // Called for whichever pattern was edited, current or not, since OnPatternChanged ignores its
    // number and has the DSP reload.
    OnPatternChanged(pattern);
}

int16_t CDrumSeq::GetDrumNote(int32_t row) const
{
    return row >= 0 && row < ks::kDrumRows ? drumNotes_[size_t(row)] : int16_t(0);
}

void CDrumSeq::RenderPattern(int32_t n, ks::MidiBar& bar) noexcept
{
    using ks::kSeqTicksPerStep;
    const int32_t length = isPattern(n) ? std::clamp(GetPatternLength(n), 0, ks::kSeqSteps) : 0;
    // An empty or unselected pattern still fills one step, 6 ticks, so the bar length is never 0
    // here.
    bar.length = length > 0 ? length * kSeqTicksPerStep : kSeqTicksPerStep;
    int32_t lastTime = 0;
    for (int32_t s = 0; s < length; ++s)
    {
        const int32_t w = GetStepWord(n, s);
        // The accent bit belongs to the step as a whole and raises every drum sounding on it.
        const int32_t velocity = (w & ks::kDrumAccentBit) ? ks::kDrumAccentVelocity : ks::kDrumVelocity;
        // All note-ons of a step come before its note-offs, which keeps events in time order. Ons
        // fall on tick s * 6 and offs one tick later: with hits on steps 0 and 2 only, the second
        // on comes 12 - 1 = 11 ticks after the last off.
        for (int32_t status : {kNoteOn, kNoteOff})
        {
            const int32_t time = s * kSeqTicksPerStep + (status == kNoteOff ? 1 : 0);
            // Rows start at 1, so bit 0 of the word selects no drum.
            for (int32_t row = 1; row < ks::kDrumRows; ++row)
            {
                if (!(w & (1 << row))) continue;
                bar.Append(time - lastTime, ks::packShortMessage(status, drumNotes_[size_t(row)], velocity));
                lastTime = time;
            }
        }
    }
}

void CDrumSeq::CopyPattern(int32_t source, int32_t first, int32_t last)
{
    CPattSeq::CopyPattern(source, first, last);
    if (!isPattern(source)) return;
    for (int32_t p = std::max(first, 0); p <= std::min(last, ks::kSeqPatterns - 1); ++p)
        for (int32_t i = 0; i < ks::kSeqSteps; ++i)
            word(p, i)->store(GetStepWord(source, i), std::memory_order_relaxed);
}

void CDrumSeq::ClearPattern(bool notify)
{
    CPattSeq::ClearPattern(notify);
    const int32_t current = GetCurrentPattern();
    if (!isPattern(current)) return;
    for (int32_t i = 0; i < ks::kSeqSteps; ++i)
        word(current, i)->store(0, std::memory_order_relaxed);
    // Needed although the base call already reported a change, because the words were cleared only
    // after that.
    OnPatternChanged(current);
}

void CDrumSeq::OnPatternChanged(int32_t /*n*/)
{
    reloadDspPattern();
}

// In song mode SetCurrentPattern does not call OnPatternChanged itself, so this is what makes the
// DSP load the newly selected pattern.
void CDrumSeq::OnPatternSelected(bool /*negative*/)
{
    SetModified();
    OnPatternChanged(GetCurrentPattern());
}

// ---------------------------------------------------------------------------------------------------
// CStepSeq

CStepSeq::CStepSeq()
{
    init();
}

CStepSeq::CStepSeq(Module_Info* info) : CUG(info)
{
    init();
}

// Shared by both constructors: only pattern 0 has a length, 8 steps, and the song is empty.
void CStepSeq::init()
{
    lengths_.fill(0);
    lengths_[0] = 8;
    song_.fill(-1);
}

void CStepSeq::Serialize(CArchive& ar)
{
    CUG::Serialize(ar);
    const int32_t v = GetDocumentVersion();
    ar >> storedRect_;
    const int32_t count = readInt(ar);
    ar >> tempo_;
    for (int32_t p = 0; p < count; ++p)
    {
        auto keep = [this, p](int32_t i, const ks::SeqStep& s)
        {
            // Patterns beyond the last one are read and dropped, because the song mode and the
            // song follow them in the archive.
            if (p < ks::kSeqPatterns) steps_[size_t(p)][size_t(i)] = s;
        };
        const int32_t length = readPattern(ar, v, false, keep);
        if (p < ks::kSeqPatterns) lengths_[size_t(p)] = length;
    }
    songMode_ = readInt(ar) != 0;
    readSong(ar, [this](int32_t i, int32_t entry) { song_[size_t(i)] = entry; });
}

int32_t CStepSeq::GetPatternLength(int32_t pattern) const
{
    return pattern >= 0 && pattern < ks::kSeqPatterns ? lengths_[size_t(pattern)] : -1;
}

ks::SeqStep CStepSeq::GetStep(int32_t pattern, int32_t step) const
{
    if (pattern < 0 || pattern >= ks::kSeqPatterns || step < 0 || step >= ks::kSeqSteps) return {};
    return steps_[size_t(pattern)][size_t(step)];
}

int32_t CStepSeq::GetSongEntry(int32_t position) const
{
    return position >= 0 && position < ks::kSeqSongLength ? song_[size_t(position)] : -1;
}

// Uses the same renderer as CStepSeq2. Patterns are loaded here without ties, so notes are held
// over only if a default step carries one.
void CStepSeq::RenderPattern(int32_t n, ks::MidiBar& bar) noexcept
{
    renderSteps(
        n, GetPatternLength(n), [this, n](int32_t i) { return GetStep(n, i); }, bar);
}

ug_base* CStepSeq::CreateDspObject()
{
    ug_base* dsp = CUG::CreateDspObject();
    // The cast of a null pointer gives null, so a failed creation skips the block and null is
    // returned. The link is taken from the new object itself, not from dspObject_ as in CPattSeq.
    if (auto* link = dynamic_cast<ks::StepSequencerLink*>(dsp))
    {
        link->SetTempo(tempo_);
        link->SetPatternChanged();
    }
    return dsp;
}
