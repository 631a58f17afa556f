#include "TruePeakGuard.h"

#include "ReconstructionBank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ozl
{
namespace
{

constexpr std::size_t kTaps = ReconstructionBank::kTaps;
constexpr std::size_t kWindowOffset = TruePeakGuard::kHistory - (kTaps - 1);

// Lanes 0..14 carry the interpolating phases 1..15; lane 15 has no taps and
// takes the centre sample afterwards. Phase 0 is the centre sample itself and
// needs no sum.
constexpr std::size_t kLanes = ReconstructionBank::kPhases;
constexpr std::size_t kCentreLane = kLanes - 1;

using LaneSums = std::array<double, kLanes>;

// The bank transposed tap-major, oldest tap first: row r holds tap 64 - r of
// every lane. One pass over a window then advances all 15 sums side by side,
// while each sum still adds its taps one by one from the oldest sample to the
// newest. Beside them, per tap, oldest first: the slope bounds, and the
// largest magnitude of the tap over all 16 phases, whose sum over a window's
// magnitudes bounds every reconstructed point and the centre sample.
struct alignas (64) GuardTaps
{
    std::array<LaneSums, kTaps> rows;
    std::array<double, kTaps> slopeBounds;
    std::array<double, kTaps> screenBounds;
};

const GuardTaps& guardTaps()
{
    static const GuardTaps taps = [] {
        const auto& bank = ReconstructionBank::get();
        GuardTaps t {};
        for (std::size_t r = 0; r < kTaps; ++r)
        {
            for (std::size_t lane = 0; lane < kCentreLane; ++lane)
                t.rows[r][lane] = bank.reversedPhases[lane + 1][r];
            t.rows[r][kCentreLane] = 0.0;
            t.slopeBounds[r] = bank.reversedBounds[r];

            double largest = 0.0;
            for (const auto& phase : bank.reversedPhases)
                largest = std::max (largest, std::abs (phase[r]));
            t.screenBounds[r] = largest;
        }
        return t;
    }();
    return taps;
}

// A window's screen sum, once rounded, may fall short of the exact sum, and
// each reconstruction sum may exceed its exact value, each by less than 65
// units of rounding (relative to the sum of the magnitudes of its terms):
// a margin far above both keeps the test a proof.
constexpr double kScreenMargin = 1.0 + 1e-12;

// The slope sums (sum of bounds[j] x |x[n - j]|) and the screen sums of count
// consecutive windows starting at samples, whose window i is samples[i ..
// i + 64], into slopeSums[i] and screenSums[i]. Frames run side by side in
// the lanes, Blocks vectors at a time; each sum adds its taps from the oldest
// sample to the newest, as the reconstruction sums do.
template <int Width>
[[gnu::always_inline]] inline void windowSums (const double* samples, int count, double* slopeSums, double* screenSums) noexcept
{
    const auto& taps = guardTaps();
    const double* slope = taps.slopeBounds.data();
    const double* screen = taps.screenBounds.data();

    constexpr int kBlocks = 4;
    int i = 0;
    if constexpr (Width > 1)
    {
        using L = vectormath::Lanes<Width>;
        using Real = typename L::Real;
        for (; i + kBlocks * Width <= count; i += kBlocks * Width)
        {
            Real s[kBlocks];
            Real a[kBlocks];
            for (int b = 0; b < kBlocks; ++b)
                s[b] = a[b] = L::splat (0.0);
            for (std::size_t r = 0; r < kTaps; ++r)
            {
                const Real bs = L::broadcast (slope + r);
                const Real ba = L::broadcast (screen + r);
                for (int b = 0; b < kBlocks; ++b)
                {
                    const Real m = L::abs (L::load (samples + i + b * Width + r));
                    s[b] += bs * m;
                    a[b] += ba * m;
                }
            }
            for (int b = 0; b < kBlocks; ++b)
            {
                L::store (slopeSums + i + b * Width, s[b]);
                L::store (screenSums + i + b * Width, a[b]);
            }
        }
    }

    vectormath::forLanes<Width> (count - i, [&]<typename L> (int j) OZL_ALWAYS_INLINE {
        using Real = typename L::Real;
        const int f = i + j;
        Real s = L::splat (0.0);
        Real a = L::splat (0.0);
        for (std::size_t r = 0; r < kTaps; ++r)
        {
            const Real m = L::abs (L::load (samples + f + r));
            s += L::broadcast (slope + r) * m;
            a += L::broadcast (screen + r) * m;
        }
        L::store (slopeSums + f, s);
        L::store (screenSums + f, a);
    });
}

// The largest magnitude of the centre sample and the 15 points before it, for
// Windows windows of 65 samples, oldest first, in one pass. Each window's
// lanes are split into vectors of Width doubles; the windows' sums run side
// by side as independent chains, while each sum still adds its taps one by
// one from the oldest sample to the newest. Every lane is plain IEEE
// multiply-then-add, so neither the width nor the grouping changes a bit.
template <int Width, int Windows>
[[gnu::always_inline]] inline void windowPeaks (const double* const* windows, double* peaks) noexcept
{
    using L = vectormath::Lanes<Width>;
    using Real = typename L::Real;
    constexpr int count = static_cast<int> (kLanes) / Width;
    static_assert (count * Width == static_cast<int> (kLanes));

    const auto& rows = guardTaps().rows;
    Real acc[Windows][count];
    for (auto& window : acc)
        for (auto& a : window)
            a = L::splat (0.0);

    for (std::size_t r = 0; r < kTaps; ++r)
    {
        Real taps[count];
        for (int v = 0; v < count; ++v)
            taps[v] = L::load (rows[r].data() + v * Width);

        for (int c = 0; c < Windows; ++c)
        {
            const Real x = L::broadcast (windows[c] + r);
            for (int v = 0; v < count; ++v)
            {
                Real t = taps[v];
#if OZL_VECTOR_KERNELS
                // One load of the row serves every window: left to itself,
                // the compiler loads it again for each multiplication, and
                // the wide builds are then bound by their loads. The portable
                // build has too few registers to hold the row.
                if constexpr (Width >= 4)
                    asm ("" : "+v"(t));
#endif
                acc[c][v] += t * x;
            }
        }
    }

    // A maximum rounds nothing, so it may be taken lane-wise and in any order.
    for (int c = 0; c < Windows; ++c)
    {
        acc[c][count - 1][Width - 1] = windows[c][ReconstructionBank::kCentre];

        Real lanes = L::abs (acc[c][0]);
        for (int v = 1; v < count; ++v)
            lanes = L::max (lanes, L::abs (acc[c][v]));

        double peak = lanes[0];
        for (int i = 1; i < Width; ++i)
            peak = std::max (peak, static_cast<double> (lanes[i]));
        peaks[c] = peak;
    }
}

// The peaks of count windows, as many at a time as the build holds in its
// registers; a short last group repeats its first window.
template <int Width>
[[gnu::always_inline]] inline void allWindowPeaks (const double* const* windows, int count, double* peaks) noexcept
{
    constexpr int group = Width == 8 ? 4 : (Width == 4 ? 2 : 1);
    int i = 0;
    for (; i + group <= count; i += group)
        windowPeaks<Width, group> (windows + i, peaks + i);

    if (i < count)
    {
        const double* rest[group];
        double restPeaks[group];
        for (int g = 0; g < group; ++g)
            rest[g] = windows[i + std::min (g, count - i - 1)];
        windowPeaks<Width, group> (rest, restPeaks);
        for (int g = 0; i + g < count; ++g)
            peaks[i + g] = restPeaks[g];
    }
}

// The cap of one channel's centre sample; no room under the ceiling latches
// the fault.
double capFromWindow (double room, double peak, bool& fault) noexcept
{
    if (room > 0.0)
        return std::min (room / std::max (1e-30, peak), 1.0);

    fault = true;
    return 0.0;
}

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
    const double* const window[1] { channel.samples.data() + static_cast<std::size_t> (historyIndex) + kWindowOffset };
    double slopeSum = 0.0;
    double unusedScreenSum = 0.0;
    double peak = 0.0;
    withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE {
        windowSums<1> (window[0], 1, &slopeSum, &unusedScreenSum);
        windowPeaks<Width, 1> (window, &peak);
    });
    return capFromWindow (ceiling - maxSlope * slopeSum, peak, fault);
}

