#pragma once
// A radix-2 FFT of real data, computed through a complex FFT of half the size. The tables are made
// by the constructor; a transform allocates nothing (audio thread). Forward (e^-i), unnormalised.

#include <cstdint>
#include <vector>

namespace ks
{
class RealFft
{
public:
    /// `size`: a power of two, at least 4.
    explicit RealFft(int size);

    int Size() const { return size_; }
    /// In place on `Size()` real samples. Result packed: [0] the DC term, [1] the Nyquist term, then
    /// the real and imaginary parts of bins 1 .. Size()/2 - 1.
    void Transform(float* data) const;
    /// In place on Size()/2 complex points, interleaved (real, imaginary).
    void ComplexTransform(float* data) const;

private:
    int size_;
    std::vector<float> cos_; // cos(2 pi k / size), k < size / 2
    std::vector<float> sin_;
    std::vector<uint32_t> reversed_; // bit-reversed index of each complex point
};
} // namespace ks
