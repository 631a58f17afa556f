#include "TruePeakGuard.h"

#include "ReconstructionBank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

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

struct WindowPeak
{
    double peak;     // the largest magnitude of the centre sample and the 15 points before it
    double slopeSum; // sum of bounds[j] x |x[n - j]|
};

// All ones in the last lane, zeros elsewhere.
template <typename Bits, std::size_t... Lane>
[[gnu::always_inline]] inline Bits lastLaneMask (std::index_sequence<Lane...>) noexcept
{
    constexpr std::size_t width = sizeof...(Lane);
    return Bits { (Lane + 1 == width ? ~std::uint64_t { 0 } : std::uint64_t { 0 })... };
}

// One pass over Windows windows (of channels or frames): for each, kTaps
// samples and the matching magnitudes, oldest first. Each window's lanes are
// split into vectors of Width doubles; the windows' sums run side by side as
// independent chains, while each sum still adds its taps one by one from the
// oldest sample to the newest. Every lane is plain IEEE multiply-then-add, so neither the
// width nor the pairing changes a bit.
template <int Width, int Windows>
[[gnu::always_inline]] inline void windowPeaks (const double* const* samples, const double* const* magnitudes, const double* centres, WindowPeak* peaks) noexcept
{
    using L = vectormath::Lanes<Width>;
    using Real = typename L::Real;
    constexpr int count = static_cast<int> (kLanes) / Width;
    static_assert (count * Width == static_cast<int> (kLanes));

    // In the last vector the bound lane takes the magnitude instead of the sample.
    const auto boundLane = lastLaneMask<typename L::Bits> (std::make_index_sequence<Width> {});

    const auto& rows = guardTaps().rows;
    Real acc[Windows][count];
    for (auto& channel : acc)
        for (auto& a : channel)
            a = L::splat (0.0);

    for (std::size_t r = 0; r < kTaps; ++r)
    {
        Real taps[count];
        for (int v = 0; v < count; ++v)
        {
            taps[v] = L::load (rows[r].data() + v * Width);
#if OZL_VECTOR_KERNELS
            // One load of the row serves every window: left to itself, the
            // compiler loads it again for each multiplication, and the wide
            // builds are then bound by their loads. The portable build has
            // too few registers to hold the row.
            if constexpr (Width >= 4)
                asm ("" : "+v"(taps[v]));
#endif
        }

        for (int c = 0; c < Windows; ++c)
        {
            const Real x = L::broadcast (samples[c] + r);
            const Real last = boundLane ? L::broadcast (magnitudes[c] + r) : x;
            for (int v = 0; v + 1 < count; ++v)
                acc[c][v] += taps[v] * x;
            acc[c][count - 1] += taps[count - 1] * last;
        }
    }

    // A maximum rounds nothing, so it may be taken lane-wise and in any order.
    // The bound lane holds the centre instead.
    for (int c = 0; c < Windows; ++c)
    {
        const double slopeSum = acc[c][count - 1][Width - 1];
        acc[c][count - 1][Width - 1] = centres[c];

        Real lanes = L::abs (acc[c][0]);
        for (int v = 1; v < count; ++v)
            lanes = L::max (lanes, L::abs (acc[c][v]));

        double peak = lanes[0];
        for (int i = 1; i < Width; ++i)
            peak = std::max (peak, static_cast<double> (lanes[i]));
        peaks[c] = { peak, slopeSum };
    }
}

// The cap of one channel's centre sample from its window; no room under the
// ceiling latches the fault.
double capFromWindow (const WindowPeak& window, double ceiling, double maxSlope, bool& fault) noexcept
{
    const double room = ceiling - maxSlope * window.slopeSum;
    if (room > 0.0)
        return std::min (room / std::max (1e-30, window.peak), 1.0);

    fault = true;
    return 0.0;
}

void finishFrame (TruePeakGuard& guard, const double* input, double cap, double ceiling, double* output, double& delayedCeiling, double& gain) noexcept;

} // namespace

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
    kernel = fastestVectorKernel();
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
    const double* const samples[1] { channel.samples.data() + k + kWindowOffset };
    const double* const magnitudes[1] { channel.magnitudes.data() + k + kWindowOffset };
    const double centre = channel.magnitudes[k + kCentreOffset];

    WindowPeak window[1];
    withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE { windowPeaks<Width, 1> (samples, magnitudes, &centre, window); });
    return capFromWindow (window[0], ceiling, maxSlope, fault);
}

void TruePeakGuard::processFrame (const double* input, double ceiling, double* output, double& delayedCeiling, double& gain) noexcept
{
    const double centreCeiling = centreCeilingDelay.process (ceiling);
    const auto k = static_cast<std::size_t> (historyIndex);

    double cap = 1.0;
    if (channels == 2 && kernel != VectorKernel::portable)
    {
        // Both channels in one pass, their sums interleaved. The portable
        // build has too few registers for that and takes them one by one.
        const double* samples[2] {};
        const double* magnitudes[2] {};
        double centres[2] {};
        for (std::size_t c = 0; c < 2; ++c)
        {
            auto& channel = channelStates[c];
            const double x = input[c];
            channel.samples[k] = channel.samples[k + kHistory] = x;
            channel.magnitudes[k] = channel.magnitudes[k + kHistory] = std::abs (x);
            samples[c] = channel.samples.data() + k + kWindowOffset;
            magnitudes[c] = channel.magnitudes.data() + k + kWindowOffset;
            centres[c] = channel.magnitudes[k + kCentreOffset];
        }

        WindowPeak windows[2];
        withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE { windowPeaks<Width, 2> (samples, magnitudes, centres, windows); });
        for (const auto& window : windows)
            cap = std::min (capFromWindow (window, centreCeiling, maxSlope, fault), cap);
    }
    else
    {
        for (int c = 0; c < channels; ++c)
        {
            auto& channel = channelStates[static_cast<std::size_t> (c)];
            const double x = input[c];
            channel.samples[k] = channel.samples[k + kHistory] = x;
            channel.magnitudes[k] = channel.magnitudes[k + kHistory] = std::abs (x);
            cap = std::min (centreCap (channel, centreCeiling), cap);
        }
    }

    if (++historyIndex == kHistory)
        historyIndex = 0;

    finishFrame (*this, input, cap, ceiling, output, delayedCeiling, gain);
}

