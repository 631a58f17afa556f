/*
 * Checks the offline reference renderers from ReferenceRenderers.h in two ways: against small
 * inputs whose results can be worked by hand, and sample by sample against SafePeakLimiter and
 * TruePeakGuard run one frame at a time with the same lookahead, link, release or recovery, and
 * ceilings. Seeded noise feeds both sides, so every comparison is repeatable. The safe-peak
 * reference returns per-channel output and gain plus the delayed ceiling. The true-peak reference
 * returns per-channel output with one shared gain, and the conservative guard returns only the
 * guarded signal. Malformed inputs make each renderer return empty results.
 */
#include "ReferenceRenderers.h"
#include "SafePeakLimiter.h"
#include "TruePeakGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{

using Signal = std::vector<std::vector<double>>;

// Uniform noise in [-amplitude, amplitude) from a 64-bit Mersenne Twister; the same seed always
// gives the same vector, so tests can rebuild identical input.
std::vector<double> noise (size_t n, double amplitude, unsigned seed)
{
    std::mt19937_64 random (seed);
    std::uniform_real_distribution<double> unit (-amplitude, amplitude);
    std::vector<double> x (n);
    for (auto& v : x)
        v = unit (random);
    return x;
}

TEST (MeasureBankPeak, SamplePeaksAndOvershoot)
{
    std::vector<double> single (50, 0.0);
    single[20] = 1.0;
    // An isolated unit impulse reads exactly 1.0: nothing between samples is measured above its
    // own sample.
    EXPECT_EQ (ozl::measureBankPeak ({ single }), 1.0);

    // The zeros assumed beyond both ends make the reconstruction ring.
    EXPECT_NEAR (ozl::measureBankPeak ({ std::vector<double> (200, 1.0) }), 1.1408, 1e-4);

    // No channels and channels with no samples both measure 0.0.
    EXPECT_EQ (ozl::measureBankPeak ({}), 0.0);
    EXPECT_EQ (ozl::measureBankPeak ({ {}, {} }), 0.0);

    // Each channel by its own length, the tail past the end included.
    EXPECT_EQ (ozl::measureBankPeak ({ { 0.25 }, single, { -0.5, 0.0 } }), 1.0);
    // The peak is a magnitude: -3.0 reads 3.0.
    EXPECT_EQ (ozl::measureBankPeak ({ { -3.0 } }), 3.0);
}

TEST (SafePeakReference, WithoutLookaheadItClipsToTheCeiling)
{
    const std::vector<double> x { 0.2, -1.5, 3.0, 0.9, -0.95, 0.0 };
    // Lookahead 0, link 0 and release coefficient 0, with the ceiling held at 0.9 for every
    // sample.
    const auto r = ozl::renderSafePeakReference ({ x }, std::vector<double> (x.size(), 0.9), 0, 0.0, 0.0);

    ASSERT_EQ (r.output.size(), 1u);
    for (size_t i = 0; i < x.size(); ++i)
    {
        EXPECT_NEAR (r.output[0][i], std::copysign (std::min (std::abs (x[i]), 0.9), x[i]), 1e-15) << i;
        // Gain is min(1, ceiling / |x|). For -1.5 it is 0.6, giving -0.9. For 0.0 the division
        // gives +infinity and min returns 1.0.
        EXPECT_NEAR (r.gain[0][i], std::min (1.0, 0.9 / std::abs (x[i])), 1e-15) << i;
        // With no lookahead the reported ceiling is the one that came in with the same sample.
        EXPECT_EQ (r.ceiling[i], 0.9);
    }
}

TEST (SafePeakReference, LinearRampAroundASinglePeak)
{
    std::vector<double> x (16, 0.0);
    x[6] = 1.6;
    std::vector<double> ceilings (16, 0.8);
    ceilings[2] = 0.7;
    // The peak 1.6 at position 6 under ceiling 0.8 needs gain 0.5; the dip to 0.7 at position 2
    // sits on a zero sample and needs none.
    const auto r = ozl::renderSafePeakReference ({ x }, ceilings, 4, 0.0, 0.0);

    // Gain falls by 0.1 per sample from 1 at position 5 to 0.5 at position 10, four samples after
    // the peak entered. With release 0 it climbs back at the same slope.
    const std::vector<double> expected { 1, 1, 1, 1, 1, 1, 0.9, 0.8, 0.7, 0.6, 0.5, 0.6, 0.7, 0.8, 0.9, 1 };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (r.gain[0][i], expected[i], 1e-15) << "position " << i;

    EXPECT_NEAR (r.output[0][10], 0.8, 1e-15) << "the peak comes out at the ceiling after the lookahead";
    // Ceilings come out delayed by the lookahead. Before the delay fills the reported ceiling is
    // 1.0; after that, position 6 reports ceilings[2] = 0.7 and position 10 reports ceilings[6] =
    // 0.8.
    EXPECT_EQ (r.ceiling[3], 1.0);
    EXPECT_EQ (r.ceiling[6], 0.7);
    EXPECT_EQ (r.ceiling[10], 0.8);
}

