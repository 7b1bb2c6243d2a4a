#pragma once
// The control-module tests run on the shared test engine, fed by scripted sources.

#include "support/SignalModules.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace ks::test
{
using Script = ScriptedSource::Script;

/// The sub-block size most control tests run at, so that changes fall inside and across blocks.
constexpr int kSubBlock = 32;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

/// A scripted source on input `pin` of `to`.
inline ScriptedSource* scripted(TestEngine& e, ug_base* to, int pin, Script script)
{
    auto* s = e.add<ScriptedSource>(std::move(script));
    e.connect(s, ScriptedSource::PN_OUT, to, pin);
    return s;
}

/// The same levels at the same times, every step streaming (from its first step on, the input
/// streams and announces nothing more).
inline Script streamingForm(Script script)
{
    for (ScriptedSource::Step& s : script)
        s.streaming = true;
    return script;
}

/// Low (0 V) from sample 0, high (5 V) for `width` samples from each time in `edges`.
inline Script pulses(const std::vector<SampleTime>& edges, SampleTime width = 2)
{
    Script s{{0, 0.0f, false}};
    for (SampleTime t : edges)
    {
        s.push_back({t, 0.5f, false});
        s.push_back({t + width, 0.0f, false});
    }
    return s;
}

/// A level that changes at the given times: (time, value) from sample 0 on.
using Levels = std::vector<std::pair<SampleTime, float>>;

/// The level `levels` holds at `t`.
inline float levelAt(const Levels& levels, SampleTime t)
{
    float v = 0.0f;
    for (const auto& [time, value] : levels)
        if (time <= t) v = value;
    return v;
}

/// Every recorded sample equals the level the changes give, bit for bit (NaN matches NaN).
inline void expectLevels(const std::vector<float>& samples, const Levels& levels)
{
    for (size_t t = 0; t < samples.size(); ++t)
    {
        const float want = levelAt(levels, SampleTime(t));
        if (std::isnan(want))
            ASSERT_TRUE(std::isnan(samples[t])) << "sample " << t;
        else
            ASSERT_EQ(std::bit_cast<uint32_t>(samples[t]), std::bit_cast<uint32_t>(want))
                << "sample " << t << ": " << samples[t] << " for " << want;
    }
}

/// The times of the state changes a recorder saw; all of them `state`.
inline std::vector<SampleTime> announcements(const Recorder& r, state_type state = ST_STATIC)
{
    std::vector<SampleTime> times;
    for (const Recorder::StateChange& c : r.states)
    {
        EXPECT_EQ(c.state, state) << "at " << c.time;
        times.push_back(c.time);
    }
    return times;
}
} // namespace ks::test
