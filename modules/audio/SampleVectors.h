#pragma once
// Four samples at a time for the element-wise module loops (gains, sums, table reads).
//
// `Float4` and `Phase4` hold four floats and four unsigned 32-bit phases in one SSE2 register, the
// x86-64 baseline; no wider instruction set is assumed. Every operation is the per-sample operation
// done four times, so a loop written with them gives the same samples as the one-sample loop it
// replaces. Loads and stores are unaligned: a module's buffers start anywhere in a sub-block. Other
// processors get the same operations on plain arrays.

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ks
{
#if defined(__SSE2__)
struct Float4
{
    __m128 v;

    static Float4 load(const float* p) { return {_mm_loadu_ps(p)}; }
    static Float4 splat(float x) { return {_mm_set1_ps(x)}; }
    /// Four values gathered one by one (table reads).
    static Float4 of(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
    /// The pairs p[0], p[1] at four addresses, split into their first and second
    /// values (an interpolated table read).
    static void gatherPairs(const float* p0, const float* p1, const float* p2, const float* p3, Float4& first,
                            Float4& second)
    {
        const __m128 a = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0)));
        const __m128 b = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1)));
        const __m128 c = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p2)));
        const __m128 d = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p3)));
        const __m128 ab = _mm_unpacklo_ps(a, b); // a0 b0 a1 b1
        const __m128 cd = _mm_unpacklo_ps(c, d); // c0 d0 c1 d1
        first.v = _mm_movelh_ps(ab, cd);
        second.v = _mm_movehl_ps(cd, ab);
    }
    void store(float* p) const { _mm_storeu_ps(p, v); }
    /// Lane `L` in all four lanes.
    template <int L> Float4 broadcast() const
    {
        // The integer shuffle leaves its source in place (no register copy).
        return {_mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(L, L, L, L)))};
    }

    friend Float4 operator+(Float4 a, Float4 b) { return {_mm_add_ps(a.v, b.v)}; }
    friend Float4 operator-(Float4 a, Float4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend Float4 operator*(Float4 a, Float4 b) { return {_mm_mul_ps(a.v, b.v)}; }
    /// The sign flipped, as unary minus does.
    Float4 negated() const { return {_mm_xor_ps(v, _mm_set1_ps(-0.0f))}; }
    /// Where `gate > 0` (not NaN) the lane of `this`, else +0.
    Float4 whereGatePositive(Float4 gate) const
    {
        return {_mm_and_ps(_mm_cmpgt_ps(gate.v, _mm_setzero_ps()), v)};
    }
};

struct Phase4
{
    __m128i v;

    /// start, start + step, start + 2 step, start + 3 step (wrapping).
    static Phase4 ramp(uint32_t start, uint32_t step)
    {
        return {_mm_setr_epi32(int32_t(start), int32_t(start + step), int32_t(start + 2 * step),
                               int32_t(start + 3 * step))};
    }
    static Phase4 splat(uint32_t x) { return {_mm_set1_epi32(int32_t(x))}; }
    friend Phase4 operator+(Phase4 a, Phase4 b) { return {_mm_add_epi32(a.v, b.v)}; }
    friend Phase4 operator-(Phase4 a, Phase4 b) { return {_mm_sub_epi32(a.v, b.v)}; }
    template <int Shift> Phase4 shiftedRight() const { return {_mm_srli_epi32(v, Shift)}; }
    /// The low 23 bits as a float in [0, 1): the bits placed under the exponent of 1.0, less 1.
    Float4 fraction23() const
    {
        const __m128i mantissa = _mm_and_si128(v, _mm_set1_epi32(0x7FFFFF));
        const __m128 oneToTwo = _mm_castsi128_ps(_mm_or_si128(mantissa, _mm_set1_epi32(0x3F800000)));
        return {_mm_sub_ps(oneToTwo, _mm_set1_ps(1.0f))};
    }
    void store(uint32_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};
#else
struct Float4
{
    float v[4];

