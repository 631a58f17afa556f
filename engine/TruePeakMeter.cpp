#include "TruePeakMeter.h"

#include "KaiserWindow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ozl
{

void TruePeakMeter::prepare (double sampleRate, std::int32_t numChannels)
{
    channels = numChannels < 2 ? 1 : 2;
    // From the nominal rate: a host may report 96000.3 or 176399.7 Hz.
    const double nominalRate = std::round (sampleRate);
    factor = nominalRate <= 96000.0 ? 8 : (nominalRate < 176400.0 ? 4 : 2);

    const auto f = static_cast<std::size_t> (factor);
    const std::size_t length = kTaps * f;
    const double centre = static_cast<double> (length / 2);
    const double halfWidth = centre;

    std::vector<double> prototype (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double n = static_cast<double> (i) - centre;
        const double arg = std::numbers::pi * n / factor;
        const double sinc = n == 0.0 ? 1.0 : std::sin (arg) / arg;
        prototype[i] = sinc * kaiserWindow (n / halfWidth, 8.0);
    }

    phases.assign (f - 1, std::vector<double> (kTaps));
    for (std::size_t p = 1; p < f; ++p)
    {
        double sum = 0.0;
        for (std::size_t k = 0; k < kTaps; ++k)
            sum += prototype[p + k * f];

        auto& phase = phases[p - 1];
        for (std::size_t k = 0; k < kTaps; ++k)
            phase[kTaps - 1 - k] = prototype[p + k * f] / sum;
    }

    kernels = {};
    for (std::size_t p = 0; p < phases.size(); ++p)
        std::copy (phases[p].begin(), phases[p].end(), kernels[p].begin());
    kernel = fastestVectorKernel();
    designScreen();

    reset();
}

void TruePeakMeter::designScreen() noexcept
{
    screenBounds = {};
    for (const auto& phase : phases)
        for (std::size_t k = 0; k < kTaps; ++k)
            screenBounds[k] = std::max (screenBounds[k], std::abs (phase[k]));
}

void TruePeakMeter::reset() noexcept
{
    for (auto& channelHistory : history)
        channelHistory.fill (0.0);
    historyIndex = 0;
}

double TruePeakMeter::processFrame (const double* frame) noexcept
{
    const double* const channelData[2] { frame, frame + (channels - 1) };
    double peak = 0.0;
    processBlock (channelData, 1, &peak);
    return peak;
}

void TruePeakMeter::processBlock (const double* const* channelData, std::int32_t numFrames, double* truePeaks) noexcept
{
    withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE { processBlockWith<Width, false> (channelData, numFrames, truePeaks, 0.0); });
}

double TruePeakMeter::blockPeak (const double* const* channelData, std::int32_t numFrames, double floor) noexcept
{
    // A frame whose estimate cannot exceed floor does not change the result,
    // whatever is written for it.
    double peak = floor;
    for (std::int32_t start = 0; start < numFrames; start += kRunFrames)
    {
        const std::int32_t count = std::min (kRunFrames, numFrames - start);
        const double* const run[2] { channelData[0] + start, channelData[channels - 1] + start };
        withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE { processBlockWith<Width, true> (run, count, runPeaks.data(), peak); });
        peak = std::max (peak, *std::max_element (runPeaks.begin(), runPeaks.begin() + count));
    }
    return peak;
}

