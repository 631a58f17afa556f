#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
    #include <immintrin.h>
#endif

// A 256- or 512-bit vector passed to or returned from a function compiled
// without AVX travels in memory, where an AVX caller expects a register. So
// every function below that takes or returns a wide vector is always inlined
// into the build that has the registers, or is itself compiled for that
// build, and the casts between vector types are __builtin_bit_cast:
// std::bit_cast is an ordinary function, a real call in an unoptimised build.
// g++ warns (-Wpsabi) about every such signature, always inlined or not, so
// the warning is off; the build checks the engine's library instead
// (cmake/CheckVectorCalls.cmake).
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace ozl
{

// Builds of the engine's array loops: the same source compiled for the
// baseline x86-64 (or any other processor), for AVX2 with FMA, and for
// AVX-512. All of them give the same results to the last bit: the engine is
// compiled without contraction, and every lane of a vector does exactly what
// the scalar code does.
enum class VectorKernel : std::int32_t
{
    portable,
    avx2,
    avx512,
};

// The fastest build this processor runs.
VectorKernel fastestVectorKernel() noexcept;

// Gain reductions in dB of linear gains: 0 for a gain of 1 or more, else
// -20 log10(max(gain, 1e-30)). In place is allowed.
void decibelReductions (VectorKernel kernel, const double* gains, int count, double* reductions) noexcept;

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
    #define OZL_VECTOR_KERNELS 1
    #define OZL_TARGET_AVX2 __attribute__ ((target ("avx2,fma")))
    #define OZL_TARGET_AVX512 __attribute__ ((target ("avx512f,avx512dq,avx512vl,fma,prefer-vector-width=512")))
#else
    #define OZL_VECTOR_KERNELS 0
#endif

// For the lambdas handed to withVectorKernel and forLanes: their bodies must
// be compiled inside the build that calls them.
#define OZL_ALWAYS_INLINE __attribute__ ((always_inline))

namespace vectorbuild
{
    template <typename Body>
    void runPortable (Body& body) noexcept
    {
        body.template operator()<2>();
    }

#if OZL_VECTOR_KERNELS
    template <typename Body>
    OZL_TARGET_AVX2 void runAvx2 (Body& body) noexcept
    {
        body.template operator()<4>();
    }

    template <typename Body>
    OZL_TARGET_AVX512 void runAvx512 (Body& body) noexcept
    {
        body.template operator()<8>();
    }
#endif
} // namespace vectorbuild

// Runs body.template operator()<Width>() in the given build, Width being that
// build's vector width in doubles.
template <typename Body>
[[gnu::always_inline]] inline void withVectorKernel (VectorKernel kernel, Body&& body) noexcept
{
    switch (kernel)
    {
#if OZL_VECTOR_KERNELS
        case VectorKernel::avx512: vectorbuild::runAvx512 (body); break;
        case VectorKernel::avx2: vectorbuild::runAvx2 (body); break;
#endif
        default: vectorbuild::runPortable (body); break;
    }
}

// Logarithm and exponentials for level conversions inside such loops, on
// vectors of any width: no calls, no branches, tables instead. They carry
// enough extra precision to round correctly nearly always, so they agree with
// the C library to the last bit or within one unit in the last place.
namespace vectormath
{
    namespace detail
    {
        // An unevaluated sum hi + lo with |lo| <= ulp(hi) / 2. Only used to
        // build the tables at compile time.
        struct Pair
        {
            double hi = 0.0;
            double lo = 0.0;
        };

        consteval Pair quickTwoSum (double a, double b)
        {
            const double s = a + b;
            return { s, b - (s - a) };
        }

        consteval Pair twoSum (double a, double b)
        {
            const double s = a + b;
            const double v = s - a;
            return { s, (a - (s - v)) + (b - v) };
        }

        // The exact rounding error of p = a * b, by Dekker's splitting, for
        // doubles or vectors of them.
        template <typename Real>
        [[gnu::always_inline]] constexpr Real productError (const Real& a, const Real& b, const Real& p) noexcept
        {
            const Real ta = 134217729.0 * a;
            const Real ah = ta - (ta - a);
            const Real tb = 134217729.0 * b;
            const Real bh = tb - (tb - b);
            const Real al = a - ah;
            const Real bl = b - bh;
            return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
        }

        consteval Pair twoProduct (double a, double b)
        {
            const double p = a * b;
            return { p, productError (a, b, p) };
        }

        consteval Pair add (Pair a, Pair b)
        {
            Pair s = twoSum (a.hi, b.hi);
            const Pair t = twoSum (a.lo, b.lo);
            s = quickTwoSum (s.hi, s.lo + t.hi);
            return quickTwoSum (s.hi, s.lo + t.lo);
        }

        consteval Pair mul (Pair a, Pair b)
        {
            const Pair p = twoProduct (a.hi, b.hi);
            return quickTwoSum (p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
        }

        consteval Pair div (Pair a, Pair b)
        {
            const double q1 = a.hi / b.hi;
            Pair r = add (a, mul (b, { -q1, 0.0 }));
            const double q2 = r.hi / b.hi;
            r = add (r, mul (b, { -q2, 0.0 }));
            const double q3 = r.hi / b.hi;
            return add (quickTwoSum (q1, q2), { q3, 0.0 });
        }

        // ln c = 2 atanh ((c - 1) / (c + 1)), for c whose c - 1 and c + 1
        // are exact (0.5 <= c <= 2 with a short mantissa).
        consteval Pair logOf (double c)
        {
            const Pair s = div ({ c - 1.0, 0.0 }, { c + 1.0, 0.0 });
            const Pair s2 = mul (s, s);
            Pair power = s;
            Pair sum {};
            for (int i = 0; i < 40; ++i)
            {
                sum = add (sum, div (power, { 2.0 * i + 1.0, 0.0 }));
                power = mul (power, s2);
            }
            return add (sum, sum);
        }

        // e^x by its Taylor series, for |x| <= 1.
        consteval Pair expOf (Pair x)
        {
            Pair term { 1.0, 0.0 };
            Pair sum { 1.0, 0.0 };
            for (int n = 1; n < 32; ++n)
            {
                term = div (mul (term, x), { static_cast<double> (n), 0.0 });
                sum = add (sum, term);
            }
            return sum;
        }

        inline constexpr Pair kLn2 = logOf (2.0);
        inline constexpr Pair kLn10 = add (logOf (1.25), mul ({ 3.0, 0.0 }, kLn2));

        // exp: x = k ln2 / 128 + r with |r| <= ln2 / 256; e^x = 2^(k / 128) e^r.
        inline constexpr int kExpBits = 7;
        inline constexpr int kExpSize = 1 << kExpBits;

        struct ExpTable
        {
            std::array<double, kExpSize> hi {};
            std::array<double, kExpSize> lo {};
        };

        consteval ExpTable makeExpTable()
        {
            ExpTable table;
            for (int j = 0; j < kExpSize; ++j)
            {
                const Pair v = expOf (mul ({ static_cast<double> (j) / kExpSize, 0.0 }, kLn2));
                table.hi[static_cast<std::size_t> (j)] = v.hi;
                table.lo[static_cast<std::size_t> (j)] = v.lo;
            }
            return table;
        }

        inline constexpr ExpTable kExpTable = makeExpTable();

        // 128 / ln2, and ln2 / 128 in two parts: the first with 36 significant
        // bits so that its product with k (|k| < 2^17) is exact.
        inline constexpr double kInvLn2N = div ({ static_cast<double> (kExpSize), 0.0 }, kLn2).hi;
        inline constexpr double kLn2NHi = std::bit_cast<double> (std::bit_cast<std::uint64_t> (kLn2.hi / kExpSize) & ~((std::uint64_t { 1 } << 17) - 1));
        inline constexpr double kLn2NLo = add (div (kLn2, { static_cast<double> (kExpSize), 0.0 }), { -kLn2NHi, 0.0 }).hi;
        inline constexpr double kShift = 0x1.8p52; // adding it rounds to an integer kept in the low bits

        // log: x in [0.5, 2) falls in one of 256 bins (its exponent's lowest
        // bit and the top 7 mantissa bits); x = c (1 + r) with c the bin's
        // centre, or exactly 1 for the two bins around 1 so that the result
        // keeps its relative accuracy as it approaches 0.
        inline constexpr int kLogSize = 256;

        struct LogTable
        {
            std::array<double, kLogSize> centre {};
            std::array<double, kLogSize> inverseHi {};
            std::array<double, kLogSize> inverseLo {};
            std::array<double, kLogSize> logHi {};
            std::array<double, kLogSize> logLo {};
        };

        consteval LogTable makeLogTable()
        {
            LogTable table;
            for (int index = 0; index < kLogSize; ++index)
            {
                const double base = index < 128 ? 0.5 : 1.0;
                const int j = index % 128;
                const double c = (index == 127 || index == 128) ? 1.0 : base * (1.0 + (j + 0.5) / 128.0);
                const Pair inverse = div ({ 1.0, 0.0 }, { c, 0.0 });
                const Pair log = c == 1.0 ? Pair {} : logOf (c);
                const auto i = static_cast<std::size_t> (index);
                table.centre[i] = c;
                table.inverseHi[i] = inverse.hi;
                table.inverseLo[i] = inverse.lo;
                table.logHi[i] = log.hi;
                table.logLo[i] = log.lo;
            }
            return table;
        }

        inline constexpr LogTable kLogTable = makeLogTable();

        // log10 x = y log10(2) + ln(m) / ln(10) with x = 2^y m and m in
        // [0.5, 2), log10(2) split so that y times its first part is exact:
        // the C library's decomposition, so that both round alike.
        inline constexpr double kLog10Of2Hi = 0x1.34413509f6p-2;
        inline constexpr double kLog10Of2Lo = 0x1.9fef311f12b36p-42;
        inline constexpr double kInvLn10 = 0x1.bcb7b1526e50ep-2;
        static_assert (kInvLn10 == div ({ 1.0, 0.0 }, kLn10).hi);
        static_assert (kLog10Of2Hi + kLog10Of2Lo == div (kLn2, kLn10).hi);

    } // namespace detail

    template <int Width>
    struct LaneTypes;

    template <>
    struct LaneTypes<1>
    {
        using Real = double;
        using Bits = std::uint64_t;
    };

    template <>
    struct LaneTypes<2>
    {
        typedef double Real __attribute__ ((vector_size (16)));
        typedef std::uint64_t Bits __attribute__ ((vector_size (16)));
    };

    template <>
    struct LaneTypes<4>
    {
        typedef double Real __attribute__ ((vector_size (32)));
        typedef std::uint64_t Bits __attribute__ ((vector_size (32)));
    };

    template <>
    struct LaneTypes<8>
    {
        typedef double Real __attribute__ ((vector_size (64)));
        typedef std::uint64_t Bits __attribute__ ((vector_size (64)));
    };

    // Width doubles side by side; width 1 is a plain scalar, so one body
    // serves the vector loop and its remainder.
    template <int Width>
    struct Lanes
    {
        static constexpr int width = Width;
        using Real = typename LaneTypes<Width>::Real;
        using Bits = typename LaneTypes<Width>::Bits;

        [[gnu::always_inline]] static Real load (const double* p) noexcept
        {
            Real v;
            std::memcpy (&v, p, sizeof (v));
            return v;
        }

        // v by value: taking the address of a caller's accumulator would
        // make the compiler write it back to memory on every update.
        [[gnu::always_inline]] static void store (double* p, Real v) noexcept
        {
            std::memcpy (p, &v, sizeof (v));
        }

        [[gnu::always_inline]] static Real splat (double x) noexcept
        {
            return Real {} + x;
        }

        // *p in every lane. Where it matters it is a bare broadcast, without
        // splat's addition (which costs an instruction and turns -0 into +0),
        // so callers must not rely on either sign of zero.
        [[gnu::always_inline]] static Real broadcast (const double* p) noexcept
        {
            if constexpr (Width == 2)
                return Real { *p, *p };
            else
                return splat (*p);
        }

        [[gnu::always_inline]] static Bits splatBits (std::uint64_t x) noexcept
        {
            return Bits {} + x;
        }

        [[gnu::always_inline]] static Real lookup (const double* table, const Bits& index) noexcept
        {
            if constexpr (Width == 1)
            {
                return table[index];
            }
            else
            {
                Real v;
                for (int i = 0; i < Width; ++i)
                    v[i] = table[index[i]];
                return v;
            }
        }

        [[gnu::always_inline]] static Real abs (const Real& x) noexcept
        {
            return __builtin_bit_cast (Real, __builtin_bit_cast (Bits, x) & std::uint64_t { 0x7fffffffffffffff });
        }

        // std::max and std::min, lane by lane: the first argument on ties.
        [[gnu::always_inline]] static Real max (const Real& a, const Real& b) noexcept
        {
            return a < b ? b : a;
        }

        [[gnu::always_inline]] static Real min (const Real& a, const Real& b) noexcept
        {
            return b < a ? b : a;
        }
    };

#if OZL_VECTOR_KERNELS
    // The wide builds look tables up with the processor's gather instruction,
    // so Lanes<4> and Lanes<8> belong inside the AVX2 and AVX-512 builds
    // (withVectorKernel) only. They cannot be always inlined: an unoptimised
    // build inlines into the generic helpers (compiled for the baseline)
    // first, which may not take in AVX code. So they stay calls there, made
    // only from their own build, which passes wide vectors in registers.
    template <>
    OZL_TARGET_AVX2 inline Lanes<4>::Real Lanes<4>::lookup (const double* table, const Bits& index) noexcept
    {
        return __builtin_bit_cast (Real, _mm256_mask_i64gather_pd (_mm256_setzero_pd(), table, __builtin_bit_cast (__m256i, index), _mm256_castsi256_pd (_mm256_set1_epi64x (-1)), 8));
    }

    // The instruction itself: written as a vector of equal lanes, the
    // compiler sometimes builds a broadcast lane by lane.
    template <>
    OZL_TARGET_AVX2 inline Lanes<4>::Real Lanes<4>::broadcast (const double* p) noexcept
    {
        return __builtin_bit_cast (Real, _mm256_broadcast_sd (p));
    }

    template <>
    OZL_TARGET_AVX512 inline Lanes<8>::Real Lanes<8>::broadcast (const double* p) noexcept
    {
        return __builtin_bit_cast (Real, _mm512_maskz_broadcastsd_pd (0xff, _mm_load_sd (p)));
    }

    template <>
    OZL_TARGET_AVX512 inline Lanes<8>::Real Lanes<8>::lookup (const double* table, const Bits& index) noexcept
    {
        return __builtin_bit_cast (Real, _mm512_mask_i64gather_pd (_mm512_setzero_pd(), 0xff, __builtin_bit_cast (__m512i, index), table, 8));
    }
#endif

    // Runs body.template operator()<L> (i) for i = 0, W, 2W, ... with
    // L = Lanes<W>, then for the rest one at a time with Lanes<1>.
    // Whether a comparison holds in every lane (a plain bool for width 1).
    template <typename Mask>
    [[gnu::always_inline]] inline bool allLanes (const Mask& mask) noexcept
    {
        if constexpr (std::is_same_v<Mask, bool>)
        {
            return mask;
        }
        else
        {
            bool all = true;
            for (std::size_t lane = 0; lane < sizeof (Mask) / sizeof (mask[0]); ++lane)
                all = all && mask[lane] != 0;
            return all;
        }
    }

    template <int Width, typename Body>
    [[gnu::always_inline]] inline void forLanes (int count, Body&& body) noexcept
    {
        int i = 0;
        for (; i + Width <= count; i += Width)
            body.template operator()<Lanes<Width>> (i);
        for (; i < count; ++i)
            body.template operator()<Lanes<1>> (i);
    }

    namespace detail
    {
        // e^(x + tail) for |x| < 700, |tail| <= ulp(x), and a normal result.
        template <typename L>
        [[gnu::always_inline]] inline typename L::Real expOfSum (const typename L::Real& x, const typename L::Real& tail) noexcept
        {
            using Real = typename L::Real;
            using Bits = typename L::Bits;

            Real k = x * kInvLn2N + kShift;
            const auto bits = __builtin_bit_cast (Bits, k);
            k = k - kShift;

            const Real r0 = x - k * kLn2NHi; // exact
            const Real r = r0 + (tail - k * kLn2NLo);

            const Bits index = bits & static_cast<std::uint64_t> (kExpSize - 1);
            const Bits scale = (bits - index) << (52 - kExpBits);

            // e^r - 1; the terms beyond r^6 are below 2^-70 for |r| <= ln2 / 256.
            const Real p = r + r * r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0 + r * (1.0 / 720.0)))));
            const Real t = L::lookup (kExpTable.hi.data(), index);
            const Real v = t + (t * p + L::lookup (kExpTable.lo.data(), index));
            return __builtin_bit_cast (Real, __builtin_bit_cast (Bits, v) + scale);
        }

        // ln m for m in [0.5, 2).
        template <typename L>
        [[gnu::always_inline]] inline typename L::Real logOfReduced (const typename L::Real& m) noexcept
        {
            using Real = typename L::Real;
            using Bits = typename L::Bits;

            const Bits index = (__builtin_bit_cast (Bits, m) >> 45) & static_cast<std::uint64_t> (kLogSize - 1);
            const Real d = m - L::lookup (kLogTable.centre.data(), index); // exact
            const Real inverse = L::lookup (kLogTable.inverseHi.data(), index);
            const Real rh = d * inverse;
            const Real rl = productError (d, inverse, rh) + d * L::lookup (kLogTable.inverseLo.data(), index);

            // ln(1 + r) - r; the terms beyond r^9 are below 2^-63 r for |r| <= 1/128.
            const Real q = rh * rh * (-0.5 + rh * (1.0 / 3.0 + rh * (-0.25 + rh * (0.2 + rh * (-1.0 / 6.0 + rh * (1.0 / 7.0 + rh * (-0.125 + rh * (1.0 / 9.0))))))));

            const Real logHi = L::lookup (kLogTable.logHi.data(), index);
            const Real s = logHi + rh;
            const Real v = s - logHi;
            const Real e = (logHi - (s - v)) + (rh - v);
            return s + (e + (L::lookup (kLogTable.logLo.data(), index) + (rl + q)));
        }
    } // namespace detail

    // log10 x for a positive, normal, finite x.
    template <typename L>
    [[gnu::always_inline]] inline typename L::Real log10 (const typename L::Real& x) noexcept
    {
        using namespace detail;
        using Real = typename L::Real;
        using Bits = typename L::Bits;

        const auto bits = __builtin_bit_cast (Bits, x);
        const Bits exponent = bits >> 52;
        const auto below = exponent < static_cast<std::uint64_t> (1023); // x < 1 is reduced to [0.5, 1)
        const Real unbiased = __builtin_bit_cast (Real, exponent | std::uint64_t { 0x4330000000000000 }) - 0x1p52;
        const Real y = unbiased - (below ? L::splat (1022.0) : L::splat (1023.0));
        const Bits mantissa = (bits & std::uint64_t { 0x000fffffffffffff }) | (below ? L::splatBits (0x3fe0000000000000) : L::splatBits (0x3ff0000000000000));
        const Real z = y * kLog10Of2Lo + kInvLn10 * logOfReduced<L> (__builtin_bit_cast (Real, mantissa));
        return z + y * kLog10Of2Hi;
    }

    // e^x for |x| < 700 with a normal result.
    template <typename L>
    [[gnu::always_inline]] inline typename L::Real exp (const typename L::Real& x) noexcept
    {
        return detail::expOfSum<L> (x, L::splat (0.0));
    }

    // 10^y for |y| < 300 with a normal result.
    template <typename L>
    [[gnu::always_inline]] inline typename L::Real exp10 (const typename L::Real& y) noexcept
    {
        using namespace detail;
        const auto t = y * kLn10.hi;
        return expOfSum<L> (t, productError (y, L::splat (kLn10.hi), t) + y * kLn10.lo);
    }
} // namespace vectormath

} // namespace ozl
