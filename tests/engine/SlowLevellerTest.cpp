/*
 * Tests SlowLeveller, which measures each channel's mean square over a window of a quarter second
 * of samples and takes the louder channel as detectorDb. It turns the excess over thresholdDbfs
 * into a 2:1 reduction with a 6 dB knee and smooths that into grDb with attack and release
 * coefficients. The reduction is then capped at maxGrDb, scaled by a 50 ms enable ramp, and
 * applied as one gain to all channels; detector and envelope keep running while disabled. A
 * wrapper feeds continuous 1 kHz sines. A reference struct restates the per-frame algorithm on a
 * copy of a prepared leveller, and processBlock under every available vector kernel must match it
 * and give the same bits for each kernel.
 */
#include "SlowLeveller.h"
#include "VectorKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{

// A 1 kHz sine at 48 kHz: 48 samples a period, so a 250 ms window holds
// whole periods and its mean square is amplitude^2 / 2.
double sine (int n, double amplitude)
{
    // 48 samples per period at 48 kHz makes a 1 kHz sine.
    return amplitude * std::sin (2.0 * std::numbers::pi * n / 48.0);
}

struct Leveller
{
    ozl::SlowLeveller leveller;
    // Counts frames run so far, keeping the sine's phase continuous across run calls.
    int n = 0;

    explicit Leveller (int channels = 2, bool enabled = false)
    {
        leveller.enabled = enabled;
        leveller.prepare (48000.0, channels);
    }

    // Runs frames of (left amplitude, right amplitude) sine; returns the
    // reduction of the last one and leaves its output in `frame`.
    double run (int frames, double left, double right)
    {
        double reduction = 0.0;
        for (int i = 0; i < frames; ++i, ++n)
        {
            // The frame is kept in the member so tests can read the last output.
            frame = { sine (n, left), sine (n, right) };
            reduction = leveller.processFrame (frame.data());
        }
        return reduction;
    }

    std::array<double, 2> frame {};
};

TEST (SlowLeveller, WindowRampAndDefaultTimesFollowTheRate)
{
    struct Case
    {
        double rate;
        int window;
    };
    // The window is a quarter second at each rate, and one sample when the rate is 0.
    for (const auto& c : { Case { 44100.0, 11025 }, Case { 48000.0, 12000 }, Case { 192000.0, 48000 }, Case { 0.0, 1 } })
    {
        ozl::SlowLeveller leveller;
        leveller.prepare (c.rate, 2);
        EXPECT_EQ (leveller.windowSamples, c.window) << c.rate;
        // Each channel keeps one stored square per window slot.
        EXPECT_EQ (leveller.channelState[1].squares.size(), static_cast<size_t> (c.window)) << c.rate;
        // The detector starts at -300 dB, the floor 10·log10(1e-30) that silence reads.
        EXPECT_EQ (leveller.detectorDb, -300.0);
    }

    ozl::SlowLeveller leveller;
    leveller.prepare (48000.0, 1);
    EXPECT_EQ (leveller.channels, 1);
    // At 48 kHz the ramp step 1/2400 spans 50 ms; the attack and release coefficients correspond
    // to 0.5 s and 2 s time constants.
    EXPECT_DOUBLE_EQ (leveller.rampStep, 1.0 / 2400.0);
    EXPECT_DOUBLE_EQ (leveller.attackCoefficient, std::exp (-1.0 / 24000.0));
    EXPECT_DOUBLE_EQ (leveller.releaseCoefficient, std::exp (-1.0 / 96000.0));

    leveller.prepare (0.0, 2);
    // A zero rate gives coefficients of 0, so the envelope follows the target at once.
    EXPECT_EQ (leveller.attackCoefficient, 0.0);
    EXPECT_EQ (leveller.releaseCoefficient, 0.0);
}

