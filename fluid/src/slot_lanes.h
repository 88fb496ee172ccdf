#pragma once
// Four neighbours of a particle at a time: their hot fields (CellOrder::Hot)
// side by side in four-lane vectors, and the kernel's expressions computed
// lane by lane. Every lane evaluates exactly the scalar expression of
// solver_kernel.h (the same operations in the same order, each rounded as
// the scalar one is), so a sum that adds the lanes one by one in list order
// gets the bits of the neighbour-by-neighbour loop. The same fields of eight
// slots at a time, for processors with the 256-bit instructions (Eight).

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Eight lanes with the 256-bit instructions, chosen at run time.
#define CV_WIDE_LANES 1
#else
#define CV_WIDE_LANES 0
#endif

#include "fluid/fluido.h"

namespace cv::sph {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

inline F4 Splat(float v) { return F4{v, v, v, v}; }

// Four consecutive floats of a hot record, from field `at` on.
inline F4 Quad(const CellOrder::Hot& h, int at) {
    F4 v;
    std::memcpy(&v, reinterpret_cast<const float*>(&h) + at, sizeof v);
    return v;
}

// Rows a, b, c, d of four floats each, turned into their four columns.
inline void Transpose(F4 a, F4 b, F4 c, F4 d, F4& c0, F4& c1, F4& c2, F4& c3) {
    const F4 ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const F4 cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const F4 ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const F4 cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    c0 = __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5);
    c1 = __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7);
    c2 = __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5);
    c3 = __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7);
}

inline F4 Abs4(F4 v) {
    I4 bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Distance() of four offsets: squared in double, rounded to float once.
inline F4 Distance4(F4 x, F4 y, F4 z) {
#if defined(__SSE2__)
    const auto wide = [](F4 v, __m128d& low, __m128d& high) {
        const __m128 f = reinterpret_cast<__m128>(v);
        low = _mm_cvtps_pd(f);
        high = _mm_cvtps_pd(_mm_movehl_ps(f, f));
    };
    __m128d xl, xh, yl, yh, zl, zh;
    wide(x, xl, xh);
    wide(y, yl, yh);
    wide(z, zl, zh);
    const __m128d sl = _mm_add_pd(_mm_add_pd(_mm_mul_pd(xl, xl), _mm_mul_pd(yl, yl)), _mm_mul_pd(zl, zl));
    const __m128d sh = _mm_add_pd(_mm_add_pd(_mm_mul_pd(xh, xh), _mm_mul_pd(yh, yh)), _mm_mul_pd(zh, zh));
    return reinterpret_cast<F4>(_mm_movelh_ps(_mm_cvtpd_ps(_mm_sqrt_pd(sl)), _mm_cvtpd_ps(_mm_sqrt_pd(sh))));
#else
    F4 r;
    for (int l = 0; l < 4; ++l) {
        const double a = x[l], b = y[l], c = z[l];
        r[l] = static_cast<float>(std::sqrt(a * a + b * b + c * c));
    }
    return r;
#endif
}

// Kernel() of four distances.
inline F4 Kernel4(const Fluido& f, F4 r) {
    const F4 q = Splat(2.0f) - r * f.inv_h;
    return Splat(f.K) * (q * q * q);
}

// GradientFactor() of four distances: zero where r is not above zero.
inline F4 GradientFactor4(float inv_h, float G, F4 r) {
    const F4 q = Splat(2.0f) - r * inv_h;
    const F4 w = Splat(G) * (q * q) / r;
    return r > Splat(0.0f) ? w : Splat(0.0f);
}

inline F4 GradientFactor4(const Fluido& f, F4 r) { return GradientFactor4(f.inv_h, f.G, r); }

// Calls add(l) for the lanes 0 .. lanes-1 in order; the case of all four is
// spelled out, so that each lane is read straight from its register.
template <class Add>
__attribute__((always_inline)) inline void ForLanes(int lanes, Add&& add) {
    if (lanes == 4) {
        add(0);
        add(1);
        add(2);
        add(3);
    } else {
        for (int l = 0; l < lanes; ++l) add(l);
    }
}

// The hot fields of the neighbours list[0 .. 3] of a particle, a lane each.
struct Four {
    F4 x, y, z, mass;
    F4 vx, vy, vz, density;
    F4 pressure_ratio, temperature, viscosity, kappa;

    // Lanes from `lanes` on repeat the first neighbour: whatever they
    // compute is never added.
    void LoadPositions(const CellOrder& o, const int32_t* list, int lanes) { Load(o, list, lanes, false); }
    void LoadAll(const CellOrder& o, const int32_t* list, int lanes) { Load(o, list, lanes, true); }

    // Slots slot[0 .. 3], one a lane, all four given.
    void LoadSlots(const CellOrder& o, const int32_t* slot) { Load(o, slot, 4, true); }

  private:
    void Load(const CellOrder& o, const int32_t* list, int lanes, bool all) {
        const CellOrder::Hot& a = o.hot[list[0]];
        const CellOrder::Hot& b = o.hot[list[lanes > 1 ? 1 : 0]];
        const CellOrder::Hot& c = o.hot[list[lanes > 2 ? 2 : 0]];
        const CellOrder::Hot& d = o.hot[list[lanes > 3 ? 3 : 0]];
        Transpose(Quad(a, 0), Quad(b, 0), Quad(c, 0), Quad(d, 0), x, y, z, mass);
        if (!all) return;
        Transpose(Quad(a, 4), Quad(b, 4), Quad(c, 4), Quad(d, 4), vx, vy, vz, density);
        Transpose(Quad(a, 8), Quad(b, 8), Quad(c, 8), Quad(d, 8), pressure_ratio, temperature, viscosity, kappa);
    }
};

#if CV_WIDE_LANES
typedef float F8 __attribute__((vector_size(32)));

// Distance4 of eight offsets: squared in double, rounded to float once.
__attribute__((target("avx2"), always_inline)) inline __m256 DistanceWide(__m256 x, __m256 y, __m256 z) {
    const __m256d xl = _mm256_cvtps_pd(_mm256_castps256_ps128(x)), xh = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
    const __m256d yl = _mm256_cvtps_pd(_mm256_castps256_ps128(y)), yh = _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1));
    const __m256d zl = _mm256_cvtps_pd(_mm256_castps256_ps128(z)), zh = _mm256_cvtps_pd(_mm256_extractf128_ps(z, 1));
    const __m256d sl = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(xl, xl), _mm256_mul_pd(yl, yl)), _mm256_mul_pd(zl, zl));
    const __m256d sh = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(xh, xh), _mm256_mul_pd(yh, yh)), _mm256_mul_pd(zh, zh));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(_mm256_sqrt_pd(sl))),
                                _mm256_cvtpd_ps(_mm256_sqrt_pd(sh)), 1);
}