    static Float4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static Float4 splat(float x) { return {{x, x, x, x}}; }
    static Float4 of(float a, float b, float c, float d) { return {{a, b, c, d}}; }
    void store(float* p) const
    {
        for (int i = 0; i < 4; ++i)
            p[i] = v[i];
    }
    template <class Op> static Float4 each(Float4 a, Float4 b, Op op)
    {
        return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
    }
    friend Float4 operator+(Float4 a, Float4 b)
    {
        return each(a, b, [](float x, float y) { return x + y; });
    }
    friend Float4 operator-(Float4 a, Float4 b)
    {
        return each(a, b, [](float x, float y) { return x - y; });
    }
    friend Float4 operator*(Float4 a, Float4 b)
    {
        return each(a, b, [](float x, float y) { return x * y; });
    }
    Float4 negated() const { return {{-v[0], -v[1], -v[2], -v[3]}}; }
    template <int L> Float4 broadcast() const { return splat(v[L]); }
    static void gatherPairs(const float* p0, const float* p1, const float* p2, const float* p3, Float4& first,
                            Float4& second)
    {
        first = of(p0[0], p1[0], p2[0], p3[0]);
        second = of(p0[1], p1[1], p2[1], p3[1]);
    }
    Float4 whereGatePositive(Float4 gate) const
    {
        return each(*this, gate, [](float x, float g) { return g > 0.0f ? x : 0.0f; });
    }
};

struct Phase4
{
    uint32_t v[4];

    static Phase4 ramp(uint32_t start, uint32_t step)
    {
        return {{start, start + step, start + 2 * step, start + 3 * step}};
    }
    static Phase4 splat(uint32_t x) { return {{x, x, x, x}}; }
    friend Phase4 operator+(Phase4 a, Phase4 b)
    {
        return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
    }
    friend Phase4 operator-(Phase4 a, Phase4 b)
    {
        return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
    }
    template <int Shift> Phase4 shiftedRight() const
    {
        return {{v[0] >> Shift, v[1] >> Shift, v[2] >> Shift, v[3] >> Shift}};
    }
    Float4 fraction23() const
    {
        Float4 f;
        for (int i = 0; i < 4; ++i)
            f.v[i] = std::bit_cast<float>((v[i] & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
        return f;
    }
    void store(uint32_t* p) const
    {
        for (int i = 0; i < 4; ++i)
            p[i] = v[i];
    }
};
#endif

// ---- Loops shared by the modules ------------------------------------------------------------------

/// out[i] = gain * in[i].
inline void scaleSamples(const float* in, float gain, float* out, int n)
{
    const Float4 g = Float4::splat(gain);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        (g * Float4::load(in + i)).store(out + i);
    for (; i < n; ++i)
        out[i] = gain * in[i];
}

/// out[i] = gate[i] > 0 ? in[i] * gate[i] : 0 (a NaN gate gives 0).
inline void multiplyWherePositive(const float* in, const float* gate, float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Float4 g = Float4::load(gate + i);
        (Float4::load(in + i) * g).whereGatePositive(g).store(out + i);
    }
    for (; i < n; ++i)
        out[i] = gate[i] > 0.0f ? in[i] * gate[i] : 0.0f;
}

/// out[i] = ((start + in[0][i]) + in[1][i]) + ... + in[count - 1][i], each input read from
/// `offset`; `start` is added first, as 0 would be. With `copyFirst` the first input is taken as it
/// is instead (no addition at all for it).
inline void sumSamples(const float* const* in, int count, int offset, float start, bool copyFirst, float* out,
                       int n)
{
    int i = 0;
    // Eight samples per pass over the inputs: two sums in flight hide the latency of the additions.
    for (; i + 8 <= n; i += 8)
    {
        const float* first = in[0] + offset + i;
        Float4 a = Float4::load(first);
        Float4 b = Float4::load(first + 4);
        if (!copyFirst)
        {
            a = Float4::splat(start) + a;
            b = Float4::splat(start) + b;
        }
        for (int k = 1; k < count; ++k)
        {
            const float* p = in[k] + offset + i;
            a = a + Float4::load(p);
            b = b + Float4::load(p + 4);
        }
        a.store(out + i);
        b.store(out + i + 4);
    }
    for (; i < n; ++i)
    {
        float s = copyFirst ? in[0][offset + i] : start + in[0][offset + i];
        for (int k = 1; k < count; ++k)
            s += in[k][offset + i];
        out[i] = s;
    }
}
} // namespace ks
