#pragma once
// Delegates and helpers for the GUI-pin and automator tests: delegates that write what they hear into
// a shared log ("name" for an update of voice 0, "name:v" for voice v, "name:x" for a disconnection).

#include "gui/GuiPin.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pvtest
{
using Log = std::vector<std::string>;

class LogDelegate : public IGuiPinUpdateDelegate
{
public:
    LogDelegate(std::string name, Log& log, bool voices = false, bool handles = false)
        : name_(std::move(name)), log_(log), voices_(voices), handles_(handles)
    {
    }
    void OnUpdate(int voice) override
    {
        log_.push_back(voices_ ? name_ + ":" + std::to_string(voice) : name_);
        if (onUpdate) onUpdate();
    }
    bool OnDisconnect() override
    {
        log_.push_back(name_ + ":x");
        return handles_;
    }
    void Release() override
    {
        log_.push_back(name_ + ":released");
        delete this;
    }
    std::function<void()> onUpdate;

private:
    std::string name_;
    Log& log_;
    bool voices_;
    bool handles_;
};

inline std::string joined(const Log& log)
{
    std::string s;
    for (const auto& e : log)
        s += (s.empty() ? "" : " ") + e;
    return s;
}

/// The raw form of a pin (voice `voice`) as bytes.
inline std::vector<uint8_t> rawOf(IGuiPin& pin, int voice = 0)
{
    void* data = nullptr;
    int size = -1;
    pin.GetRawValue(&data, &size, voice);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    std::free(data);
    return bytes;
}

template <class T> std::vector<uint8_t> bytesOf(const T& v)
{
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}
inline std::vector<uint8_t> utf16Bytes(std::u16string_view s)
{
    std::vector<uint8_t> b(s.size() * 2);
    if (!b.empty()) std::memcpy(b.data(), s.data(), b.size());
    return b;
}
inline void setRaw(IGuiPin& pin, const std::vector<uint8_t>& bytes, int voice = 0)
{
    pin.SetRawValue(bytes.data(), int(bytes.size()), voice);
}
} // namespace pvtest
