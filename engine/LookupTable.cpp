/*
 * Keeps the shared lookup tables by name and builds the windowed-sinc interpolation table. The
 * typed getters go through one search, which finds or creates the table and clears its initialised
 * mark when the sample rate differs; the asking code then sizes, fills and marks it. For the sinc
 * table the getter does that filling itself. Nothing here locks, so calls on one list must not
 * overlap.
 */
#include "engine/LookupTable.h"

#include "engine/Helpers.h"

#include <bit>
#include <cmath>
#include <numbers>

void ULookup::SetSize(int32_t n)
{
    // Negative sizes count as 0. The new array is allocated before the old one is dropped, and
    // pointers taken from GetBlock earlier are stale afterwards.
    n = n > 0 ? n : 0;
    entries_.reset(n > 0 ? new float[size_t(n)]() : nullptr);
    size_ = n;
}

void ULookup::SetValue(int32_t index, float value)
{
    if (index < 0 || index >= size_) return;
    entries_[size_t(index)] = std::fabs(value) < 1e-20f ? 0.0f : value;
}

void ULookup_Integer::SetSize(int32_t n)
{
    n = n > 0 ? n : 0;
    entries_.reset(n > 0 ? new int32_t[size_t(n)]() : nullptr);
    size_ = n;
}

namespace ks
{
void fillSincInterpolationTable(ULookup& table)
{
    constexpr int kPhases = 32;
    constexpr int kTaps = 8;
    constexpr double pi = std::numbers::pi;
    table.SetSize(kSincInterpolationTableSize);
    for (int p = 0; p < kPhases; ++p)
    {
        for (int j = 0; j < kTaps; ++j)
        {
            // Distance of tap j from the read position, 3 + 31/32 at most and -4 at least. Phase
            // 16, tap 3 gives x = 0.5: window 0.962 times sinc 0.637 is about 0.612. At x = 0 the
            // formula would divide by zero, so v keeps the limit 1.
            const double x = double(p) / kPhases + 3.0 - j;
            double v = 1.0;
            if (x != 0.0)
            {
                const double w = std::cos(pi * x / 8.0);
                v = w * w * std::sin(pi * x) / (pi * x);
            }
            table.SetValue(kTaps * p + j, float(v));
        }
    }
    // Group 32 is phase 0 one sample later, so an interpolator at phase 31 can step over the end.
    table.SetValue(256, 0.0f);
    for (int j = 0; j < kTaps; ++j)
        table.SetValue(257 + j, table.GetValue(j));

    // Unity gain at every phase.
    for (int g = 0; g <= kPhases; ++g)
    {
        float sum = 0.0f;
        for (int j = 0; j < kTaps; ++j)
            sum += table.GetValue(kTaps * g + j);
        for (int j = 0; j < kTaps; ++j)
        {
            float v = table.GetValue(kTaps * g + j) / sum;
            if (IsTinyFloat(std::bit_cast<uint32_t>(v))) v = 0.0f;
            table.SetValue(kTaps * g + j, v);
        }
    }
    table.SetInitialised(true);
}

LookupTable* SharedLookupTables::GetLookupTable(const CString& name, int32_t sampleRate, bool integer)
{
    for (auto& e : entries_)
    {
        if (e.name != name) continue;
        if (e.sampleRate != sampleRate)
        {
            // Only the mark drops; the size and the old values stay until the caller rebuilds
            // them.
            e.table->SetInitialised(false);
            e.sampleRate = sampleRate;
        }
        return e.table.get();
    }
    lookup_table_entry e;
    if (integer)
        e.table = std::make_unique<ULookup_Integer>();
    else
        e.table = std::make_unique<ULookup>();
    e.sampleRate = sampleRate;
    e.name = name;
    entries_.push_back(std::move(e));
    // Growing the vector moves the entries but not the heap tables they own, so pointers handed
    // out earlier stay valid.
    return entries_.back().table.get();
}

ULookup* SharedLookupTables::GetFloatTable(const CString& name, int32_t sampleRate)
{
    return dynamic_cast<ULookup*>(GetLookupTable(name, sampleRate, false));
}

ULookup_Integer* SharedLookupTables::GetIntegerTable(const CString& name, int32_t sampleRate)
{
    return dynamic_cast<ULookup_Integer*>(GetLookupTable(name, sampleRate, true));
}

ULookup* SharedLookupTables::GetSincInterpolationTable()
{
    ULookup* table = GetFloatTable(CString(kSincInterpolationTableName), -1);
    if (table && !table->IsInitialised()) fillSincInterpolationTable(*table);
    return table;
}
} // namespace ks
