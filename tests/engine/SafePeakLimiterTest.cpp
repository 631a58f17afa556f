/*
 * Exercises SafePeakLimiter through a wrapper that prepares it at 48 kHz for one or two channels
 * with a lookahead bound of 240, sets lookahead and release, and runs one stereo frame per call.
 * Each call returns outputs, per-channel gains and the ceiling delayed with the audio. The tests
 * cover the linear gain ramp that meets a peak exactly as it leaves the lookahead and the one-pole
 * release after it. They also check that no output sample exceeds the ceiling that arrived with
 * its input, plus stereo link, bit-exact agreement across link changes and block sizes, and
 * clamping of settings. prepare must come before setLookaheadSamples, which clamps to the bound
 * prepare sets.
 */
#include "SafePeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{

// Results of one processFrame call. Both slots exist even for a one-channel limiter, whose second
// gain the tests leave out.
struct Frame
{
    std::array<double, 2> output {};
    std::array<double, 2> gains {};
    double delayedCeiling = 0.0;
};

struct Limiter
{
    ozl::SafePeakLimiter limiter;

    Limiter (int channels, int lookahead, double releaseMs)
    {
        // prepare comes first because the lookahead set next is clamped to the 240 bound it
        // establishes.
        limiter.prepare (48000.0, channels, 240);
        limiter.setLookaheadSamples (lookahead);
        limiter.setReleaseMilliseconds (releaseMs);
    }

    Frame run (double left, double right, double ceiling)
    {
        Frame frame;
        const std::array<double, 2> input { left, right };
        limiter.processFrame (input.data(), ceiling, frame.output.data(), frame.delayedCeiling, frame.gains.data());
        return frame;
    }
};

// One requirement of 0.5 between requirements of 1, with lookahead 4.
std::vector<double> gainsAroundPeak (double releaseCoefficient)
{
    // A release of 0 ms gives coefficient 0, which is then overwritten directly, bypassing the
    // millisecond conversion.
    Limiter l (1, 4, 0.0);
    l.limiter.releaseCoefficient = releaseCoefficient;

    std::vector<double> gains;
    for (int i = 0; i < 16; ++i)
        gains.push_back (l.run (i == 6 ? 2.0 : 0.5, 0.0, 1.0).gains[0]);
    return gains;
}

TEST (SafePeakLimiter, LinearRampAroundASinglePeak)
{
    // The gain descends 0.1 per frame from 1 at frame 5 to 0.5 at frame 10, spreading the drop
    // over five frames. With coefficient 0 it rises at the same slope.
    const auto gains = gainsAroundPeak (0.0);
    // The peak enters at frame 6 and is output at frame 10.
    const std::vector<double> expected { 1, 1, 1, 1, 1, 1, 0.9, 0.8, 0.7, 0.6, 0.5, 0.6, 0.7, 0.8, 0.9, 1 };

    ASSERT_EQ (gains.size(), expected.size());
    for (size_t i = 0; i < gains.size(); ++i)
        EXPECT_NEAR (gains[i], expected[i], 1e-12) << "frame " << i;
}

TEST (SafePeakLimiter, OnePoleReleaseAfterThePeak)
{
    const auto gains = gainsAroundPeak (0.5);

    // With coefficient 0.5 each later gain is 0.5 × previous + 0.5 × the linear ramp's value. That
    // gives 0.5·0.5 + 0.5·0.6 = 0.55, then 0.5·0.55 + 0.5·0.7 = 0.625, then 0.5·0.625 + 0.5·0.8 =
    // 0.7125.
    EXPECT_NEAR (gains[10], 0.5, 1e-12);
    EXPECT_NEAR (gains[11], 0.55, 1e-12);
    EXPECT_NEAR (gains[12], 0.625, 1e-12);
    EXPECT_NEAR (gains[13], 0.7125, 1e-12);
}

TEST (SafePeakLimiter, PeakComesOutAtTheCeilingAfterTheLookahead)
{
    Limiter l (2, 4, 10.0);
    std::vector<Frame> frames;
    for (int i = 0; i < 12; ++i)
        frames.push_back (l.run (i == 3 ? 1.6 : 0.1, 0.0, 0.8));

    // The delay line starts silent, so the first four frames output 0.0.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (frames[i].output[0], 0.0) << "silence while the lookahead fills";

    // The 1.6 entering at frame 3 leaves at frame 7, scaled to exactly the ceiling 0.8.
    EXPECT_DOUBLE_EQ (frames[7].output[0], 0.8);
    // Before the delay fills the reported ceiling is 1.0; frame 4 reports frame 0's 0.8.
    EXPECT_EQ (frames[3].delayedCeiling, 1.0);
    EXPECT_EQ (frames[4].delayedCeiling, 0.8);
}