void TruePeakGuard::processBlock (const double* const* input, const double* ceilings, double* const* output, double* gains, std::int32_t numFrames) noexcept
{
    const auto channelCount = static_cast<std::size_t> (channels);
    std::int32_t i = 0;

    if (kernel == VectorKernel::avx512)
    {
        for (; i + 2 <= numFrames; i += 2)
        {
            // Both frames' samples go in first: the second lands outside the
            // first one's window. Window 2 f + c is frame f of channel c.
            const std::size_t k[2] { static_cast<std::size_t> (historyIndex), static_cast<std::size_t> (historyIndex + 1) % kHistory };
            const double centreCeilings[2] { centreCeilingDelay.process (ceilings[i]), centreCeilingDelay.process (ceilings[i + 1]) };

            const double* samples[4] {};
            const double* magnitudes[4] {};
            double centres[4] {};
            for (std::size_t f = 0; f < 2; ++f)
            {
                for (std::size_t c = 0; c < channelCount; ++c)
                {
                    auto& channel = channelStates[c];
                    const double x = input[c][i + static_cast<std::int32_t> (f)];
                    channel.samples[k[f]] = channel.samples[k[f] + kHistory] = x;
                    channel.magnitudes[k[f]] = channel.magnitudes[k[f] + kHistory] = std::abs (x);

                    const std::size_t w = 2 * f + c;
                    samples[w] = channel.samples.data() + k[f] + kWindowOffset;
                    magnitudes[w] = channel.magnitudes.data() + k[f] + kWindowOffset;
                    centres[w] = channel.magnitudes[k[f] + kCentreOffset];
                }
            }

            WindowPeak windows[4];
            if (channelCount == 2)
            {
                withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE { windowPeaks<Width, 4> (samples, magnitudes, centres, windows); });
            }
            else
            {
                const double* const monoSamples[2] { samples[0], samples[2] };
                const double* const monoMagnitudes[2] { magnitudes[0], magnitudes[2] };
                const double monoCentres[2] { centres[0], centres[2] };
                WindowPeak mono[2];
                withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE { windowPeaks<Width, 2> (monoSamples, monoMagnitudes, monoCentres, mono); });
                windows[0] = mono[0];
                windows[2] = mono[1];
            }

            historyIndex = static_cast<std::int32_t> ((k[1] + 1) % kHistory);

            // Then each frame in turn: a fault found in the second frame must
            // not mute the first.
            for (std::size_t f = 0; f < 2; ++f)
            {
                double cap = 1.0;
                bool faulted = false;
                for (std::size_t c = 0; c < channelCount; ++c)
                    cap = std::min (capFromWindow (windows[2 * f + c], centreCeilings[f], maxSlope, faulted), cap);
                fault = fault || faulted;

                const auto n = i + static_cast<std::int32_t> (f);
                const double frame[2] { input[0][n], channelCount == 2 ? input[1][n] : 0.0 };
                double out[2] {};
                double unusedCeiling = 0.0;
                finishFrame (*this, frame, cap, ceilings[n], out, unusedCeiling, gains[n]);
                for (std::size_t c = 0; c < channelCount; ++c)
                    output[c][n] = out[c];
            }
        }
    }

    for (; i < numFrames; ++i)
    {
        const double frame[2] { input[0][i], channelCount == 2 ? input[1][i] : 0.0 };
        double out[2] {};
        double unusedCeiling = 0.0;
        processFrame (frame, ceilings[i], out, unusedCeiling, gains[i]);
        for (std::size_t c = 0; c < channelCount; ++c)
            output[c][i] = out[c];
    }
}

namespace
{

// The gain step and the output of one frame whose cap is known.
void finishFrame (TruePeakGuard& guard, const double* input, double cap, double ceiling, double* output, double& delayedCeiling, double& gain) noexcept
{
    const double step = guard.recoveryStep;
    const double g = guard.gainComputer.step (cap, [step] (double previous, double) { return previous + (1.0 - previous) * step; });

    // A latched fault outputs true silence, whatever the delayed samples hold.
    const bool muted = guard.fault;
    for (int c = 0; c < guard.channels; ++c)
    {
        const double delayed = guard.channelStates[static_cast<std::size_t> (c)].outputDelay.process (input[c]);
        output[c] = muted ? 0.0 : delayed * g;
    }

    delayedCeiling = guard.ceilingDelay.process (ceiling);
    gain = muted ? 0.0 : g;
}

} // namespace

} // namespace ozl