TEST (SlowLeveller, TwoToOneWithASixDbKnee)
{
    struct Case
    {
        double over;
        double target;
    };
    // Below -3 dB over threshold there is no reduction, and above +3 dB it is half the excess
    // (14.9897 gives 7.49485). Inside the knee the cases fit (over + 3)² / 24: 0 gives 9/24 =
    // 0.375, and 3 gives 36/24 = 1.5.
    for (const auto& c : { Case { -10.0, 0.0 }, Case { -3.0, 0.0 }, Case { 0.0, 0.375 }, Case { 3.0, 1.5 }, Case { 14.9897, 7.49485 } })
        EXPECT_NEAR (ozl::SlowLeveller::targetReductionDb (c.over), c.target, 1e-12) << c.over;

    // Value and slope meet the straight parts at both ends of the knee.
    const double e = 1e-6;
    EXPECT_NEAR (ozl::SlowLeveller::targetReductionDb (-3.0 + e) / e, 0.0, 1e-5);
    EXPECT_NEAR ((ozl::SlowLeveller::targetReductionDb (3.0) - ozl::SlowLeveller::targetReductionDb (3.0 - e)) / e, 0.5, 1e-5);
}

TEST (SlowLeveller, FullScaleSineSettlesAtTheCapWhileTheTargetRunsOn)
{
    Leveller l (2, true);
    // Six seconds lets the 0.5 s attack settle.
    const double reduction = l.run (6 * 48000, 1.0, 1.0);

    // A full-scale sine has mean square 0.5, which is -3.0103 dB.
    EXPECT_NEAR (l.leveller.detectorDb, -3.0103, 1e-4);
    // 7.4949 is the target for 14.9897 dB over, so the default threshold is -18 dBFS.
    EXPECT_NEAR (l.leveller.grDb, 7.4949, 1e-3);
    // The applied reduction stops at the default cap of 3 dB, and the output is the sine scaled by
    // 10^(-3/20).
    EXPECT_DOUBLE_EQ (reduction, 3.0);
    EXPECT_NEAR (l.frame[0], sine (l.n - 1, std::pow (10.0, -3.0 / 20.0)), 1e-12);
}

TEST (SlowLeveller, SwitchingFadesTheBuiltUpReductionInAndOutOver50Ms)
{
    Leveller l;
    // The leveller starts disabled, so it returns no reduction while grDb still builds.
    EXPECT_EQ (l.run (3 * 48000, 1.0, 1.0), 0.0);
    ASSERT_GT (l.leveller.grDb, 3.0) << "the detector and envelope run while switched off";
    EXPECT_EQ (l.frame[0], sine (l.n - 1, 1.0)) << "a switched-off leveller leaves the signal alone";

    l.leveller.enabled = true;
    // Each frame after enabling adds 1/2400 of the capped 3 dB, reaching it after 2400 frames, 50
    // ms.
    for (int i = 1; i <= 2400; ++i)
        ASSERT_NEAR (l.run (1, 1.0, 1.0), 3.0 * i / 2400.0, 1e-9) << "frame " << i;
    EXPECT_DOUBLE_EQ (l.run (100, 1.0, 1.0), 3.0);

    l.leveller.enabled = false;
    // Disabling takes the same 2400 steps back down.
    for (int i = 1; i <= 2400; ++i)
        ASSERT_NEAR (l.run (1, 1.0, 1.0), 3.0 * (2400 - i) / 2400.0, 1e-9) << "frame " << i;
    EXPECT_EQ (l.run (1, 1.0, 1.0), 0.0);

    // After a reset the ramp stands where the switch is: no fade.
    l.leveller.enabled = true;
    // reset puts the ramp at 1.0 because enabled is true, so no fade follows.
    l.leveller.reset();
    EXPECT_EQ (l.leveller.enableRamp, 1.0);
}

TEST (SlowLeveller, LouderChannelDrivesOneGainForBoth)
{
    Leveller l (2, true);
    // A 6 dB cap, below the 7.49 dB target, makes the cap the reduction.
    l.leveller.maxGrDb = 6.0;
    // The right channel at full scale is the louder one, so it sets the detector.
    const double reduction = l.run (6 * 48000, 0.25, 1.0);

    EXPECT_NEAR (l.leveller.detectorDb, -3.0103, 1e-4);
    EXPECT_NEAR (reduction, 6.0, 1e-9);
    const double gain = std::pow (10.0, -reduction / 20.0);
    // One gain from the shared reduction scales both channels.
    EXPECT_NEAR (l.frame[0], sine (l.n - 1, 0.25 * gain), 1e-12);
    EXPECT_NEAR (l.frame[1], sine (l.n - 1, gain), 1e-12);

    // Mono: the second slot is neither measured nor touched.
    Leveller mono (1, true);
    // Amplitude 0.01 in the only measured channel gives mean square 0.5e-4; the right slot's 1.0
    // is not measured.
    mono.run (48000, 0.01, 1.0);
    EXPECT_NEAR (mono.leveller.detectorDb, 10.0 * std::log10 (0.5e-4), 1e-6);
    EXPECT_EQ (mono.frame[1], sine (mono.n - 1, 1.0));
}

