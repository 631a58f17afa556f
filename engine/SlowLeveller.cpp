/*
 * Reduces the level of one or two channels by a slowly smoothed amount, driven by the louder
 * channel's mean square over a window of about 250 ms. processFrame and processBlock both feed
 * processRun in runs of up to 256 frames. Each run first updates per-channel sums of squares held
 * in a ring, and refreshes them exactly once per window. It then turns the sums into a detector
 * level in dB and a knee-shaped target, and smooths the target with separate rising and falling
 * coefficients. After the enable fade and the cap, samples are scaled in place only if some frame
 * in the run is reduced.
 */
#include "SlowLeveller.h"
#include "OnePole.h"

#include <algorithm>
#include <cmath>

namespace ozl
{

namespace
{
    // Target reduction in dB for a level overDb above the threshold: none up
    // to 3 dB below it, 2:1 from 3 dB above it, a quadratic knee between.
    template <typename L>
    [[gnu::always_inline]] inline typename L::Real reductionFor (const typename L::Real& overDb) noexcept
    {
        // The knee is continuous at both ends. At overDb 3, (3 + 3)^2 / 24 = 1.5 equals 0.5 x 3,
        // and at the threshold itself it gives 9 / 24 = 0.375 dB.
        const auto knee = overDb + 3.0;
        const auto soft = 0.5 * knee * knee / 12.0;
        const auto above = 0.5 * overDb;
        return overDb <= -3.0 ? L::splat (0.0) : (overDb >= 3.0 ? above : soft);
    }
} // namespace

void SlowLeveller::prepare (double newSampleRate, std::int32_t numChannels)
{
    sampleRate = newSampleRate;
    // Any count below 2, zero and negatives included, is treated as mono.
    channels = numChannels < 2 ? 1 : 2;

    // At 48000 Hz this is 12000 samples. A rate that rounds to fewer than 2 still gets a
    // one-sample window.
    const auto window = std::lround (0.25 * sampleRate);
    windowSamples = window < 2 ? 1 : static_cast<std::int32_t> (window);

    for (auto& state : channelState)
        state.squares.assign (static_cast<std::size_t> (windowSamples), 0.0);

    // At 48000 Hz the step is 1 / 2400, so a switch fades over 2400 frames. The floor of 1 keeps
    // the step at most 1.
    rampStep = 1.0 / std::max (0.05 * sampleRate, 1.0);
    kernel = fastestVectorKernel();
    // The times are 0.5 s for rising reduction and 2 s for falling reduction, passed as seconds.
    attackCoefficient = onePoleCoefficient (0.5, sampleRate);
    releaseCoefficient = onePoleCoefficient (2.0, sampleRate);

    reset();
}

void SlowLeveller::reset() noexcept
{
    for (auto& state : channelState)
    {
        std::fill (state.squares.begin(), state.squares.end(), 0.0);
        state.runningSum = 0.0;
        state.freshSum = 0.0;
    }

    writeIndex = 0;
    refreshCount = 0;
    // reset jumps the fade straight to its end state, so no fade follows a reset.
    enableRamp = enabled ? 1.0 : 0.0;
    grDb = 0.0;
    detectorDb = -300.0;
}

double SlowLeveller::targetReductionDb (double overDb) noexcept
{
    return reductionFor<vectormath::Lanes<1>> (overDb);
}

double SlowLeveller::processFrame (double* frame) noexcept
{
    // In mono both pointers address frame[0]. In stereo the second points at frame[1] of the
    // interleaved pair.
    double* const channelData[2] { frame, frame + (channels - 1) };
    double reduction = 0.0;
    processBlock (channelData, 1, &reduction);
    return reduction;
}

void SlowLeveller::processBlock (double* const* channelData, std::int32_t numFrames, double* reductions) noexcept
{
    // Not prepared yet: there is no window to measure in.
    if (channelState[0].squares.empty())
    {
        // The samples are left untouched. Clamping at 0 keeps a negative count from reaching
        // fill_n.
        std::fill_n (reductions, std::max (numFrames, 0), 0.0);
        return;
    }

    withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE {
        for (std::int32_t start = 0; start < numFrames; start += kRunFrames)
        {
            // Mono passes channel 0 twice. processRun only reads or writes the second pointer when
            // channels is 2.
            double* const run[2] { channelData[0] + start, channelData[channels - 1] + start };
            processRun<Width> (run, std::min (kRunFrames, numFrames - start), reductions + start);
        }
    });
}

