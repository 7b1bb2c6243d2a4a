#pragma once
// The segment tables of a drawn envelope ("Multistage Env") and their hand-over from the panel to
// the DSP module.
//
// The envelope's panel object keeps the drawn points (time, level, one optional sustain point) and,
// after every change of the drawing, builds a segment table (MakeSegmentRecords) and appends it as
// a new version to its EnvelopeSegmentArrays. The DSP module and each of its voice clones take the
// newest version when they open and again when the panel notifies them (code 7).
//
// Thread rules of EnvelopeSegmentArrays:
// - GUI side (the only side that changes the list): Append, VersionCount. A version is complete
//   before it is published, and is never changed afterwards.
// - Audio side: TakeNewest and Release, lock-free and without allocation. The newest version is
//   taken through one published pointer; use counts are atomic.
// - The GUI side frees a version only when it is not among the two newest, its use count is 0 and no
//   audio thread is in the middle of taking a version, so a version a module holds or is taking is
//   never freed; nothing is freed on the audio thread.
// - The arrays outlive every DSP module that took a version from them (the graph is torn down before
//   the document).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ks
{
/// One drawn point of the envelope: level (-1..1, 1.0 = 10 V) and time in seconds from the start.
struct env_seg
{
    float level = 0.0f;
    float time = 0.0f;
};

/// One record of a segment table (the segment ending at one drawn point).
struct EnvelopeSegmentRecord
{
    enum Kind : int32_t
    {
        kPlain = 0,
        kSustain = 1,
        kLast = 2,
    };

    float level = 0.0f; // the point's level, the segment's target
    float rate = 0.0f;  // level units per second
    int32_t kind = kPlain;
};

using EnvelopeSegmentTable = std::vector<EnvelopeSegmentRecord>;

/// The table of `points` (in time order) with the point at `sustainIndex` as the sustain point (-1:
/// none): one record per point, rate = |level - previous level| / max(|time - previous time|,
/// 0.0001) with the first point measured from level 0 at time 0, kind 1 for the sustain point and 2
/// for the last point (also when it is the sustain point); then the terminator {0.0, 10.0, 2}.
EnvelopeSegmentTable MakeSegmentRecords(const std::vector<env_seg>& points, int sustainIndex);

/// `ug_env_seg_pointer`: one version of the table and the number of DSP modules holding it.
struct ug_env_seg_pointer
{
    std::atomic<int32_t> useCount{0};
    EnvelopeSegmentTable records;
};

/// The versions of one envelope's segment table (see the thread rules above).
class EnvelopeSegmentArrays
{
public:
    EnvelopeSegmentArrays() = default;
    ~EnvelopeSegmentArrays();
    EnvelopeSegmentArrays(const EnvelopeSegmentArrays&) = delete;
    EnvelopeSegmentArrays& operator=(const EnvelopeSegmentArrays&) = delete;

    /// GUI side: frees the versions that may go, then appends `records` as the newest version with
    /// use count 0. A table without a record of kind 2, or with more than 32,767 records, is refused
    /// (false) and changes nothing.
    bool Append(EnvelopeSegmentTable records);
    /// GUI side: the versions kept.
    size_t VersionCount() const { return versions_.size(); }

    /// Audio side: the newest version with its use count raised, or null while there is none.
    ug_env_seg_pointer* TakeNewest();
    /// Audio side: lowers the use count of a version taken before (null is ignored).
    static void Release(ug_env_seg_pointer* version);

private:
    std::vector<std::unique_ptr<ug_env_seg_pointer>> versions_; // GUI side only; oldest first
    std::atomic<ug_env_seg_pointer*> newest_{nullptr};
    std::atomic<int32_t> taking_{0}; // audio threads between reading newest_ and counting it
};

/// What the document object of a drawn envelope offers its DSP module (found through the module's
/// document object while the module opens).
class EnvelopeSegmentSource
{
public:
    virtual EnvelopeSegmentArrays& SegmentArrays() = 0;

protected:
    ~EnvelopeSegmentSource() = default;
};
} // namespace ks