TEST (SlowLeveller, DetectorReadsExactSilenceOneFrameAfterTheRefreshThatEndsASilentWindow)
{
    Leveller l;
    const int w = l.leveller.windowSamples;
    // Loud audio runs for w + w/3 frames, so silence starts partway through the second window.
    l.run (w + w / 3, 0.9, 0.7);

    // The window from 2w to 3w - 1 is the first whole silent one. Frame
    // 3w - 1 still measures the add-and-subtract sums, which keep a rounding
    // residue; the refresh it ends with shows from the next frame on.
    l.run (3 * w - l.n, 0.0, 0.0);
    // At frame 3w - 1 the detector still shows a tiny residue, between -300 and -150 dB.
    EXPECT_GT (l.leveller.detectorDb, -300.0);
    EXPECT_LT (l.leveller.detectorDb, -150.0);
    // The refresh has just run: the count is back to 0, and both running sums took the fresh sums
    // of an all-silent window, exactly 0.
    EXPECT_EQ (l.leveller.refreshCount, 0);
    EXPECT_EQ (l.leveller.channelState[0].runningSum, 0.0);
    EXPECT_EQ (l.leveller.channelState[1].runningSum, 0.0);

    l.run (1, 0.0, 0.0);
    // The next frame measures the zeroed sums and reads the -300 dB floor.
    EXPECT_EQ (l.leveller.detectorDb, -300.0);
}

TEST (SlowLeveller, UnpreparedLevellerLeavesFramesAlone)
{
    ozl::SlowLeveller leveller;
    leveller.enabled = true;
    std::array<double, 2> frame { 1.0, -1.0 };
    // Though enabled, the unprepared leveller returns no reduction and leaves both samples
    // untouched.
    EXPECT_EQ (leveller.processFrame (frame.data()), 0.0);
    EXPECT_EQ (frame[0], 1.0);
    EXPECT_EQ (frame[1], -1.0);
}

} // namespace

namespace
{

// The leveller as first written, one frame at a time with the C library's
// logarithm and power, on the state and settings of a prepared leveller.
struct ReferenceLeveller
{
    // Copies the prepared leveller, so state and settings start identical; after that the copy is
    // advanced only by the code below.
    explicit ReferenceLeveller (const ozl::SlowLeveller& prepared) : l (prepared) {}

    double processFrame (double* frame)
    {
        const auto w = static_cast<std::size_t> (l.writeIndex);
        double level = 0.0;
        for (int c = 0; c < l.channels; ++c)
        {
            auto& state = l.channelState[c];
            const double s = frame[c] * frame[c];
            // Adds the new square and removes the one written a window ago in the same slot,
            // keeping a sum of the last windowSamples squares.
            state.runningSum += s - state.squares[w];
            // freshSum accumulates from zero since the last refresh. It later replaces runningSum,
            // discarding the rounding drift of the add-and-subtract updates.
            state.freshSum += s;
            state.squares[w] = s;
            // A drifted sum can dip below zero, so it is clamped before averaging; the louder
            // channel's mean square wins.
            level = std::max (level, std::max (state.runningSum, 0.0) / l.windowSamples);
        }
        if (++l.writeIndex == l.windowSamples)
            l.writeIndex = 0;
        // Every windowSamples frames, the fresh sums covering the frames since the last refresh
        // become the running sums.
        if (++l.refreshCount == l.windowSamples)
        {
            for (auto& state : l.channelState)
            {
                state.runningSum = state.freshSum;
                state.freshSum = 0.0;
            }
            l.refreshCount = 0;
        }

        // The 1e-30 floor avoids log10(0) and makes silence read -300 dB.
        l.detectorDb = 10.0 * std::log10 (std::max (level, 1e-30));
        const double target = ozl::SlowLeveller::targetReductionDb (l.detectorDb - l.thresholdDbfs);
        // Attack applies when the target asks for more reduction than grDb holds; release applies
        // otherwise.
        const double a = target > l.grDb ? l.attackCoefficient : l.releaseCoefficient;
        l.grDb = a * l.grDb + (1.0 - a) * target;
        // Values below 1e-12 snap to 0, so release ends at exactly no reduction.
        if (l.grDb < 1e-12)
            l.grDb = 0.0;
        // The ramp moves one rampStep per frame toward 1 when enabled and toward 0 when not,
        // clamped to [0, 1].
        l.enableRamp = l.enabled ? std::min (l.enableRamp + l.rampStep, 1.0) : std::max (l.enableRamp - l.rampStep, 0.0);

        const double reduction = l.enableRamp * std::min (l.grDb, l.maxGrDb);
        // With zero reduction no multiplication happens, so samples pass bit for bit.
        if (reduction > 0.0)
        {
            const double gain = std::pow (10.0, -reduction / 20.0);
            for (int c = 0; c < l.channels; ++c)
                frame[c] *= gain;
        }
        return reduction;
    }