void TruePeakGuard::processFrame (const double* input, double ceiling, double* output, double& delayedCeiling, double& gain) noexcept
{
    const double* const in[2] { input, input + 1 };
    double* const out[2] { output, output + 1 };
    processRun (in, &ceiling, out, &gain, &delayedCeiling, 1);
}

void TruePeakGuard::processBlock (const double* const* input, const double* ceilings, double* const* output, double* gains, std::int32_t numFrames) noexcept
{
    for (std::int32_t start = 0; start < numFrames; start += kRunFrames)
    {
        const std::int32_t count = std::min (kRunFrames, numFrames - start);
        const double* const in[2] { input[0] + start, channels == 2 ? input[1] + start : nullptr };
        double* const out[2] { output[0] + start, channels == 2 ? output[1] + start : nullptr };
        processRun (in, ceilings + start, out, gains + start, nullptr, count);
    }
}

// Frame by frame this is: store the sample, find the channels' centre caps,
// step the gain, output the delayed sample. The caps need only the samples, so
// their sums are formed for the whole run first: the slope and screen sums of
// every window side by side, then the reconstruction sums of only those
// windows whose screen sum leaves less than the room (elsewhere the cap is
// exactly 1), several windows per pass.
void TruePeakGuard::processRun (const double* const* input, const double* ceilings, double* const* output, double* gains, double* delayedCeilings, std::int32_t numFrames) noexcept
{
    const auto n = static_cast<std::size_t> (numFrames);
    const auto channelCount = static_cast<std::size_t> (channels);
    const auto k = static_cast<std::size_t> (historyIndex);

    // The run's samples after the 64 before it; the rings keep the last 128
    // (only those need writing) for single frames and the next run.
    for (std::size_t c = 0; c < channelCount; ++c)
    {
        auto& channel = channelStates[c];
        auto& run = runSamples[c];
        const double* before = channel.samples.data() + k + kWindowOffset;
        std::copy (before, before + kTaps - 1, run.begin());
        std::copy (input[c], input[c] + n, run.begin() + kTaps - 1);

        for (std::size_t i = n - std::min (n, std::size_t { kHistory }); i < n; ++i)
        {
            const std::size_t position = (k + i) % kHistory;
            channel.samples[position] = channel.samples[position + kHistory] = run[kTaps - 1 + i];
        }
    }
    historyIndex = static_cast<std::int32_t> ((k + n) % kHistory);

    withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE {
        for (std::size_t c = 0; c < channelCount; ++c)
            windowSums<Width> (runSamples[c].data(), numFrames, rooms.data() + c * kRunFrames, peaks.data() + c * kRunFrames);
    });

    // Rooms under the ceilings that came with the centre samples; the windows
    // that need their reconstruction (without branches: on loud material
    // they would be unpredictable).
    centreCeilingDelay.processBlock (ceilings, 1, runCeilings.data(), 1, numFrames);
    std::size_t pendingCount = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        for (std::size_t c = 0; c < channelCount; ++c)
        {
            const std::size_t w = c * kRunFrames + i;
            const double room = runCeilings[i] - maxSlope * rooms[w];
            rooms[w] = room;
            const bool needed = room > 0.0 && peaks[w] * kScreenMargin > room;
            pending[pendingCount] = runSamples[c].data() + i;
            pendingWindows[pendingCount] = static_cast<std::int32_t> (w);
            pendingCount += needed ? 1 : 0;
            peaks[w] = needed ? peaks[w] : 0.0;
        }
    }

    withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE { allWindowPeaks<Width> (pending.data(), static_cast<int> (pendingCount), pendingPeaks.data()); });
    for (std::size_t j = 0; j < pendingCount; ++j)
        peaks[static_cast<std::size_t> (pendingWindows[j])] = pendingPeaks[j];

    // The gain, frame by frame. The channels share it; a latched fault mutes
    // from the frame that found it on.
    const double step = recoveryStep;
    std::size_t firstMuted = fault ? 0 : n;
    for (std::size_t i = 0; i < n; ++i)
    {
        double cap = 1.0;
        for (std::size_t c = 0; c < channelCount; ++c)
        {
            const std::size_t w = c * kRunFrames + i;
            cap = std::min (capFromWindow (rooms[w], peaks[w], fault), cap);
        }
        firstMuted = fault ? std::min (firstMuted, i) : firstMuted;

        runGains[i] = gainComputer.step (cap, [step] (double previous, double) { return previous + (1.0 - previous) * step; });
        gains[i] = i >= firstMuted ? 0.0 : runGains[i];
    }

    // The input of lookaheadSamples + 32 frames ago under each frame's gain;
    // a fault outputs true silence, whatever the delayed samples hold.
    for (std::size_t c = 0; c < channelCount; ++c)
    {
        double* out = output[c];
        channelStates[c].outputDelay.processBlock (runSamples[c].data() + kTaps - 1, 1, out, 1, numFrames);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = i >= firstMuted ? 0.0 : out[i] * runGains[i];
    }

    ceilingDelay.processBlock (ceilings, 1, delayedCeilings != nullptr ? delayedCeilings : runCeilings.data(), 1, numFrames);
}

} // namespace ozl
