#include "modules/control/RealFft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace ks
{
RealFft::RealFft(int size) : size_(size)
{
    const int half = size / 2;
    cos_.resize(size_t(half));
    sin_.resize(size_t(half));
    for (int k = 0; k < half; ++k)
    {
        const double a = 2.0 * std::numbers::pi * double(k) / double(size);
        cos_[size_t(k)] = float(std::cos(a));
        sin_[size_t(k)] = float(std::sin(a));
    }
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    reversed_.resize(size_t(half));
    for (int i = 0; i < half; ++i)
    {
        uint32_t r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1u << (bits - 1 - b);
        reversed_[size_t(i)] = r;
    }
}

void RealFft::ComplexTransform(float* data) const
{
    const int points = size_ / 2;
    for (int i = 0; i < points; ++i)
    {
        const int j = int(reversed_[size_t(i)]);
        if (j > i)
        {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
    for (int length = 2; length <= points; length *= 2)
    {
        const int step = size_ / length; // twiddle e^(-2 pi i j / length) is table entry j * step
        const int halfLength = length / 2;
        for (int start = 0; start < points; start += length)
        {
            for (int j = 0; j < halfLength; ++j)
            {
                const float wr = cos_[size_t(j * step)];
                const float wi = -sin_[size_t(j * step)];
                float* a = data + 2 * (start + j);
                float* b = data + 2 * (start + j + halfLength);
                const float tr = b[0] * wr - b[1] * wi;
                const float ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}

void RealFft::Transform(float* data) const
{
    // The even samples as real parts, the odd as imaginary parts of half as many points; their
    // spectrum Z gives X[k] = E + W^k O and X[M - k] = conj(E - W^k O), with E and O the spectra of
    // the even and odd samples and W = e^(-2 pi i / size).
    ComplexTransform(data);
    const int points = size_ / 2;
    const float z0r = data[0];
    const float z0i = data[1];
    data[0] = z0r + z0i;
    data[1] = z0r - z0i;
    for (int k = 1; k <= points / 2; ++k)
    {
        float* p = data + 2 * k;
        float* q = data + 2 * (points - k);
        const float er = 0.5f * (p[0] + q[0]);
        const float ei = 0.5f * (p[1] - q[1]);
        // O = (Z[k] - conj(Z[M - k])) / 2i
        const float or_ = 0.5f * (p[1] + q[1]);
        const float oi = -0.5f * (p[0] - q[0]);
        const float wr = cos_[size_t(k)];
        const float wi = -sin_[size_t(k)];
        const float tr = or_ * wr - oi * wi;
        const float ti = or_ * wi + oi * wr;
        p[0] = er + tr;
        p[1] = ei + ti;
        if (q != p)
        {
            q[0] = er - tr;
            q[1] = -(ei - ti);
        }
    }
}
} // namespace ks