// Random and adversarial material: never an output sample above the ceiling
// that arrived with its input.
TEST (SafePeakLimiter, OutputNeverExceedsTheCeilingOfItsInput)
{
    // Covers no lookahead, a single frame, odd and typical sizes, and the 240 bound itself.
    for (const int lookahead : { 0, 1, 7, 96, 240 })
    {
        Limiter l (2, lookahead, 2.0);
        l.limiter.link = 0.3;
        // The seed depends on the lookahead, so each pass sees different material.
        std::mt19937_64 random (static_cast<unsigned> (lookahead) + 1);
        std::uniform_real_distribution<double> unit (0.0, 1.0);

        std::vector<double> ceilings;
        for (int i = 0; i < 40000; ++i)
        {
            // The ceiling changes every frame, anywhere in [0.25, 1.0).
            const double ceiling = 0.25 + 0.75 * unit (random);
            double left = 0.0;
            double right = 0.0;
            // The material changes every 997 frames, cycling through four kinds. These are uniform
            // noise to ±2, sparse spikes of 1e4 and -3e3, and values at the ceiling or up to a
            // relative 4e-15 above it. The fourth kind puts an amplitude-8 sine beside the next
            // double above the ceiling.
            switch ((i / 997) % 4)
            {
                case 0: left = (unit (random) - 0.5) * 4.0; right = (unit (random) - 0.5) * 4.0; break;
                case 1: left = (i % 50 == 0) ? 1.0e4 : 0.0; right = (i % 37 == 0) ? -3.0e3 : 0.0; break;
                case 2: left = ceiling * (1.0 + 1e-15 * (i % 5)); right = -ceiling; break;
                default: left = std::sin (i * 0.31) * 8.0; right = std::nextafter (ceiling, 2.0); break;
            }

            ceilings.push_back (ceiling);
            const auto frame = l.run (left, right, ceiling);

            // Only once the delay has filled does each output correspond to a known input.
            if (i >= lookahead)
            {
                // The bound is the ceiling that came in lookahead frames earlier, together with
                // the sample now leaving.
                const double allowed = ceilings[static_cast<size_t> (i - lookahead)];
                ASSERT_LE (std::abs (frame.output[0]), allowed) << "lookahead " << lookahead << " frame " << i;
                ASSERT_LE (std::abs (frame.output[1]), allowed) << "lookahead " << lookahead << " frame " << i;
                // The delayed ceiling must equal that bound exactly.
                ASSERT_EQ (frame.delayedCeiling, allowed);
            }
        }
    }
}

TEST (SafePeakLimiter, StereoLink)
{
    struct Case
    {
        double link;
        double expectedRight;
    };

    // Left 2.0 over ceiling 1.0 needs 0.5, while right 0.25 needs none. Full link gives the right
    // the left's 0.5, no link leaves it at 1.0, and half link gives √0.5; all three equal 0.5
    // raised to the link.
    for (const auto& c : { Case { 1.0, 0.5 }, Case { 0.0, 1.0 }, Case { 0.5, std::sqrt (0.5) } })
    {
        // No lookahead and release 0, so the first frame's gains show the link directly.
        Limiter l (2, 0, 0.0);
        l.limiter.link = c.link;
        const auto frame = l.run (2.0, 0.25, 1.0);
        EXPECT_NEAR (frame.gains[0], 0.5, 1e-12) << "link " << c.link;
        EXPECT_NEAR (frame.gains[1], c.expectedRight, 1e-12) << "link " << c.link;
    }
}

// With equal channels the link changes nothing: a limiter whose link goes
// from full to partial and back must follow, bit for bit, one that kept a
// partial link throughout, whatever it does internally while fully linked.
TEST (SafePeakLimiter, LinkChangesKeepBothChannelsState)
{
    Limiter switching (2, 96, 20.0);
    Limiter partial (2, 96, 20.0);
    partial.limiter.link = 0.5;
    std::mt19937_64 random (5);
    std::uniform_real_distribution<double> unit (-2.0, 2.0);

    for (int i = 0; i < 12000; ++i)
    {
        // The link alternates between 1.0 and 0.5 every 3000 frames, while the other limiter stays
        // at 0.5.
        switching.limiter.link = (i / 3000) % 2 == 0 ? 1.0 : 0.5;
        const double x = unit (random);
        // Both channels get the same sample, so the link value must not change the result.
        const auto a = switching.run (x, x, 0.9);
        const auto b = partial.run (x, x, 0.9);
        // ASSERT_EQ on the arrays demands identical bits, not closeness.
        ASSERT_EQ (a.gains, b.gains) << "frame " << i;
        ASSERT_EQ (a.output, b.output) << "frame " << i;
    }
}

