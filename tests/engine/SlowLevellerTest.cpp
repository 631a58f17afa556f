#include "SlowLeveller.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{

// A 1 kHz sine at 48 kHz: 48 samples a period, so a 250 ms window holds
// whole periods and its mean square is amplitude^2 / 2.
double sine (int n, double amplitude)
{
    return amplitude * std::sin (2.0 * std::numbers::pi * n / 48.0);
}

struct Leveller
{
    ozl::SlowLeveller leveller;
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
    for (const auto& c : { Case { 44100.0, 11025 }, Case { 48000.0, 12000 }, Case { 192000.0, 48000 }, Case { 0.0, 1 } })
    {
        ozl::SlowLeveller leveller;
        leveller.prepare (c.rate, 2);
        EXPECT_EQ (leveller.windowSamples, c.window) << c.rate;
        EXPECT_EQ (leveller.channelState[1].squares.size(), static_cast<size_t> (c.window)) << c.rate;
        EXPECT_EQ (leveller.detectorDb, -300.0);
    }

    ozl::SlowLeveller leveller;
    leveller.prepare (48000.0, 1);
    EXPECT_EQ (leveller.channels, 1);
    EXPECT_DOUBLE_EQ (leveller.rampStep, 1.0 / 2400.0);
    EXPECT_DOUBLE_EQ (leveller.attackCoefficient, std::exp (-1.0 / 24000.0));
    EXPECT_DOUBLE_EQ (leveller.releaseCoefficient, std::exp (-1.0 / 96000.0));

    leveller.prepare (0.0, 2);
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
    const double reduction = l.run (6 * 48000, 1.0, 1.0);

    EXPECT_NEAR (l.leveller.detectorDb, -3.0103, 1e-4);
    EXPECT_NEAR (l.leveller.grDb, 7.4949, 1e-3);
    EXPECT_DOUBLE_EQ (reduction, 3.0);
    EXPECT_NEAR (l.frame[0], sine (l.n - 1, std::pow (10.0, -3.0 / 20.0)), 1e-12);
}

TEST (SlowLeveller, SwitchingFadesTheBuiltUpReductionInAndOutOver50Ms)
{
    Leveller l;
    EXPECT_EQ (l.run (3 * 48000, 1.0, 1.0), 0.0);
    ASSERT_GT (l.leveller.grDb, 3.0) << "the detector and envelope run while switched off";
    EXPECT_EQ (l.frame[0], sine (l.n - 1, 1.0)) << "a switched-off leveller leaves the signal alone";

    l.leveller.enabled = true;
    for (int i = 1; i <= 2400; ++i)
        ASSERT_NEAR (l.run (1, 1.0, 1.0), 3.0 * i / 2400.0, 1e-9) << "frame " << i;
    EXPECT_DOUBLE_EQ (l.run (100, 1.0, 1.0), 3.0);

    l.leveller.enabled = false;
    for (int i = 1; i <= 2400; ++i)
        ASSERT_NEAR (l.run (1, 1.0, 1.0), 3.0 * (2400 - i) / 2400.0, 1e-9) << "frame " << i;
    EXPECT_EQ (l.run (1, 1.0, 1.0), 0.0);

    // After a reset the ramp stands where the switch is: no fade.
    l.leveller.enabled = true;
    l.leveller.reset();
    EXPECT_EQ (l.leveller.enableRamp, 1.0);
}

TEST (SlowLeveller, LouderChannelDrivesOneGainForBoth)
{
    Leveller l (2, true);
    l.leveller.maxGrDb = 6.0;
    const double reduction = l.run (6 * 48000, 0.25, 1.0);

    EXPECT_NEAR (l.leveller.detectorDb, -3.0103, 1e-4);
    EXPECT_NEAR (reduction, 6.0, 1e-9);
    const double gain = std::pow (10.0, -reduction / 20.0);
    EXPECT_NEAR (l.frame[0], sine (l.n - 1, 0.25 * gain), 1e-12);
    EXPECT_NEAR (l.frame[1], sine (l.n - 1, gain), 1e-12);

    // Mono: the second slot is neither measured nor touched.
    Leveller mono (1, true);
    mono.run (48000, 0.01, 1.0);
    EXPECT_NEAR (mono.leveller.detectorDb, 10.0 * std::log10 (0.5e-4), 1e-6);
    EXPECT_EQ (mono.frame[1], sine (mono.n - 1, 1.0));
}

TEST (SlowLeveller, DetectorReadsExactSilenceOneFrameAfterTheRefreshThatEndsASilentWindow)
{
    Leveller l;
    const int w = l.leveller.windowSamples;
    l.run (w + w / 3, 0.9, 0.7);

    // The window from 2w to 3w - 1 is the first whole silent one. Frame
    // 3w - 1 still measures the add-and-subtract sums, which keep a rounding
    // residue; the refresh it ends with shows from the next frame on.
    l.run (3 * w - l.n, 0.0, 0.0);
    EXPECT_GT (l.leveller.detectorDb, -300.0);
    EXPECT_LT (l.leveller.detectorDb, -150.0);
    EXPECT_EQ (l.leveller.refreshCount, 0);
    EXPECT_EQ (l.leveller.channelState[0].runningSum, 0.0);
    EXPECT_EQ (l.leveller.channelState[1].runningSum, 0.0);

    l.run (1, 0.0, 0.0);
    EXPECT_EQ (l.leveller.detectorDb, -300.0);
}

TEST (SlowLeveller, UnpreparedLevellerLeavesFramesAlone)
{
    ozl::SlowLeveller leveller;
    leveller.enabled = true;
    std::array<double, 2> frame { 1.0, -1.0 };
    EXPECT_EQ (leveller.processFrame (frame.data()), 0.0);
    EXPECT_EQ (frame[0], 1.0);
    EXPECT_EQ (frame[1], -1.0);
}

} // namespace
