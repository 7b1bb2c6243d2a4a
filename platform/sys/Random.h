#pragma once
// The project's 15-bit random generator: the C library's classic constants, one state per owner
// (engine, thread or handle pool), never shared between threads. Not for anything secret.

#include <cstdint>

namespace ks
{
class Random15
{
public:
    explicit Random15(uint32_t seed = 1) : state_(seed) {}
    void seed(uint32_t seed) { state_ = seed; }
    /// 0 .. 0x7FFF.
    int next()
    {
        state_ = state_ * 214013u + 2531011u;
        return int((state_ >> 16) & 0x7FFF);
    }
    uint32_t state() const { return state_; }

private:
    uint32_t state_;
};
} // namespace ks