    ozl::SlowLeveller l; // a copy, run by the reference code
};

} // namespace

// Blocks in any chunking and every build against the frame-by-frame
// reference, on loud noise with a quiet stretch, while the leveller is
// switched on and off; stereo and mono.
TEST (SlowLeveller, BlocksFollowTheReferenceInEveryBuild)
{
    const int frames = 60000;
    // Seeded Gaussian noise with standard deviation 0.3.
    std::mt19937 rng (9);
    std::normal_distribution<double> gaussian (0.0, 0.3);
    std::array<std::vector<double>, 2> input;
    for (auto& channel : input)
        for (int i = 0; i < frames; ++i)
            channel.push_back ((i / 12000) % 3 == 2 ? 0.01 * gaussian (rng) : gaussian (rng));

    for (const int channels : { 2, 1 })
    {
        std::array<std::vector<double>, 2> first;
        for (const auto kernel : availableVectorKernels())
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, kernel " << static_cast<int> (kernel));
            ozl::SlowLeveller leveller;
            leveller.prepare (48000.0, channels);
            leveller.kernel = kernel;
            leveller.thresholdDbfs = -24.0;
            leveller.maxGrDb = 6.0;
            // Copied after the settings, so the reference uses the same threshold and cap.
            ReferenceLeveller reference (leveller);

            auto output = input;
            auto expected = input;
            std::vector<double> reductions (frames);
            // Chunks of 256, 1, 99 and 256 frames, the last clipped to what remains.
            const std::array<int, 4> chunks { 256, 1, 99, 256 };
            for (int start = 0, k = 0; start < frames; ++k)
            {
                // Enabled for every chunk starting before frame 40000 and disabled after; both
                // sides switch at the same frame.
                const bool enabled = start < 40000;
                leveller.enabled = reference.l.enabled = enabled;
                const int count = std::min (chunks[k % chunks.size()], frames - start);
                double* data[2] { output[0].data() + start, output[1].data() + start };
                // Processes the chunk in place and writes one reduction per frame.
                leveller.processBlock (data, count, reductions.data() + start);
                for (int i = start; i < start + count; ++i)
                {
                    std::array<double, 2> frame { expected[0][i], expected[1][i] };
                    // The reference runs the same frames one at a time on its own copy of the
                    // input.
                    ASSERT_TRUE (closeTo (reductions[i], reference.processFrame (frame.data()))) << "frame " << i;
                    expected[0][i] = frame[0];
                    expected[1][i] = frame[1];
                }
                start += count;
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    ASSERT_TRUE (closeTo (output[c][i], expected[c][i])) << "channel " << c << ", frame " << i;
            EXPECT_TRUE (closeTo (leveller.detectorDb, reference.l.detectorDb));
            EXPECT_TRUE (closeTo (leveller.grDb, reference.l.grDb));
            // A reduction above 3 dB shows the leveller engaged.
            EXPECT_GT (*std::max_element (reductions.begin(), reductions.end()), 3.0) << "the leveller worked";
            // By the last frame the ramp has faded the reduction fully out.
            EXPECT_EQ (reductions.back(), 0.0) << "and was switched off";

            // The first kernel's output is kept, and every later kernel must match it exactly.
            if (first[0].empty())
                first = output;
            EXPECT_EQ (output, first) << "every build gives the same bits";
        }
    }
}