__attribute__((target("avx2"), always_inline)) inline F8 Distance8(F8 x, F8 y, F8 z) {
    return reinterpret_cast<F8>(
        DistanceWide(reinterpret_cast<__m256>(x), reinterpret_cast<__m256>(y), reinterpret_cast<__m256>(z)));
}

// Four floats from field `at` on of record a in the low half, of record b
// in the high one.
__attribute__((target("avx2"), always_inline)) inline __m256 TwoQuads(const CellOrder::Hot& a, const CellOrder::Hot& b,
                                                                      int at) {
    const float* low = reinterpret_cast<const float*>(&a) + at;
    const float* high = reinterpret_cast<const float*>(&b) + at;
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(low)), _mm_load_ps(high), 1);
}

// Rows of four floats from field `at` on of the records slot[0 .. 7]
// turned into their four columns, eight lanes each.
__attribute__((target("avx2"), always_inline)) inline void Columns8(const CellOrder::Hot* hot, const int32_t* slot,
                                                                    int at, F8& c0, F8& c1, F8& c2, F8& c3) {
    const __m256 r0 = TwoQuads(hot[slot[0]], hot[slot[4]], at), r1 = TwoQuads(hot[slot[1]], hot[slot[5]], at);
    const __m256 r2 = TwoQuads(hot[slot[2]], hot[slot[6]], at), r3 = TwoQuads(hot[slot[3]], hot[slot[7]], at);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    c0 = reinterpret_cast<F8>(_mm256_shuffle_ps(t0, t1, 0x44));
    c1 = reinterpret_cast<F8>(_mm256_shuffle_ps(t0, t1, 0xee));
    c2 = reinterpret_cast<F8>(_mm256_shuffle_ps(t2, t3, 0x44));
    c3 = reinterpret_cast<F8>(_mm256_shuffle_ps(t2, t3, 0xee));
}

// The hot fields of eight slots, a lane each.
struct Eight {
    F8 x, y, z, mass;
    F8 vx, vy, vz, density;
    F8 pressure_ratio, temperature, viscosity, kappa;

    __attribute__((target("avx2"), always_inline)) void Load(const CellOrder::Hot* hot, const int32_t* slot) {
        Columns8(hot, slot, 0, x, y, z, mass);
        Columns8(hot, slot, 4, vx, vy, vz, density);
        Columns8(hot, slot, 8, pressure_ratio, temperature, viscosity, kappa);
    }
};
#endif

// Whether the pair passes may use the processor's 256-bit instructions:
// switched on (the default) and the processor has them.
bool WideLanesHere();

}  // namespace cv::sph
