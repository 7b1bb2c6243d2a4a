#pragma once
// Lookup tables that all modules of one plug-in instance share by name: wave tables, curves, the
// sinc interpolation table.
//
// A table is created empty and not initialised; the first module that finds it so fills it and
// marks it initialised, later modules only read it. A table asked for at another sample rate is
// marked not initialised again so the asking module rebuilds it (rate -1: independent of the rate).
// Tables are built on the DSP thread while a module opens (or first needs them) and then only read;
// the list that owns them (`ks::SharedLookupTables`) lives in the application and is not locked.

#include "platform/afx/CString.h"

#include <cstdint>
#include <memory>
#include <vector>

class LookupTable
{
public:
    virtual ~LookupTable() = default;
    int32_t GetSize() const { return size_; }
    bool IsInitialised() const { return initialised_; }
    void SetInitialised(bool on = true) { initialised_ = on; }

protected:
    int32_t size_ = 0;
    bool initialised_ = false;
};

/// A table of floats. Values whose magnitude is below 1e-20 are stored as 0 (no denormals).
class ULookup : public LookupTable
{
public:
    /// Drops the entries and allocates `n` zeroed ones.
    void SetSize(int32_t n);
    /// Indexes outside the table are ignored (and read as 0).
    void SetValue(int32_t index, float value);
    float GetValue(int32_t index) const
    {
        return index >= 0 && index < size_ ? entries_[size_t(index)] : 0.0f;
    }
    /// The entries, for process loops (null while the size is 0).
    float* GetBlock() { return entries_.get(); }
    const float* GetBlock() const { return entries_.get(); }

private:
    std::unique_ptr<float[]> entries_;
};

/// A table of int32 values.
class ULookup_Integer : public LookupTable
{
public:
    void SetSize(int32_t n);
    void SetValue(int32_t index, int32_t value)
    {
        if (index >= 0 && index < size_) entries_[size_t(index)] = value;
    }
    int32_t GetValue(int32_t index) const
    {
        return index >= 0 && index < size_ ? entries_[size_t(index)] : 0;
    }
    int32_t* GetBlock() { return entries_.get(); }
    const int32_t* GetBlock() const { return entries_.get(); }

private:
    std::unique_ptr<int32_t[]> entries_;
};

/// A float table of the oscillator modules, with a further value they keep (-1 at construction).
class Uwavetable : public ULookup
{
public:
    int32_t extra = -1;
};

namespace ks
{
/// The entries of a curve table over 0..1: 512 steps, and two more so that the read at exactly 1.0
/// has a right neighbour.
inline constexpr int32_t kCurveTableSize = 514;

/// Reads the curve `table` (kCurveTableSize entries) at x with linear interpolation between
/// entries: y = x * 512, t[floor y] + fraction * (t[floor y + 1] - t[floor y]). An x that is not
/// above 0 (NaN included) reads entry 0. No clamp at the top: the caller keeps x at most 1.
inline float ReadCurve(const float* table, float x)
{
    const float y = x > 0.0f ? x * 512.0f : 0.0f;
    const int k = int(y);
    return table[k] + (y - float(k)) * (table[k + 1] - table[k]);
}

/// The most entries a shared table may have (64 MiB of floats); larger requests get no table.
inline constexpr int32_t kMaxLookupTableEntries = 1 << 24;

/// The name and size of the shared 8-tap windowed-sinc interpolation table (33 phases of 8 taps
/// used; the allocation is larger).
inline constexpr const char16_t* kSincInterpolationTableName = u"Sine-C Interpolation";
inline constexpr int32_t kSincInterpolationTableSize = 320;

/// Fills `table` with the interpolation table: phases 0..31 of a cosine-squared windowed sinc over
/// 8 samples, phase 0 moved by one sample as group 32, each group normalised to a sum of 1.
void fillSincInterpolationTable(ULookup& table);

/// The application's list of shared tables. Owns the tables; entries live as long as the list.
class SharedLookupTables
{
public:
    struct lookup_table_entry
    {
        std::unique_ptr<LookupTable> table;
        int32_t sampleRate = 0;
        CString name;
    };

    /// The table of that name (exact match). An existing table keeps its kind (`integer` is not
    /// consulted) and is marked not initialised when `sampleRate` differs from its recorded rate,
    /// taking the new rate; a new name gets an empty, not initialised table of the kind asked for.
    LookupTable* GetLookupTable(const CString& name, int32_t sampleRate, bool integer);
    /// The same, typed; null when the name already holds a table of the other kind.
    ULookup* GetFloatTable(const CString& name, int32_t sampleRate);
    ULookup_Integer* GetIntegerTable(const CString& name, int32_t sampleRate);
    /// The shared interpolation table, built on first use.
    ULookup* GetSincInterpolationTable();

    size_t size() const { return entries_.size(); }

private:
    std::vector<lookup_table_entry> entries_;
};
} // namespace ks