// Blocks of any size, in place, give the frame-by-frame outputs and the
// smallest gain of each frame, bit for bit.
TEST (SafePeakLimiter, BlocksMatchFrames)
{
    for (const int channels : { 1, 2 })
        for (const double link : { 1.0, 0.3 })
        {
            // Reference limiter, driven one frame at a time.
            Limiter byFrame (channels, 96, 20.0);
            Limiter byBlock (channels, 96, 20.0);
            byFrame.limiter.link = byBlock.limiter.link = link;
            std::mt19937_64 random (11);
            std::uniform_real_distribution<double> unit (-2.0, 2.0);

            const int frames = 3000;
            std::array<std::vector<double>, 2> data;
            std::vector<double> ceilings;
            for (int i = 0; i < frames; ++i)
            {
                data[0].push_back (unit (random));
                // The right channel runs at half level, so the channels differ and the link
                // matters.
                data[1].push_back (unit (random) * 0.5);
                // Ceilings swing slowly between 0.3 and 0.9.
                ceilings.push_back (0.6 + 0.3 * std::sin (i * 0.01));
            }

            std::vector<double> smallest (frames);
            std::array<std::vector<double>, 2> expected;
            std::vector<double> expectedSmallest;
            for (int i = 0; i < frames; ++i)
            {
                const auto frame = byFrame.run (data[0][static_cast<size_t> (i)], data[1][static_cast<size_t> (i)], ceilings[static_cast<size_t> (i)]);
                expected[0].push_back (frame.output[0]);
                expected[1].push_back (frame.output[1]);
                // The smallest gain per frame is the minimum over the channels in use, capped at
                // 1.0; a one-channel limiter's second slot is left out.
                expectedSmallest.push_back (std::min ({ 1.0, frame.gains[0], channels == 2 ? frame.gains[1] : 1.0 }));
            }

            // Block sizes cycle 1, 300, 37, 1000, the last clipped to the frames remaining, so
            // block boundaries fall unevenly.
            const std::array<int, 4> sizes { 1, 300, 37, 1000 };
            for (int offset = 0, k = 0; offset < frames; ++k)
            {
                const int count = std::min (sizes[static_cast<size_t> (k) % sizes.size()], frames - offset);
                const std::array<double*, 2> block { data[0].data() + offset, data[1].data() + offset };
                // Input and output pointers are the same arrays, so each block is processed in
                // place. Each frame's ceiling is read, and its smallest gain written, at the same
                // offset.
                byBlock.limiter.processBlock (block.data(), ceilings.data() + offset, block.data(), smallest.data() + offset, count);
                offset += count;
            }

            EXPECT_EQ (data[0], expected[0]) << channels << " " << link;
            // A one-channel limiter leaves data[1] untouched, so it is compared only in stereo.
            if (channels == 2)
            {
                EXPECT_EQ (data[1], expected[1]) << link;
            }
            EXPECT_EQ (smallest, expectedSmallest) << channels << " " << link;
        }
}

TEST (SafePeakLimiter, LookaheadIsClampedToItsRange)
{
    ozl::SafePeakLimiter limiter;
    limiter.prepare (48000.0, 2, 240);

    // A negative lookahead clamps to 0 and an over-large one to the bound 240.
    limiter.setLookaheadSamples (-3);
    EXPECT_EQ (limiter.lookaheadSamples.load(), 0);
    limiter.setLookaheadSamples (1000);
    EXPECT_EQ (limiter.lookaheadSamples.load(), 240);

    ozl::SafePeakLimiter negative;
    // A negative bound clamps to 0, and three channels are reduced to two.
    negative.prepare (48000.0, 3, -5);
    EXPECT_EQ (negative.maxLookaheadSamples, 0);
    EXPECT_EQ (negative.channels, 2);
}

TEST (SafePeakLimiter, ReleaseCoefficient)
{
    ozl::SafePeakLimiter limiter;
    // On an unprepared limiter the coefficient uses 48 kHz: exp(-1 / 480) for 10 ms.
    limiter.setReleaseMilliseconds (10.0);
    EXPECT_DOUBLE_EQ (limiter.releaseCoefficient, std::exp (-1.0 / (0.01 * 48000.0)));

    for (double ms : { 0.0, -5.0 })
    {
        // Zero and negative release times give coefficient 0.
        limiter.setReleaseMilliseconds (ms);
        EXPECT_EQ (limiter.releaseCoefficient, 0.0);
    }
}

TEST (SafePeakLimiter, QuietInputPassesUnchangedAfterTheLookahead)
{
    // Lookahead 3, release 10 ms, and a ceiling of 1.0 above every input.
    Limiter l (2, 3, 10.0);
    for (int i = 0; i < 20; ++i)
    {
        const auto frame = l.run (0.0 == i ? 0.0 : 0.5 * std::sin (i), -0.25, 1.0);
        // Gain stays exactly 1.0 from the first frame.
        EXPECT_EQ (frame.gains[0], 1.0);
        if (i >= 3)
        {
            // Output equals the input of three frames earlier bit for bit, so unity gain leaves
            // values untouched.
            EXPECT_EQ (frame.output[0], 0.5 * std::sin (i - 3));
            EXPECT_EQ (frame.output[1], -0.25);
        }
    }
}

} // namespace
