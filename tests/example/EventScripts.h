#pragma once
// Lines of the command-line host's event scripts (kshost --events: "FRAME STATUS DATA1 DATA2" in
// hex) that the example's runs are given: a chord, floods of note ons and of note offs of a key
// nothing strikes, and every note let go as a musician does.

#include <cstdio>
#include <string>

namespace ks::test
{
/// The chord (60, 64, 67) struck at `frame` (velocity 100), or let go (velocity 64).
inline std::string chordScript(int frame, bool on)
{
    std::string text;
    for (const char* key : {"3C", "40", "43"})
        text += std::to_string(frame) + (on ? " 90 " : " 80 ") + key + (on ? " 64\n" : " 40\n");
    return text;
}

/// `count` note ons (velocity 100) over the keys 36 to 83 in turn, the `i`th at frame `frameOf(i)`.
template <class FrameOf> std::string noteOnsScript(int count, FrameOf&& frameOf)
{
    std::string text;
    char line[32];
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(line, sizeof line, "%d 90 %02X 64\n", frameOf(i), 36 + i % 48);
        text += line;
    }
    return text;
}

/// `count` note offs of key 10, which nothing strikes, the `i`th at frame `frameOf(i)`.
template <class FrameOf> std::string strayOffsScript(int count, FrameOf&& frameOf)
{
    std::string text;
    char line[32];
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(line, sizeof line, "%d 80 0A 00\n", frameOf(i));
        text += line;
    }
    return text;
}

/// At `frame`, on every channel, the pedal up and All Notes Off: the musician lets every note go.
inline std::string letGoScript(int frame)
{
    std::string text;
    char line[64];
    for (int channel = 0; channel < 16; ++channel)
    {
        std::snprintf(line, sizeof line, "%d B%X 40 00\n%d B%X 7B 00\n", frame, channel, frame, channel);
        text += line;
    }
    return text;
}
} // namespace ks::test