// The real-time stages and their references differ only by the fixed-point
// average (at most 2^-42 per value) and rounding.
TEST (SafePeakReference, AgreesWithTheRealTimeLimiter)
{
    // Two noise channels of different level run under ceilings that switch between 0.9 and 0.5
    // every 400 samples, so the limiter meets ceiling steps in both directions.
    constexpr size_t n = 3000;
    const Signal input { noise (n, 2.0, 1), noise (n, 1.2, 2) };
    std::vector<double> ceilings (n);
    for (size_t i = 0; i < n; ++i)
        ceilings[i] = (i / 400) % 2 ? 0.5 : 0.9;

    ozl::SafePeakLimiter limiter;
    // The third argument is the lookahead bound; 24 lies inside it.
    limiter.prepare (48000.0, 2, 100);
    limiter.setLookaheadSamples (24);
    limiter.setReleaseMilliseconds (3.0);
    limiter.link = 0.4;

    // The reference takes the coefficient the limiter derived from 3 ms, so the millisecond
    // conversion is not part of this comparison.
    const auto r = ozl::renderSafePeakReference (input, ceilings, 24, 0.4, limiter.releaseCoefficient);

    for (size_t i = 0; i < n; ++i)
    {
        const std::array<double, 2> in { input[0][i], input[1][i] };
        std::array<double, 2> out {};
        std::array<double, 2> gains {};
        double delayedCeiling = 0.0;
        limiter.processFrame (in.data(), ceilings[i], out.data(), delayedCeiling, gains.data());

        // The delayed ceiling is only moved, not computed, so it must match exactly; gains and
        // outputs get the 1e-11 allowance.
        ASSERT_EQ (delayedCeiling, r.ceiling[i]) << i;
        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_NEAR (gains[c], r.gain[c][i], 1e-11) << "channel " << c << " position " << i;
            ASSERT_NEAR (out[c], r.output[c][i], 1e-11) << "channel " << c << " position " << i;
        }
    }
}

TEST (TruePeakGuardReference, SilenceAndLatency)
{
    // Silence under any ceiling leaves gain at 1.0 and output at 0.0 throughout.
    const auto silent = ozl::renderTruePeakGuardReference ({ std::vector<double> (300, 0.0) }, std::vector<double> (300, 0.5), 40, 0.01);
    for (size_t i = 0; i < 300; ++i)
    {
        EXPECT_EQ (silent.gain[i], 1.0);
        EXPECT_EQ (silent.output[0][i], 0.0);
    }

    const auto loud = ozl::renderTruePeakGuardReference ({ noise (300, 1.0, 3), noise (300, 1.0, 4) }, std::vector<double> (300, 0.5), 40, 0.01);
    // With a window of 40 the guard outputs zeros through sample 71 and the first input shows at
    // sample 72, so its latency here is 72 samples.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 72; ++i)
            EXPECT_EQ (loud.output[c][i], 0.0);
    EXPECT_NE (loud.output[0][72], 0.0);
}

TEST (TruePeakGuardReference, AgreesWithTheRealTimeGuard)
{
    // A low rate keeps the window short: the reference is quadratic in it.
    ozl::TruePeakGuard guard;
    // At 4800 Hz the guard's lookahead, read back below as the window, stays small.
    guard.prepare (4800.0, 2);
    guard.setRecoveryMilliseconds (40.0);
    const int window = guard.lookaheadSamples;

    constexpr size_t n = 1500;
    const Signal input { noise (n, 1.0, 5), noise (n, 0.7, 6) };
    std::vector<double> ceilings (n);
    for (size_t i = 0; i < n; ++i)
        ceilings[i] = (i / 300) % 2 ? 0.4 : 0.8;

    // The reference is given the guard's own window and recoveryStep, so both sides run identical
    // settings.
    const auto r = ozl::renderTruePeakGuardReference (input, ceilings, window, guard.recoveryStep);

    for (size_t i = 0; i < n; ++i)
    {
        const std::array<double, 2> in { input[0][i], input[1][i] };
        std::array<double, 2> out {};
        double delayedCeiling = 0.0;
        double gain = 0.0;
        guard.processFrame (in.data(), ceilings[i], out.data(), delayedCeiling, gain);

        ASSERT_NEAR (gain, r.gain[i], 1e-11) << "position " << i;
        ASSERT_NEAR (out[0], r.output[0][i], 1e-11) << "position " << i;
        ASSERT_NEAR (out[1], r.output[1][i], 1e-11) << "position " << i;
    }
    // The guard's fault flag stays clear over the whole run.
    EXPECT_FALSE (guard.fault);
    // A gain below 0.5 somewhere shows the guard really reduced, so agreement is not just two
    // unity gains matching.
    EXPECT_LT (*std::min_element (r.gain.begin(), r.gain.end()), 0.5);
}

