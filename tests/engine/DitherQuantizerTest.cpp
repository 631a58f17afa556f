/*
 * Checks a TPDF dither quantizer. reset(seed) seeds one generator stream per channel, and
 * nextDither(channel) turns two 53-bit uniform draws into their difference, scaled to one step.
 * processFrame adds that dither, puts each sample on the step grid of the mode and clamps it to
 * [-1, 1 - step]. The off mode and unknown modes leave frames and streams alone, and a mono
 * quantizer leaves channel 1 and its stream untouched.
 */
#include "DitherQuantizer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using ozl::DitherMode;
using ozl::DitherQuantizer;

// Sets mode and channel count first, then reseeds the streams through reset.
DitherQuantizer quantizer (DitherMode mode, std::uint64_t seed = 0, std::int32_t channels = 2)
{
    DitherQuantizer q;
    q.mode = mode;
    q.channels = channels;
    q.reset (seed);
    return q;
}

TEST (DitherQuantizer, SeedsXoshiroStreamsThroughSplitMix)
{
    auto q = quantizer (DitherMode::tpdf16);

    // These are the expected stream states and outputs for the default seed, so any change to
    // seeding or to the generator shows up here.
    const std::array<std::uint64_t, 4> first { 0x2d0f28c7e7e786b2ULL, 0x75856f745165f252ULL, 0x8674bbc2735955afULL, 0x5c1d49a70d26949aULL };
    EXPECT_EQ (q.streams[0].state, first);
    EXPECT_EQ (q.streams[1].state[0], 0x3c5b66874b9e8a84ULL);

    // A copy of stream 0 is advanced, which leaves q's own stream untouched for the nextDither
    // call below.
    auto stream = q.streams[0];
    EXPECT_EQ (stream.next(), 0x3a4bb92775cc364dULL);
    EXPECT_EQ (stream.next(), 0x692fffe3c26d7315ULL);

    // The first dither value of channel 0 is made of exactly those two draws.
    const double u1 = static_cast<double> (0x3a4bb92775cc364dULL >> 11) * 0x1.0p-53;
    // Each draw keeps its top 53 bits and is scaled by 2^-53 to a uniform value in [0, 1). The
    // difference of two such values is triangular on (-1, 1), and the factor 2^-15 scales it to
    // one tpdf16 step.
    const double u2 = static_cast<double> (0x692fffe3c26d7315ULL >> 11) * 0x1.0p-53;
    const double d0 = q.nextDither (0);
    EXPECT_EQ (d0, (u1 - u2) * 0x1.0p-15);
    EXPECT_NEAR (d0, -5.58993e-06, 5e-11);
    EXPECT_NEAR (q.nextDither (1), -4.90e-06, 5e-9);
}

TEST (DitherQuantizer, StepsOfEachMode)
{
    EXPECT_EQ (DitherQuantizer::stepFor (DitherMode::off), 0.0);
    // tpdf16 uses 2^-15 and tpdf24 uses 2^-23. off and any value outside the enum give 0.
    EXPECT_EQ (DitherQuantizer::stepFor (DitherMode::tpdf16), 3.0517578125e-05);
    EXPECT_EQ (DitherQuantizer::stepFor (DitherMode::tpdf24), 1.1920928955078125e-07);
    EXPECT_EQ (DitherQuantizer::stepFor (static_cast<DitherMode> (3)), 0.0);
    EXPECT_EQ (DitherQuantizer::stepFor (static_cast<DitherMode> (0xffffffffu)), 0.0);
}

TEST (DitherQuantizer, DitherIsTriangularWithinOneStep)
{
    auto q = quantizer (DitherMode::tpdf16);
    const double step = DitherQuantizer::stepFor (DitherMode::tpdf16);
    const int n = 200000;

    double sum = 0.0;
    double sumSquares = 0.0;
    int inner = 0;
    for (int i = 0; i < n; ++i)
    {
        const double d = q.nextDither (i & 1);
        // |d| stays below one step because the difference of two values in [0, 1) lies strictly
        // inside (-1, 1).
        ASSERT_LT (std::abs (d), step);
        sum += d;
        sumSquares += d * d;
        inner += std::abs (d) < 0.5 * step ? 1 : 0;
    }

    // Triangular: variance step^2 / 6 and three quarters of the values
    // within half a step (uniform would give one half).
    EXPECT_NEAR (sum / n / step, 0.0, 0.005);
    EXPECT_NEAR (sumSquares / n / (step * step), 1.0 / 6.0, 0.003);
    EXPECT_NEAR (static_cast<double> (inner) / n, 0.75, 0.005);
}

