#include "TruePeakGuard.h"

#include "ReconstructionBank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
    #define OZL_GUARD_AVX2_KERNEL 1
#else
    #define OZL_GUARD_AVX2_KERNEL 0
#endif

namespace ozl
{
namespace
{

constexpr std::size_t kTaps = ReconstructionBank::kTaps;
constexpr std::size_t kWindowOffset = TruePeakGuard::kHistory - (kTaps - 1);
constexpr std::size_t kCentreOffset = TruePeakGuard::kHistory - TruePeakGuard::kCentreDelay;

// Lanes 0..14 carry the interpolating phases 1..15, lane 15 the slope bound.
// Phase 0 is the centre sample itself and needs no sum.
constexpr std::size_t kLanes = ReconstructionBank::kPhases;
constexpr std::size_t kBoundLane = kLanes - 1;

using LaneSums = std::array<double, kLanes>;

// The bank transposed tap-major, oldest tap first: row r holds tap 64 - r of
// every lane. One pass over a window then advances all 16 sums side by side,
// while each sum still adds its taps one by one from the oldest sample to the
// newest.
struct alignas (64) GuardTaps
{
    std::array<LaneSums, kTaps> rows;
};

const GuardTaps& guardTaps()
{
    static const GuardTaps taps = [] {
        const auto& bank = ReconstructionBank::get();
        GuardTaps t {};
        for (std::size_t r = 0; r < kTaps; ++r)
        {
            for (std::size_t lane = 0; lane < kBoundLane; ++lane)
                t.rows[r][lane] = bank.reversedPhases[lane + 1][r];
            t.rows[r][kBoundLane] = bank.reversedBounds[r];
        }
        return t;
    }();
    return taps;
}

// Explicit vectors of doubles: the compiler's own vectorisation of these sums
// shuffles rows around or keeps the sums in memory. Every lane is plain IEEE
// multiply-then-add, so the width never changes a bit. may_alias lets a vector
// be loaded straight from the table's doubles.
template <std::size_t Width>
struct LaneVector;

template <>
struct LaneVector<2>
{
    typedef double type __attribute__ ((vector_size (16), may_alias));
    typedef std::int64_t bits __attribute__ ((vector_size (16)));
};

template <>
struct LaneVector<4>
{
    typedef double type __attribute__ ((vector_size (32), may_alias));
    typedef std::int64_t bits __attribute__ ((vector_size (32)));
};

struct WindowPeak
{
    double peak;     // the largest magnitude of the centre sample and the 15 points before it
    double slopeSum; // sum of bounds[j] x |x[n - j]|
};

// One pass over a window of samples and the matching magnitudes, both kTaps
// values long, oldest first.
template <std::size_t Width>
[[gnu::always_inline]] inline WindowPeak windowPeak (const double* samples, const double* magnitudes, double centre) noexcept
{
    using Vector = typename LaneVector<Width>::type;
    using Bits = typename LaneVector<Width>::bits;
    constexpr std::size_t count = kLanes / Width;
    static_assert (count * Width == kLanes && sizeof (LaneSums) % alignof (Vector) == 0);

    const auto& rows = guardTaps().rows;
    Vector acc[count] {};

    for (std::size_t r = 0; r < kTaps; ++r)
    {
        const auto* taps = reinterpret_cast<const Vector*> (rows[r].data());

        // The sample in every lane; in the last vector the bound lane takes
        // the magnitude instead.
        const double s = samples[r];
        const double m = magnitudes[r];
        Vector x;
        Vector last;
        if constexpr (Width == 2)
        {
            x = Vector { s, s };
            last = __builtin_shufflevector (x, Vector { m, m }, 0, 3);
        }
        else
        {
            x = Vector { s, s, s, s };
            last = __builtin_shufflevector (x, Vector { m, m, m, m }, 0, 1, 2, 7);
        }

        for (std::size_t v = 0; v + 1 < count; ++v)
            acc[v] += taps[v] * x;
        acc[count - 1] += taps[count - 1] * last;
    }

    // A maximum rounds nothing, so it may be taken lane-wise and in any order.
    // Magnitudes clear the sign bit; the bound lane holds the centre instead.
    const Bits magnitudeBits = Bits {} + std::numeric_limits<std::int64_t>::max();
    const double slopeSum = acc[count - 1][Width - 1];
    acc[count - 1][Width - 1] = centre;

    Bits peaks = reinterpret_cast<Bits> (acc[0]) & magnitudeBits;
    for (std::size_t v = 1; v < count; ++v)
    {
        const Bits candidate = reinterpret_cast<Bits> (acc[v]) & magnitudeBits;
        const Bits larger = reinterpret_cast<Vector> (candidate) > reinterpret_cast<Vector> (peaks);
        peaks = (larger & candidate) | (~larger & peaks);
    }

    const auto lanes = reinterpret_cast<Vector> (peaks);
    double peak = lanes[0];
    for (std::size_t i = 1; i < Width; ++i)
        peak = std::max (peak, lanes[i]);
    return { peak, slopeSum };
}

WindowPeak windowPeakPortable (const double* samples, const double* magnitudes, double centre) noexcept
{
    return windowPeak<2> (samples, magnitudes, centre);
}

#if OZL_GUARD_AVX2_KERNEL
[[gnu::target ("avx2")]] WindowPeak windowPeakAvx2 (const double* samples, const double* magnitudes, double centre) noexcept
{
    return windowPeak<4> (samples, magnitudes, centre);
}

bool processorHasAvx2() noexcept
{
    // Initialised here too, in case a guard is built during static initialisation.
    static const bool hasAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return hasAvx2;
}
#endif

} // namespace

TruePeakGuard::Kernel TruePeakGuard::fastestKernel() noexcept
{
#if OZL_GUARD_AVX2_KERNEL
    if (processorHasAvx2())
        return Kernel::avx2;
#endif
    return Kernel::portable;
}

void TruePeakGuard::prepare (double newSampleRate, std::int32_t numChannels)
{
    channels = std::clamp (numChannels, 1, 2);
    sampleRate = newSampleRate;

    // A rate at or below zero gets no lookahead rather than a negative one.
    const double lookahead = std::ceil (0.01 * newSampleRate);
    lookaheadSamples = lookahead > 0.0 ? static_cast<std::int32_t> (lookahead) : 0;
    maxSlope = 1.0 / (lookaheadSamples + 1);

    gainComputer.prepare (lookaheadSamples);
    centreCeilingDelay.prepare (kCentreDelay + 1, kCentreDelay);

    const auto length = static_cast<std::size_t> (lookaheadSamples) + kCentreDelay + 1;
    const auto delay = lookaheadSamples + kCentreDelay;
    ceilingDelay.prepare (length, delay);
    for (auto& channel : channelStates)
        channel.outputDelay.prepare (length, delay);

    guardTaps();
    recoveryStep = newSampleRate > 0.0 ? std::min (1.0 - std::exp (-1.0 / (newSampleRate * 0.05)), maxSlope) : maxSlope;

    reset();
}

void TruePeakGuard::setRecoveryMilliseconds (double ms)
{
    // No time at all (or a negative one) recovers as fast as the slope bound
    // allows; the formula would give a step of zero or below, and the gain
    // could then never rise again.
    const bool timed = ms > 0.0 && sampleRate > 0.0;
    recoveryStep = timed ? std::min (1.0 - std::exp (-1.0 / (ms * 0.001 * sampleRate)), maxSlope) : maxSlope;
}

void TruePeakGuard::reset()
{
    for (auto& channel : channelStates)
    {
        channel.samples.fill (0.0);
        channel.magnitudes.fill (0.0);
        channel.outputDelay.reset (0.0);
    }
    gainComputer.reset();
    centreCeilingDelay.reset (1.0);
    ceilingDelay.reset (1.0);
    historyIndex = 0;
    fault = false;
}

bool TruePeakGuard::supportsMinimumCeiling (double ceiling, double peak) const noexcept
{
    return ceiling > peak * maxSlope * ReconstructionBank::get().boundSum;
}

double TruePeakGuard::centreCap (const Channel& channel, double ceiling) noexcept
{
    const auto k = static_cast<std::size_t> (historyIndex);
    const double* samples = channel.samples.data() + k + kWindowOffset;
    const double* magnitudes = channel.magnitudes.data() + k + kWindowOffset;

    const double centre = channel.magnitudes[k + kCentreOffset];
#if OZL_GUARD_AVX2_KERNEL
    const auto window = kernel == Kernel::avx2 && processorHasAvx2() ? windowPeakAvx2 (samples, magnitudes, centre)
                                                                      : windowPeakPortable (samples, magnitudes, centre);
#else
    const auto window = windowPeakPortable (samples, magnitudes, centre);
#endif

    const double room = ceiling - maxSlope * window.slopeSum;
    if (room > 0.0)
        return std::min (room / std::max (1e-30, window.peak), 1.0);

    fault = true;
    return 0.0;
}

void TruePeakGuard::processFrame (const double* input, double ceiling, double* output, double& delayedCeiling, double& gain) noexcept
{
    const double centreCeiling = centreCeilingDelay.process (ceiling);
    const auto k = static_cast<std::size_t> (historyIndex);

    double cap = 1.0;
    for (int c = 0; c < channels; ++c)
    {
        auto& channel = channelStates[static_cast<std::size_t> (c)];
        const double x = input[c];
        channel.samples[k] = channel.samples[k + kHistory] = x;
        channel.magnitudes[k] = channel.magnitudes[k + kHistory] = std::abs (x);
        cap = std::min (centreCap (channel, centreCeiling), cap);
    }

    if (++historyIndex == kHistory)
        historyIndex = 0;

    const double step = recoveryStep;
    const double g = gainComputer.step (cap, [step] (double previous, double) { return previous + (1.0 - previous) * step; });

    // A latched fault outputs true silence, whatever the delayed samples hold.
    const bool muted = fault;
    for (int c = 0; c < channels; ++c)
    {
        const double delayed = channelStates[static_cast<std::size_t> (c)].outputDelay.process (input[c]);
        output[c] = muted ? 0.0 : delayed * g;
    }

    delayedCeiling = ceilingDelay.process (ceiling);
    gain = muted ? 0.0 : g;
}

} // namespace ozl