TEST (ConservativeGuard, ReconstructionStaysUnderTheCeiling)
{
    // The pattern 1, 1, -1, -1 samples a quarter-rate sine of amplitude √2 at 45° from its peaks,
    // so its reconstruction rises above every sample.
    std::vector<double> quarterRate (400);
    for (size_t i = 0; i < quarterRate.size(); ++i)
        quarterRate[i] = (i / 2) % 2 ? -1.0 : 1.0;

    // The quarter-rate pattern is tried both beside a noise channel and alone.
    for (const auto& input : { Signal { noise (400, 1.0, 7), quarterRate }, Signal { quarterRate } })
    {
        const auto guarded = ozl::renderConservativeGuard (input, 0.6);
        ASSERT_EQ (guarded.size(), input.size());
        // The reconstructed peak stays at or below 0.6, allowing only a relative 1e-15 for
        // rounding.
        EXPECT_LE (ozl::measureBankPeak (guarded), 0.6 * (1.0 + 1e-15));
        // It also stays above 0.3, so the guard does not simply silence the signal.
        EXPECT_GT (ozl::measureBankPeak (guarded), 0.3);
    }

    // A signal whose bound stays under the ceiling everywhere passes unchanged.
    const Signal quiet { noise (200, 0.2, 8), noise (200, 0.3, 9) };
    // Unchanged means bit-identical, hence EXPECT_EQ on the whole signal.
    EXPECT_EQ (ozl::renderConservativeGuard (quiet, 1.0), quiet);
}

// Inputs outside the renderers' contract give empty results instead of reading
// past a buffer or dividing by zero.
TEST (ReferenceRenderers, RejectMalformedInputs)
{
    const std::vector<double> ten (10, 0.5);
    const std::vector<double> ceilings (10, 0.8);

    // No channels.
    EXPECT_TRUE (ozl::renderSafePeakReference ({}, ceilings, 2, 1.0, 0.5).output.empty());
    // Fewer ceilings (9) than samples (10).
    EXPECT_TRUE (ozl::renderSafePeakReference ({ ten }, std::vector<double> (9, 0.8), 2, 1.0, 0.5).output.empty());
    // Channels of unequal length.
    EXPECT_TRUE (ozl::renderSafePeakReference ({ ten, { 0.5 } }, ceilings, 2, 1.0, 0.5).output.empty());
    // Negative lookahead.
    EXPECT_TRUE (ozl::renderSafePeakReference ({ ten }, ceilings, -1, 1.0, 0.5).gain.empty());
    // More ceilings than samples is accepted; the output keeps the signal's 10 samples.
    EXPECT_EQ (ozl::renderSafePeakReference ({ ten }, std::vector<double> (12, 0.8), 2, 1.0, 0.5).output[0].size(), 10u);

    EXPECT_TRUE (ozl::renderTruePeakGuardReference ({}, ceilings, 4, 0.1).output.empty());
    EXPECT_TRUE (ozl::renderTruePeakGuardReference ({ ten }, { 0.8 }, 4, 0.1).output.empty());
    EXPECT_TRUE (ozl::renderTruePeakGuardReference ({ { 0.5 }, ten }, ceilings, 4, 0.1).output.empty());
    // Negative window.
    EXPECT_TRUE (ozl::renderTruePeakGuardReference ({ ten }, ceilings, -1, 0.1).gain.empty());
    // A window of 0 is valid and keeps both channels.
    EXPECT_EQ (ozl::renderTruePeakGuardReference ({ ten, ten }, ceilings, 0, 0.1).output.size(), 2u);

    EXPECT_TRUE (ozl::renderConservativeGuard ({}, 0.5).empty());
    // Channels of unequal length.
    EXPECT_TRUE (ozl::renderConservativeGuard ({ ten, { 0.5 } }, 0.5).empty());
}

} // namespace
