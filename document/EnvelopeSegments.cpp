#include "document/EnvelopeSegments.h"

#include <algorithm>
#include <cmath>

namespace ks
{
namespace
{
constexpr float kShortestSegment = 0.0001f; // seconds
constexpr size_t kMostRecords = 32767;      // segment numbers are 16-bit on the DSP side
constexpr size_t kVersionsKept = 2;
} // namespace

EnvelopeSegmentTable MakeSegmentRecords(const std::vector<env_seg>& points, int sustainIndex)
{
    EnvelopeSegmentTable table;
    table.reserve(points.size() + 1);
    float previousLevel = 0.0f;
    float previousTime = 0.0f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const env_seg& p = points[i];
        float dt = std::fabs(p.time - previousTime);
        if (dt <= kShortestSegment) dt = kShortestSegment;
        EnvelopeSegmentRecord r;
        r.level = p.level;
        r.rate = std::fabs((p.level - previousLevel) / dt);
        r.kind = int(i) == sustainIndex ? EnvelopeSegmentRecord::kSustain : EnvelopeSegmentRecord::kPlain;
        if (i + 1 == points.size()) r.kind = EnvelopeSegmentRecord::kLast;
        table.push_back(r);
        previousLevel = p.level;
        previousTime = p.time;
    }
    table.push_back({0.0f, 10.0f, EnvelopeSegmentRecord::kLast});
    return table;
}

EnvelopeSegmentArrays::~EnvelopeSegmentArrays() = default;

bool EnvelopeSegmentArrays::Append(EnvelopeSegmentTable records)
{
    bool ended = false;
    for (const EnvelopeSegmentRecord& r : records)
        ended = ended || r.kind == EnvelopeSegmentRecord::kLast;
    if (!ended || records.size() > kMostRecords) return false;

    // A version stops being the newest only when a later one is published (below, sequentially
    // consistent). An audio thread that read the pointer to an older version counted itself in
    // `taking_` first, so while `taking_` reads 0 every version older than the newest is held only
    // through its use count.
    if (taking_.load() == 0)
    {
        const auto older =
            versions_.begin() +
            std::ptrdiff_t(versions_.size() > kVersionsKept ? versions_.size() - kVersionsKept : 0);
        const auto unused = [](const std::unique_ptr<ug_env_seg_pointer>& v)
        { return v->useCount.load() == 0; };
        versions_.erase(std::remove_if(versions_.begin(), older, unused), older);
    }
    auto version = std::make_unique<ug_env_seg_pointer>();
    version->records = std::move(records);
    versions_.push_back(std::move(version));
    newest_.store(versions_.back().get());
    return true;
}

ug_env_seg_pointer* EnvelopeSegmentArrays::TakeNewest()
{
    taking_.fetch_add(1);
    ug_env_seg_pointer* version = newest_.load();
    if (version) version->useCount.fetch_add(1);
    taking_.fetch_sub(1);
    return version;
}

void EnvelopeSegmentArrays::Release(ug_env_seg_pointer* version)
{
    if (version) version->useCount.fetch_sub(1);
}
} // namespace ks