TEST (DitherQuantizer, OutputLiesOnTheGridWithinOneAndAHalfSteps)
{
    for (const auto mode : { DitherMode::tpdf16, DitherMode::tpdf24 })
    {
        auto q = quantizer (mode, 1234);
        const double step = DitherQuantizer::stepFor (mode);
        std::mt19937_64 rng (5);
        std::uniform_real_distribution<double> dist (-1.0, 1.0);

        for (int i = 0; i < 20000; ++i)
        {
            // Left is random at full scale. Right is small, and exactly 0 on every seventh frame
            // to exercise silence.
            const std::array<double, 2> input { dist (rng), i % 7 == 0 ? 0.0 : dist (rng) * 1e-4 };
            auto frame = input;
            q.processFrame (frame.data());

            for (size_t c = 0; c < 2; ++c)
            {
                const double units = frame[c] / step;
                // Dividing by a power of two is exact, so a value on the grid gives a whole number
                // of steps.
                ASSERT_EQ (units, std::round (units)) << "not on the grid";
                ASSERT_GE (frame[c], -1.0);
                ASSERT_LE (frame[c], 1.0 - step);
                // Dither under one step plus at most half a step of rounding keeps the output
                // within 1.5 steps of the input.
                ASSERT_LE (std::abs (frame[c] - input[c]), 1.5 * step);
                if (input[c] == 0.0)
                {
                    ASSERT_LE (std::abs (frame[c]), step) << "silence moves by one step at most";
                }
            }
        }
    }
}

TEST (DitherQuantizer, FullScaleEdgesClampToThePcmRange)
{
    for (const auto mode : { DitherMode::tpdf16, DitherMode::tpdf24 })
    {
        auto q = quantizer (mode);
        const double step = DitherQuantizer::stepFor (mode);

        for (int i = 0; i < 2000; ++i)
        {
            // Both 1.0 and 5.0 must clamp to 1 - step, whatever dither is drawn.
            std::array<double, 2> top { 1.0, 5.0 };
            q.processFrame (top.data());
            ASSERT_EQ (top[0], 1.0 - step);
            ASSERT_EQ (top[1], 1.0 - step);

            // -1 may land on -1 or one step above it, depending on the dither. Half a step below
            // -1 must always clamp to -1.
            std::array<double, 2> bottom { -1.0, -1.0 - 0.5 * step };
            q.processFrame (bottom.data());
            ASSERT_TRUE (bottom[0] == -1.0 || bottom[0] == -1.0 + step) << bottom[0];
            ASSERT_EQ (bottom[1], -1.0);
        }
    }
}

TEST (DitherQuantizer, ResetRepeatsTheSequenceAndChannelsDrawApart)
{
    // b starts from another seed, so reset(42) alone must make it repeat a's output. memcmp
    // compares bits, so even the sign of a zero counts.
    auto a = quantizer (DitherMode::tpdf24, 42);
    auto b = quantizer (DitherMode::tpdf24, 7);

    std::vector<double> first;
    for (int i = 0; i < 64; ++i)
    {
        std::array<double, 2> frame { 0.25, 0.25 };
        a.processFrame (frame.data());
        first.insert (first.end(), frame.begin(), frame.end());
    }

    b.reset (42);
    bool channelsDiffer = false;
    for (size_t i = 0; i < 64; ++i)
    {
        std::array<double, 2> frame { 0.25, 0.25 };
        b.processFrame (frame.data());
        ASSERT_EQ (std::memcmp (frame.data(), first.data() + 2 * i, sizeof (frame)), 0) << "frame " << i;
        // Equal inputs giving different outputs show that the two channels draw from separate
        // streams.
        channelsDiffer = channelsDiffer || frame[0] != frame[1];
    }
    EXPECT_TRUE (channelsDiffer);
}

TEST (DitherQuantizer, OffOrUnknownModeLeavesFramesAndStreamsAlone)
{
    for (const auto mode : { DitherMode::off, static_cast<DitherMode> (7) })
    {
        auto q = quantizer (mode);
        // The streams are copied so the test can show that processFrame drew nothing.
        const auto streams = q.streams;

        std::array<double, 2> frame { 0.123456789012345678, -3.0e-9 };
        const auto input = frame;
        q.processFrame (frame.data());

        EXPECT_EQ (std::memcmp (frame.data(), input.data(), sizeof (frame)), 0);
        EXPECT_EQ (q.streams[0].state, streams[0].state);
        EXPECT_EQ (q.streams[1].state, streams[1].state);
    }

    // Mono draws from channel 0's stream only.
    auto mono = quantizer (DitherMode::tpdf16, 0, 1);
    const auto second = mono.streams[1].state;
    std::array<double, 2> frame { 0.5, 0.75 };
    mono.processFrame (frame.data());
    EXPECT_EQ (frame[1], 0.75);
    EXPECT_EQ (mono.streams[1].state, second);
}

} // namespace