namespace
{

// The sums of Count phases from First on, for Group vectors of frames side by
// side, folded into their peaks: one load of each window vector and one
// broadcast of each tap serve all of them. Each phase's sum still runs over
// its taps in order, oldest first, exactly as a plain loop over one kernel
// would.
template <typename L, int Group, int First, int Count, typename Kernels>
[[gnu::always_inline]] inline void phaseSums (const Kernels& kernels, const double* w, typename L::Real* peak) noexcept
{
    using Real = typename L::Real;
    Real acc[Count][Group];
    for (auto& phase : acc)
        for (auto& a : phase)
            a = L::splat (0.0);

    for (std::size_t k = 0; k < TruePeakMeter::kTaps; ++k)
    {
        Real x[Group];
        for (int g = 0; g < Group; ++g)
            x[g] = L::load (w + k + static_cast<std::size_t> (g * L::width));
        for (int p = 0; p < Count; ++p)
        {
            const Real tap = L::broadcast (kernels[static_cast<std::size_t> (First + p)].data() + k);
            for (int g = 0; g < Group; ++g)
                acc[p][g] += tap * x[g];
        }
    }

    for (int p = 0; p < Count; ++p)
        for (int g = 0; g < Group; ++g)
            peak[g] = L::max (peak[g], L::abs (acc[p][g]));
}

// The sample peaks and all phases of Group vectors of frames, whose windows
// start at w (and w + width, ...) in each channel. Phases go four at a time:
// with two vectors of frames that is eight sums, their two window vectors, a
// tap and a product, well within the sixteen registers of the AVX2 build.
//
// Screened: a channel's phases are left out where a bound on all of them,
// the sum of its window's magnitudes weighted by each tap's largest magnitude
// over the phases, shows that none exceeds floor.
template <typename L, int Group, int Phases, int Channels, bool Screened, typename Windows, typename Kernels>
[[gnu::always_inline]] inline void framePeaks (const Windows& window, const Kernels& kernels, const double* screen, double floor, int f, double* truePeaks) noexcept
{
    using Real = typename L::Real;
    Real peak[Group];
    for (auto& p : peak)
        p = L::splat (0.0);

    for (std::size_t c = 0; c < Channels; ++c)
    {
        // The window of frame f ends at its own sample, w[64 + f].
        const double* w = window[c].data() + 1 + f;
        for (int g = 0; g < Group; ++g)
            peak[g] = L::max (peak[g], L::abs (L::load (w + TruePeakMeter::kTaps - 1 + g * L::width)));

        if constexpr (Screened)
        {
            Real bound[Group];
            for (auto& b : bound)
                b = L::splat (0.0);
            for (std::size_t k = 0; k < TruePeakMeter::kTaps; ++k)
            {
                const Real weight = L::broadcast (screen + k);
                for (int g = 0; g < Group; ++g)
                    bound[g] += weight * L::abs (L::load (w + k + static_cast<std::size_t> (g * L::width)));
            }

            // Rounded, the bound may fall short of its exact value and each
            // phase's sum may exceed its own, each by less than 64 units of
            // rounding relative to the sum of its terms' magnitudes: the
            // margin is far above both.
            bool below = true;
            for (int g = 0; g < Group; ++g)
            {
                const Real margined = bound[g] * (1.0 + 1e-12);
                below = below && vectormath::allLanes (margined <= floor);
            }
            if (below)
                continue;
        }

        constexpr int firstCount = Group == 1 ? Phases : std::min (Phases, 4);
        if constexpr (firstCount > 0)
            phaseSums<L, Group, 0, firstCount> (kernels, w, peak);
        if constexpr (Phases > firstCount)
            phaseSums<L, Group, firstCount, Phases - firstCount> (kernels, w, peak);
    }

    for (int g = 0; g < Group; ++g)
        L::store (truePeaks + f + g * L::width, peak[g]);
}

} // namespace

// Frames side by side, several vectors of Width at a time; the rest one
// vector (or frame) at a time.
template <int Width, int Phases, int Channels, bool Screened>
[[gnu::always_inline]] inline void TruePeakMeter::processRun (const double* const* channelData, std::int32_t numFrames, double* truePeaks, double floor) noexcept
{
    const auto n = static_cast<std::size_t> (numFrames);
    for (std::size_t c = 0; c < Channels; ++c)
    {
        auto& w = window[c];
        const double* newest = history[c].data() + historyIndex;
        std::copy (newest, newest + kTaps, w.begin());
        std::copy (channelData[c], channelData[c] + n, w.begin() + kTaps);
    }

    constexpr int kGroup = 2;
    int f = 0;
    for (; f + kGroup * Width <= numFrames; f += kGroup * Width)
        framePeaks<vectormath::Lanes<Width>, kGroup, Phases, Channels, Screened> (window, kernels, screenBounds.data(), floor, f, truePeaks);

    vectormath::forLanes<Width> (numFrames - f, [&]<typename L> (int i) OZL_ALWAYS_INLINE {
        framePeaks<L, 1, Phases, Channels, Screened> (window, kernels, screenBounds.data(), floor, f + i, truePeaks);
    });

    // The last 64 samples become the history, oldest first from index 0.
    for (std::size_t c = 0; c < Channels; ++c)
    {
        const double* last = window[c].data() + n;
        std::copy (last, last + kTaps, history[c].begin());
        std::copy (last, last + kTaps, history[c].begin() + kTaps);
    }
    historyIndex = 0;
}

template <int Width, bool Screened>
[[gnu::always_inline]] inline void TruePeakMeter::processBlockWith (const double* const* channelData, std::int32_t numFrames, double* truePeaks, double floor) noexcept
{
    for (std::int32_t start = 0; start < numFrames; start += kRunFrames)
    {
        const std::int32_t count = std::min (kRunFrames, numFrames - start);
        const double* const run[2] { channelData[0] + start, channelData[channels - 1] + start };
        double* const peaks = truePeaks + start;

        const bool stereo = channels == 2;
        switch (factor)
        {
            case 8: stereo ? processRun<Width, 7, 2, Screened> (run, count, peaks, floor) : processRun<Width, 7, 1, Screened> (run, count, peaks, floor); break;
            case 4: stereo ? processRun<Width, 3, 2, Screened> (run, count, peaks, floor) : processRun<Width, 3, 1, Screened> (run, count, peaks, floor); break;
            case 2: stereo ? processRun<Width, 1, 2, Screened> (run, count, peaks, floor) : processRun<Width, 1, 1, Screened> (run, count, peaks, floor); break;
            default: stereo ? processRun<Width, 0, 2, false> (run, count, peaks, floor) : processRun<Width, 0, 1, false> (run, count, peaks, floor); break;
        }
    }
}

} // namespace ozl