template <int Width>
[[gnu::always_inline]] inline void SlowLeveller::processRun (double* const* channelData, std::int32_t numFrames, double* reductions) noexcept
{
    // Each channel's sum of squares over the window, the sums kept in
    // registers for the run.
    std::array<double, 2> running { channelState[0].runningSum, channelState[1].runningSum };
    std::array<double, 2> fresh { channelState[0].freshSum, channelState[1].freshSum };
    const std::array<double*, 2> squares { channelState[0].squares.data(), channelState[1].squares.data() };

    for (std::int32_t f = 0; f < numFrames; ++f)
    {
        const auto w = static_cast<std::size_t> (writeIndex);
        for (std::size_t c = 0; c < static_cast<std::size_t> (channels); ++c)
        {
            const double x = channelData[c][f];
            const double s = x * x;
            // The ring slot at writeIndex holds the square from windowSamples frames ago, which
            // now leaves the window.
            running[c] += s - squares[c][w];
            fresh[c] += s;
            squares[c][w] = s;
            runSums[c][static_cast<std::size_t> (f)] = running[c];
        }

        if (++writeIndex == windowSamples)
            writeIndex = 0;

        // Every window, the running sums take the exact sums of the window just
        // completed, so add-and-subtract rounding never accumulates.
        if (++refreshCount == windowSamples)
        {
            running = fresh;
            fresh = {};
            refreshCount = 0;
        }
    }

    // Both channels' sums are saved back. In mono, channel 1's values pass through unchanged.
    for (std::size_t c = 0; c < 2; ++c)
    {
        channelState[c].runningSum = running[c];
        channelState[c].freshSum = fresh[c];
    }

    // The louder channel's mean square, in dB, and the target reduction.
    const double threshold = thresholdDbfs;
    const auto window = static_cast<double> (windowSamples);
    const bool stereo = channels == 2;
    vectormath::forLanes<Width> (numFrames, [&]<typename L> (int f) OZL_ALWAYS_INLINE {
        // Rounding can leave a running sum slightly negative, so it is clamped at zero before the
        // mean.
        auto level = L::max (L::splat (0.0), L::max (L::load (runSums[0].data() + f), L::splat (0.0)) / window);
        if (stereo)
            level = L::max (level, L::max (L::load (runSums[1].data() + f), L::splat (0.0)) / window);
        // The 1e-30 floor makes silence read -300 dB. For example, a full-scale sine has mean
        // square 0.5, about -3 dB; with the threshold at -18 this is 15 dB over, so the target is
        // 7.5 dB.
        const auto detector = 10.0 * vectormath::log10<L> (L::max (level, L::splat (1e-30)));
        L::store (runDetector.data() + f, detector);
        L::store (runTarget.data() + f, reductionFor<L> (detector - threshold));
    });
    // A run always has at least one frame, so the index is valid.
    detectorDb = runDetector[static_cast<std::size_t> (numFrames - 1)];

    bool anyReduction = false;
    for (std::int32_t f = 0; f < numFrames; ++f)
    {
        const double target = runTarget[static_cast<std::size_t> (f)];
        // A larger reduction is approached with the 0.5 s coefficient, and a smaller one with the
        // 2 s coefficient.
        const double a = target > grDb ? attackCoefficient : releaseCoefficient;
        grDb = a * grDb + (1.0 - a) * target;
        // Snapping tiny residues to exactly zero lets the untouched path below take over once the
        // reduction has decayed.
        if (grDb < 1e-12)
            grDb = 0.0;

        enableRamp = enabled ? std::min (enableRamp + rampStep, 1.0) : std::max (enableRamp - rampStep, 0.0);
        // The cap applies before the fade. With the defaults, the 7.5 dB target above is limited
        // to 3 dB and then scaled by the fade level.
        reductions[f] = enableRamp * std::min (grDb, maxGrDb);
        anyReduction = anyReduction || reductions[f] > 0.0;
    }

    // With no reduction anywhere in the run, the samples are left exactly as they came in.
    if (! anyReduction)
        return;

    double* const x0 = channelData[0];
    double* const x1 = channelData[channels - 1];
    vectormath::forLanes<Width> (numFrames, [&]<typename L> (int f) OZL_ALWAYS_INLINE {
        const auto reduction = L::load (reductions + f);
        // For example, 3 dB gives a gain of about 0.708.
        const auto gain = vectormath::exp10<L> (-reduction / 20.0);
        // Frames with zero reduction keep their samples exactly rather than being multiplied by
        // 10^0.
        const auto reducing = reduction > 0.0;
        const auto left = L::load (x0 + f);
        L::store (x0 + f, reducing ? left * gain : left);
        if (stereo)
        {
            const auto right = L::load (x1 + f);
            L::store (x1 + f, reducing ? right * gain : right);
        }
    });
}

} // namespace ozl
