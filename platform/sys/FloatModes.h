#pragma once
// The processor's flush-to-zero and denormals-are-zero modes around the host's audio calls.
//
// DenormalsToZero sets both modes for its lifetime, on the calling thread, and gives the thread's
// previous control word back when it ends: the host keeps its own modes (rounding included) across
// every call it makes into the plug-in. Denormal results then become 0 instead of running at a
// fraction of the speed. x86-64 (MXCSR) and AArch64 (FPCR, where one bit does both); elsewhere it
// does nothing. Allocates nothing, makes no system call.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace ks
{
/// The thread's floating-point control word (0 where the processor has none here).
inline uint64_t readFloatControl()
{
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr();
#elif defined(__aarch64__)
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
#else
    return 0;
#endif
}

inline void writeFloatControl([[maybe_unused]] uint64_t word)
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(uint32_t(word));
#elif defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(word));
#endif
}

/// The control-word bits that flush denormal results and read denormal inputs as 0.
#if defined(__x86_64__) || defined(__i386__)
inline constexpr uint64_t kDenormalsToZeroBits = 0x8000 | 0x0040; // FTZ | DAZ
#elif defined(__aarch64__)
inline constexpr uint64_t kDenormalsToZeroBits = uint64_t(1) << 24; // FZ
#else
inline constexpr uint64_t kDenormalsToZeroBits = 0;
#endif

class DenormalsToZero
{
public:
    DenormalsToZero() : saved_(readFloatControl())
    {
        if ((saved_ & kDenormalsToZeroBits) != kDenormalsToZeroBits)
            writeFloatControl(saved_ | kDenormalsToZeroBits);
    }
    ~DenormalsToZero()
    {
        if (readFloatControl() != saved_) writeFloatControl(saved_);
    }
    DenormalsToZero(const DenormalsToZero&) = delete;
    DenormalsToZero& operator=(const DenormalsToZero&) = delete;

private:
    uint64_t saved_;
};
} // namespace ks
