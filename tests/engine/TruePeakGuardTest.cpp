/*
 * Checks the fixed reconstruction bank against a long-double rebuild of its windowed-sinc design
 * and against its stored norms and per-tap bounds, then exercises the true-peak guard built on it.
 * run drives a prepared guard one frame at a time through processFrame, padding the input with
 * silence and recording each frame's output, delayed ceiling, gain and fault flag. worstExcess
 * then reconstructs every phase of that output with the same bank and measures the worst overshoot
 * of each sample's ceiling. The later tests hold processBlock, every available vector kernel and
 * an unoptimised per-frame model of the guard to bit-for-bit agreement with frame-by-frame
 * processing.
 */
#include "ReconstructionBank.h"
#include "TruePeakGuard.h"
#include "VectorKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{

using Bank = ozl::ReconstructionBank;
using Signal = std::vector<std::vector<double>>;

// --- Reconstruction bank ------------------------------------------------------------------------

long double besselI0Extended (long double x)
{
    // Power series of the modified Bessel function I0: each term is the previous one times (x/k)^2
    // with k = 2, 4, 6, ..., which gives ((x/2)^m / m!)^2 for m = k/2, and the loop stops once a
    // term falls below 1e-30 of the running sum.
    long double term = 1.0L;
    long double sum = 1.0L;
    for (int k = 2; term > sum * 1e-30L; k += 2)
    {
        const long double q = x / k;
        term *= q * q;
        sum += term;
    }
    return sum;
}

// The bank from its definition, in extended precision.
std::array<std::array<long double, Bank::kTaps>, Bank::kPhases> extendedBank()
{
    // Each phase p is a sinc delayed by p/16 of a sample, taken at taps j - 32, times a Kaiser
    // window with beta 10 whose position runs from -1 at j = 0 to +1 at j = 64; dividing by I0(10)
    // makes the window's centre exactly 1.
    constexpr long double pi = std::numbers::pi_v<long double>;
    std::array<std::array<long double, Bank::kTaps>, Bank::kPhases> bank {};
    for (int p = 0; p < Bank::kPhases; ++p)
    {
        long double sum = 0.0L;
        for (int j = 0; j < Bank::kTaps; ++j)
        {
            const long double position = (j - 32) / 32.0L;
            const long double window = besselI0Extended (10.0L * std::sqrt (1.0L - position * position)) / besselI0Extended (10.0L);
            const long double t = (j - 32) - p / 16.0L;
            // The sinc's 0/0 at t = 0 (phase 0's centre tap) is replaced by its limit 1.
            const long double sinc = t == 0.0L ? 1.0L : std::sin (pi * t) / (pi * t);
            bank[p][j] = sinc * window;
            sum += bank[p][j];
        }
        // Dividing by the raw tap sum gives every phase unit gain at DC, which
        // PhasesBoundsAndNorms checks to 1e-15.
        for (auto& tap : bank[p])
            tap /= sum;
    }
    return bank;
}

TEST (ReconstructionBank, AgreesWithAnExtendedPrecisionDesign)
{
    const auto& bank = Bank::get();
    const auto reference = extendedBank();

    // 4e-16 is about two units in the last place for values near 1, so the stored taps must be the
    // rounded design and nothing looser.
    double worst = 0.0;
    for (size_t p = 0; p < Bank::kPhases; ++p)
        for (size_t j = 0; j < Bank::kTaps; ++j)
            worst = std::max (worst, static_cast<double> (std::abs (bank.phases[p][j] - reference[p][j])));

    EXPECT_LE (worst, 4e-16);
}

TEST (ReconstructionBank, PhasesBoundsAndNorms)
{
    const auto& bank = Bank::get();
    // Bank::get hands back the same object on every call.
    EXPECT_EQ (&bank, &Bank::get());

    for (size_t p = 0; p < Bank::kPhases; ++p)
    {
        const auto& phase = bank.phases[p];
        // Each phase sums to 1, and reversedPhases holds each phase in reverse tap order.
        EXPECT_NEAR (std::accumulate (phase.begin(), phase.end(), 0.0), 1.0, 1e-15) << "phase " << p;
        for (size_t j = 0; j < Bank::kTaps; ++j)
            EXPECT_EQ (bank.reversedPhases[p][Bank::kTaps - 1 - j], phase[j]);
    }

    // Phase 0 must be exactly the unit impulse at the centre tap, so reading phase 0 reproduces
    // the sample itself.
    for (size_t j = 0; j < Bank::kTaps; ++j)
        EXPECT_EQ (bank.phases[0][j], j == 32 ? 1.0 : 0.0) << "phase 0 is the centre sample";

    // The phase with the largest sum of absolute taps must be phase 8, the half-sample offset, and
    // maxL1Norm must equal that sum exactly: about 2.76, the most a window of unit-magnitude
    // samples can drive any reconstructed point.
    double largestL1 = 0.0;
    size_t largestPhase = 0;
    for (size_t p = 0; p < Bank::kPhases; ++p)
    {
        double l1 = 0.0;
        for (double tap : bank.phases[p])
            l1 += std::abs (tap);
        if (l1 > largestL1)
            largestL1 = l1, largestPhase = p;
    }
    EXPECT_EQ (bank.maxL1Norm, largestL1);
    EXPECT_EQ (largestPhase, 8u);
    EXPECT_NEAR (bank.maxL1Norm, 2.76091, 1e-5);

    double boundSum = 0.0;
    for (size_t j = 0; j < Bank::kTaps; ++j)
    {
        double largest = 0.0;
        for (const auto& phase : bank.phases)
            largest = std::max (largest, std::abs (phase[j]));
        // Each tap's bound is its distance from the centre times the largest magnitude that tap
        // takes in any phase, so bounds[32] is zero; boundSum, about 8.335, reappears in the
        // minimum-ceiling and settled-gain tests below.
        EXPECT_EQ (bank.bounds[j], std::abs (static_cast<double> (j) - 32.0) * largest);
        EXPECT_EQ (bank.reversedBounds[Bank::kTaps - 1 - j], bank.bounds[j]);
        boundSum += bank.bounds[j];
    }
    EXPECT_EQ (bank.bounds[32], 0.0);
    EXPECT_EQ (bank.boundSum, boundSum);
    EXPECT_NEAR (bank.boundSum, 8.33510, 1e-5);
}

// --- Guard ------------------------------------------------------------------------------------------

struct GuardRun
{
    // One vector per input channel, each as long as the run.
    Signal output;
    std::vector<double> ceiling; // the ceiling that came with each output sample
    // The gain the guard reported for each frame.
    std::vector<double> gain;
    // Set if the guard's fault flag was up after any frame of the run.
    bool faulted = false;
};

// Runs `input` (then enough silence to flush the guard) through a prepared guard.
GuardRun run (ozl::TruePeakGuard& guard, const Signal& input, const std::vector<double>& ceilings)
{
    // The run lasts the input plus lookahead + 32 frames, the output delay checked in the
    // lookahead test, plus 64 more so worstExcess can reconstruct around the last delayed samples.
    const auto length = input[0].size() + static_cast<size_t> (guard.lookaheadSamples) + 32 + 64;
    GuardRun result;
    result.output.assign (input.size(), {});

    for (size_t i = 0; i < length; ++i)
    {
        // Zero-filled, so a mono input leaves the second slot at 0.
        std::array<double, 2> in {};
        for (size_t c = 0; c < input.size(); ++c)
            in[c] = i < input[c].size() ? input[c][i] : 0.0;

        std::array<double, 2> out {};
        double delayedCeiling = 0.0;
        double gain = 0.0;
        // Frames past the end of ceilings reuse its last entry, so a one-element vector is a
        // constant ceiling and the flush keeps the final one.
        guard.processFrame (in.data(), ceilings[std::min (i, ceilings.size() - 1)], out.data(), delayedCeiling, gain);

        for (size_t c = 0; c < input.size(); ++c)
            result.output[c].push_back (out[c]);
        result.ceiling.push_back (delayedCeiling);
        result.gain.push_back (gain);
        // The flag is read after every frame and ORed in, so a fault raised on any frame stays
        // recorded.
        result.faulted = result.faulted || guard.fault;
    }
    return result;
}

// The largest excess of any reconstructed point over the ceiling of the output
// sample it leads up to (phase 0 is the sample itself).
double worstExcess (const GuardRun& r)
{
    // For output sample m each phase sums tap j against sample m + 32 - j, the 65 samples centred
    // on m with the newest at tap 0; samples before the start count as 0, and m stops 32 short of
    // the end so no tap reads past the last sample.
    const auto& bank = Bank::get();
    // Starting at -1 makes silent output report a negative excess, which passes the 1e-12 limit.
    double worst = -1.0;
    for (const auto& x : r.output)
    {
        const auto n = static_cast<long> (x.size());
        for (long m = 0; m + 32 < n; ++m)
        {
            for (const auto& phase : bank.phases)
            {
                double y = 0.0;
                for (long j = 0; j < Bank::kTaps; ++j)
                {
                    const long k = m + 32 - j;
                    if (k >= 0)
                        y += phase[static_cast<size_t> (j)] * x[static_cast<size_t> (k)];
                }
                // Each point is judged against the ceiling the guard delivered with sample m, not
                // the one fed in on that frame.
                worst = std::max (worst, std::abs (y) - r.ceiling[static_cast<size_t> (m)]);
            }
        }
    }
    return worst;
}

// prepare alone already yields the 50 ms recovery step, as the lookahead test shows, so this call
// only changes it for other times.
ozl::TruePeakGuard makeGuard (double rate, int channels, double recoveryMs = 50.0)
{
    ozl::TruePeakGuard guard;
    guard.prepare (rate, channels);
    guard.setRecoveryMilliseconds (recoveryMs);
    return guard;
}

TEST (TruePeakGuard, PrepareSizesTheLookaheadFromTheRate)
{
    struct Case
    {
        double rate;
        int lookahead;
    };
    // Lookahead is 10 ms in samples, e.g. 48000 Hz gives 480; maxSlope is then 1/481, and the
    // ceiling and output delays are 480 + 32 = 512 frames.
    for (const auto& c : { Case { 44100, 441 }, Case { 48000, 480 }, Case { 88200, 882 }, Case { 96000, 960 }, Case { 176400, 1764 }, Case { 192000, 1920 } })
    {
        ozl::TruePeakGuard guard;
        guard.prepare (c.rate, 2);
        EXPECT_EQ (guard.lookaheadSamples, c.lookahead) << c.rate;
        EXPECT_EQ (guard.maxSlope, 1.0 / (c.lookahead + 1));
        // The default recovery is a one-pole coefficient for a 50 ms time constant, 1 -
        // exp(-1/(rate * 0.05)), never steeper than maxSlope.
        EXPECT_EQ (guard.recoveryStep, std::min (1.0 - std::exp (-1.0 / (c.rate * 0.05)), guard.maxSlope));
        EXPECT_EQ (guard.ceilingDelay.delay, c.lookahead + 32);
        EXPECT_EQ (guard.channelStates[1].outputDelay.delay, c.lookahead + 32);
    }

    ozl::TruePeakGuard guard;
    // Channel counts are clamped into 1..2: 0 gives 1 and 5 gives 2.
    guard.prepare (48000, 0);
    EXPECT_EQ (guard.channels, 1);
    guard.prepare (48000, 5);
    EXPECT_EQ (guard.channels, 2);

    // A rate with no time in it gives no lookahead instead of negative sizes.
    for (const double rate : { 0.0, -48000.0 })
    {
        guard.prepare (rate, 2);
        EXPECT_EQ (guard.lookaheadSamples, 0) << rate;
        EXPECT_EQ (guard.maxSlope, 1.0);
        EXPECT_EQ (guard.recoveryStep, 1.0);
        guard.setRecoveryMilliseconds (50.0);
        EXPECT_EQ (guard.recoveryStep, 1.0);
        const auto r = run (guard, { { 0.5, -0.25 }, { 0.0, 0.0 } }, { 1.0 });
        // With no lookahead only the 32-frame centre delay remains, so the first input sample
        // comes out unscaled at frame 32.
        EXPECT_EQ (r.output[0][32], 0.5) << rate;
    }
}

TEST (TruePeakGuard, RecoveryStep)
{
    auto guard = makeGuard (48000, 2);
    // At 48 kHz a 50 ms constant gives 1 - exp(-1/2400), about 0.000417 per frame.
    EXPECT_NEAR (guard.recoveryStep, 0.000417, 5e-7);

    // No time (or a negative one, or -0) recovers at the slope bound; the gain
    // must never be left unable to rise.
    for (const double ms : { 0.0, -0.0, -20.0 })
    {
        guard.setRecoveryMilliseconds (ms);
        // 1/481 is maxSlope at 48 kHz, the lookahead of 480 plus one.
        EXPECT_EQ (guard.recoveryStep, 1.0 / 481.0) << ms;
    }

    guard.setRecoveryMilliseconds (-5.0);
    // 0.99 every third frame against a 0.5 ceiling forces the gain well under 1; the second run
    // continues on the same guard without a reset, so its silence shows the gain climbing back.
    std::vector<double> burst (600, 0.0);
    for (size_t i = 0; i < burst.size(); i += 3)
        burst[i] = 0.99;
    auto r = run (guard, { burst }, { 0.5 });
    EXPECT_LT (*std::min_element (r.gain.begin(), r.gain.end()), 0.6);
    r = run (guard, { std::vector<double> (4000, 0.0) }, { 0.5 });
    EXPECT_GT (r.gain.back(), 0.9999) << "the gain recovers after the burst";
}

TEST (TruePeakGuard, SupportsMinimumCeiling)
{
    const auto guard = makeGuard (48000, 2);
    // boundSum * maxSlope = 8.3351/481, about 0.017329; the minimum ceiling must strictly exceed
    // it, as threshold itself is refused while one part in a million more is accepted, and with
    // the second argument at 0.5 a ceiling of 0.01 passes.
    const double threshold = Bank::get().boundSum / 481.0;
    EXPECT_NEAR (threshold, 0.017329, 1e-6);
    EXPECT_TRUE (guard.supportsMinimumCeiling (threshold * 1.000001, 1.0));
    EXPECT_FALSE (guard.supportsMinimumCeiling (threshold, 1.0));
    EXPECT_FALSE (guard.supportsMinimumCeiling (0.01, 1.0));
    EXPECT_TRUE (guard.supportsMinimumCeiling (0.01, 0.5));
}

TEST (TruePeakGuard, SilenceAndLatency)
{
    auto guard = makeGuard (48000, 2);
    // Silence leaves the gain exactly 1 and the output exactly 0 on every frame, flush included.
    const auto silent = run (guard, { std::vector<double> (100, 0.0), std::vector<double> (100, 0.0) }, { 0.5 });
    for (size_t i = 0; i < silent.gain.size(); ++i)
    {
        ASSERT_EQ (silent.gain[i], 1.0);
        ASSERT_EQ (silent.output[0][i], 0.0);
    }

    guard.reset();
    std::vector<double> loud (600);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = i % 2 ? 0.9 : -0.9;
    const auto r = run (guard, { loud, loud }, { 1.0 });
    // The first 512 frames are the 480-sample lookahead plus the 32-frame centre delay, so the
    // first loud sample appears at frame 512.
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ (r.output[0][i], 0.0) << "frame " << i;
    EXPECT_NE (r.output[0][512], 0.0);
}

TEST (TruePeakGuard, ConstantAtTheCeilingSettlesAtTheSlopeMargin)
{
    struct Case
    {
        double rate;
        double expected;
    };
    for (const auto& c : { Case { 48000, 0.98267 }, Case { 44100, 0.98114 } })
    {
        // A recovery of 0 ms makes the recovery step equal maxSlope.
        auto guard = makeGuard (c.rate, 1, 0.0);
        const double ceiling = 0.7;
        const auto r = run (guard, { std::vector<double> (4000, ceiling) }, { ceiling });
        const double settled = r.gain[3900];
        // For a constant c every phase reads c and the slope sum over the window is c * boundSum,
        // so the room under a ceiling of c is c - c * boundSum/(lookahead + 1) and the gain
        // settles at 1 - boundSum/(lookahead + 1): 1 - 8.3351/481, about 0.98267, at 48 kHz, and 1
        // - 8.3351/442, about 0.98114, at 44.1 kHz.
        EXPECT_NEAR (settled, 1.0 - Bank::get().boundSum / (guard.lookaheadSamples + 1), 1e-12);
        EXPECT_NEAR (settled, c.expected, 1e-5);
    }
}

TEST (TruePeakGuard, HugeSpikeLatchesAFaultUntilReset)
{
    auto guard = makeGuard (48000, 2);
    const double ceiling = 0.5;
    std::vector<double> input (700, 0.0);
    // The spike is 250 against a 0.5 ceiling; the 0.3 sine before it gives the frames ahead of the
    // fault a positive gain.
    input[100] = 500.0 * ceiling;
    for (size_t i = 0; i < 100; ++i)
        input[i] = 0.3 * std::sin (0.05 * i);

    // The fault latches once the spike meets a tap whose bound it overwhelms,
    // while it is still inside the 65-sample window, and mutes from then on.
    const auto r = run (guard, { input, input }, { ceiling });
    EXPECT_TRUE (guard.fault);
    const auto latched = static_cast<size_t> (std::find (r.gain.begin(), r.gain.end(), 0.0) - r.gain.begin());
    // The first zero gain lies between frame 100, when the spike enters the window, and frame 164,
    // the last frame it is still inside; from there on every gain and output sample is 0.
    EXPECT_GE (latched, 100u);
    EXPECT_LT (latched, 165u);
    for (size_t i = 0; i < r.gain.size(); ++i)
    {
        if (i < latched)
            ASSERT_GT (r.gain[i], 0.0) << "frame " << i;
        else
            ASSERT_TRUE (r.gain[i] == 0.0 && r.output[0][i] == 0.0 && r.output[1][i] == 0.0) << "frame " << i;
    }

    // reset clears the latched fault; a steady 0.25 then passes, scaled only by the reported gain
    // once the 512-frame delay has elapsed.
    guard.reset();
    EXPECT_FALSE (guard.fault);
    const auto after = run (guard, { std::vector<double> (600, 0.25) }, { ceiling });
    EXPECT_FALSE (after.faulted);
    EXPECT_EQ (after.output[0][550], 0.25 * after.gain[550]);
    EXPECT_GT (after.gain[550], 0.9);
}

TEST (TruePeakGuard, NonFiniteInputLatchesAFaultAndOutputsTrueSilence)
{
    for (const double bad : { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        auto guard = makeGuard (48000, 2);
        std::vector<double> input (100, 0.1);
        input[10] = bad;
        const auto r = run (guard, { input, input }, { 0.5 });
        EXPECT_TRUE (guard.fault);
        // Gain and both outputs are zero from frame 10 itself, the frame the bad value arrives, so
        // the 0.1 samples still in the delay never come out.
        for (size_t i = 10; i < r.gain.size(); ++i)
            ASSERT_TRUE (r.gain[i] == 0.0 && r.output[0][i] == 0.0 && r.output[1][i] == 0.0) << "frame " << i;
    }
}

TEST (TruePeakGuard, MonoGuardLeavesTheSecondChannelAlone)
{
    auto guard = makeGuard (48000, 1);
    for (int i = 0; i < 600; ++i)
    {
        const std::array<double, 2> in { 0.2, 50.0 };
        // out[1] is preset to -7 so any write to the second channel would show; the 50.0 on the
        // second input would pull the gain down if it were read.
        std::array<double, 2> out { 0.0, -7.0 };
        double delayedCeiling = 0.0;
        double gain = 0.0;
        guard.processFrame (in.data(), 0.5, out.data(), delayedCeiling, gain);
        ASSERT_EQ (out[1], -7.0);
        ASSERT_EQ (gain, 1.0) << "the second input is ignored";
    }
}

// Whatever comes in, no reconstructed point of the output exceeds the ceiling
// that came with its sample.
TEST (TruePeakGuard, HostileMaterialStaysUnderTheCeiling)
{
    constexpr size_t n = 3000;
    // Fixed seed, so every case sees the same signal on every run.
    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);

    const auto generate = [] (auto&& f) {
        std::vector<double> x (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = f (i);
        return x;
    };
    const auto noise = [&] (double amplitude) { return generate ([&] (size_t) { return amplitude * unit (random); }); };
    // A square of period p holds each sign for p/2 frames (integer division).
    const auto square = [&] (size_t period) { return generate ([=] (size_t i) { return (i / (period / 2)) % 2 ? -1.0 : 1.0; }); };
    const auto tone = [&] (double cycles, double phase) { return generate ([=] (size_t i) { return std::sin (2.0 * std::numbers::pi * cycles * i + phase); }); };
    // The classic worst case for inter-sample peaks: +1, +1, -1, -1, ...
    const auto quarterRate = generate ([] (size_t i) { return (i / 2) % 2 ? -1.0 : 1.0; });

    std::vector<double> spikes = noise (0.3);
    // Spikes of plus or minus 40 every 701 frames from frame 300, far above the 0.9 ceiling, yet
    // the case must not fault.
    for (size_t i = 300; i < n; i += 701)
        spikes[i] = (i % 2 ? 40.0 : -40.0);

    std::vector<double> dropping (n);
    // A ceiling alternating 1.0 and 0.25 every 500 frames, one entry per frame; run holds the last
    // entry through the flush.
    for (size_t i = 0; i < n; ++i)
        dropping[i] = (i / 500) % 2 ? 0.25 : 1.0;

    struct Case
    {
        const char* name;
        Signal input;
        std::vector<double> ceilings;
        double rate;
    };

    const std::vector<Case> cases {
        { "full-scale noise", { noise (1.0), noise (1.0) }, { 0.5 }, 48000 },
        { "square waves", { square (8), square (50) }, { 0.7 }, 48000 },
        { "near-Nyquist tones", { tone (0.49, 0.3), tone (0.47, 1.0) }, { 0.6 }, 44100 },
        { "quarter-rate pattern", { quarterRate, quarterRate }, { 0.8 }, 96000 },
        { "huge spikes", { spikes, noise (0.2) }, { 0.9 }, 48000 },
        { "ceiling drops", { noise (1.0), tone (0.45, 0.0) }, dropping, 48000 },
        { "mono noise, ceiling drops", { noise (1.0) }, dropping, 192000 },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own guard with a 30 ms recovery, sized to the case's rate and channel
        // count.
        auto guard = makeGuard (c.rate, static_cast<int> (c.input.size()), 30.0);
        const auto r = run (guard, c.input, c.ceilings);
        // Each case must not fault, must put no reconstructed point more than 1e-12 over its
        // ceiling, and must dip the gain below 0.95 so the limit was actually exercised.
        EXPECT_FALSE (r.faulted) << c.name;
        EXPECT_LE (worstExcess (r), 1e-12) << c.name;
        EXPECT_LT (*std::min_element (r.gain.begin(), r.gain.end()), 0.95) << c.name << ": the guard had work to do";
    }
}

TEST (TruePeakGuard, KernelsAgree)
{
    // With a single available kernel there is nothing to compare against.
    const auto kernels = availableVectorKernels();
    if (kernels.size() < 2)
        GTEST_SKIP() << "this processor has only the portable kernel";

    std::mt19937_64 random (3);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    Signal stereo (2, std::vector<double> (3000));
    for (size_t i = 0; i < stereo[0].size(); ++i)
    {
        stereo[0][i] = unit (random);
        // Channel 1 is 40-frame bursts of 0.9 * sin(3i) in every 97 frames, with silence between,
        // against full-scale noise on channel 0.
        stereo[1][i] = i % 97 < 40 ? 0.9 * std::sin (3.0 * i) : 0.0;
    }

    // Stereo runs the channels in one pass, mono on its own.
    for (const auto& input : { stereo, Signal { stereo[1] } })
    {
        const int channels = static_cast<int> (input.size());
        auto portable = makeGuard (48000, channels);
        // The portable kernel is the reference; every available kernel, the portable one included,
        // must reproduce its gains and samples bit for bit.
        portable.kernel = ozl::VectorKernel::portable;
        const auto reference = run (portable, input, { 0.4 });
        // A minimum gain under 0.7 confirms the 0.4 ceiling made the guard limit.
        EXPECT_LT (*std::min_element (reference.gain.begin(), reference.gain.end()), 0.7);

        for (const auto kernel : kernels)
        {
            auto guard = makeGuard (48000, channels);
            guard.kernel = kernel;
            const auto r = run (guard, input, { 0.4 });
            ASSERT_EQ (r.faulted, reference.faulted);
            for (size_t i = 0; i < reference.gain.size(); ++i)
            {
                ASSERT_EQ (r.gain[i], reference.gain[i]) << "kernel " << static_cast<int> (kernel) << ", channels " << channels << ", frame " << i;
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ (r.output[c][i], reference.output[c][i]) << "kernel " << static_cast<int> (kernel) << ", frame " << i;
            }
        }
    }
}

// Blocks of any length give what frame-by-frame processing gives, bit for bit,
// in every kernel: frames taken in pairs, a fault found in either frame of a
// pair (two spike positions) that must not mute the frame before it, a ceiling
// that moves, a mono guard whose second channel pointer is null.
TEST (TruePeakGuard, BlocksMatchFrameByFrame)
{
    std::mt19937_64 random (5);
    std::uniform_real_distribution<double> unit (-0.9, 0.9);
    constexpr size_t length = 2400;
    Signal input (2, std::vector<double> (length));
    std::vector<double> ceilings (length);
    for (size_t i = 0; i < length; ++i)
    {
        input[0][i] = unit (random);
        input[1][i] = 0.7 * std::sin (0.9 * static_cast<double> (i));
        // Constant 0.5 for 700 frames, then a ceiling moving between 0.25 and 0.45.
        ceilings[i] = i < 700 ? 0.5 : 0.35 + 0.1 * std::cos (0.01 * static_cast<double> (i));
    }
    // Block lengths cycle through odd and even sizes, sizes past 256, and an empty block that must
    // change nothing.
    const std::vector<int> blocks { 1, 2, 3, 256, 7, 100, 0, 513, 2, 1, 255 };

    for (const size_t spike : { 1801u, 1802u })
    for (const auto kernel : availableVectorKernels())
        for (const int channels : { 1, 2 })
        {
            // The spike lands on an odd or an even frame; the other position is zeroed because
            // input is shared across passes and would otherwise keep the previous pass's spike.
            input[0][spike] = 400.0;
            input[0][spike == 1801u ? 1802u : 1801u] = 0.0;

            auto reference = makeGuard (48000, channels);
            auto guard = makeGuard (48000, channels);
            reference.kernel = kernel;
            guard.kernel = kernel;

            Signal expected (2, std::vector<double> (length));
            std::vector<double> expectedGain (length);
            for (size_t i = 0; i < length; ++i)
            {
                std::array<double, 2> out {};
                double delayedCeiling = 0.0;
                const std::array<double, 2> in { input[0][i], input[1][i] };
                reference.processFrame (in.data(), ceilings[i], out.data(), delayedCeiling, expectedGain[i]);
                expected[0][i] = out[0];
                expected[1][i] = out[1];
            }
            ASSERT_TRUE (reference.fault);
            // faultFrame is the first frame whose reference gain is zero.
            const auto faultFrame = static_cast<size_t> (std::find (expectedGain.begin(), expectedGain.end(), 0.0) - expectedGain.begin());

            // Prefilled with -1 so untouched samples, notably a mono guard's second channel, can
            // be told apart.
            Signal output (2, std::vector<double> (length, -1.0));
            std::vector<double> gain (length);
            size_t start = 0;
            for (size_t b = 0; start < length; ++b)
            {
                // b walks the block list cyclically; the last block is cut to what remains.
                const auto count = std::min (static_cast<size_t> (blocks[b % blocks.size()]), length - start);
                // A mono guard gets a null second pointer for both input and output.
                const double* in[2] { input[0].data() + start, channels == 2 ? input[1].data() + start : nullptr };
                double* out[2] { output[0].data() + start, channels == 2 ? output[1].data() + start : nullptr };
                guard.processBlock (in, ceilings.data() + start, out, gain.data() + start, static_cast<int> (count));
                start += count;
            }

            const auto name = "spike " + std::to_string (spike) + ", kernel " + std::to_string (static_cast<int> (kernel)) + ", channels " + std::to_string (channels);
            EXPECT_TRUE (guard.fault) << name;
            // historyIndex must end where frame-by-frame processing leaves it, so blocks advance
            // the guard's history exactly as single frames do.
            EXPECT_EQ (guard.historyIndex, reference.historyIndex) << name;
            EXPECT_GT (gain[faultFrame - 1], 0.0) << name << ": the frame before the fault still sounds";
            EXPECT_EQ (gain[faultFrame], 0.0) << name;
            for (size_t i = 0; i < length; ++i)
            {
                ASSERT_EQ (gain[i], expectedGain[i]) << name << ", frame " << i;
                ASSERT_EQ (output[0][i], expected[0][i]) << name << ", frame " << i;
                if (channels == 2)
                    ASSERT_EQ (output[1][i], expected[1][i]) << name << ", frame " << i;
                else
                    ASSERT_EQ (output[1][i], -1.0) << name << ": the mono guard's second channel is untouched";
            }
        }
}

// The guard as written plainly, one frame and one channel at a time, every
// sum formed in full: where the guard leaves the reconstruction sums out (a
// magnitude bound under the room), it must still give exactly these gains and
// samples.
TEST (TruePeakGuard, SkippedSumsChangeNothing)
{
    const auto& bank = Bank::get();
    std::mt19937_64 random (9);
    std::normal_distribution<double> gaussian (0.0, 1.0);

    // First loud, quiet and middling passages under a moving ceiling; then,
    // in quiet, one window every 600 frames that drives phase 8 as hard as
    // a window can, about 0.79 of the bound itself, at levels that sweep
    // the room across that range: a much looser test lets such a window
    // through while its own cap is below 1.
    constexpr size_t mixed = 3000;
    constexpr size_t sweeps = 40;
    constexpr size_t length = mixed + 600 * sweeps;
    Signal input (2, std::vector<double> (length));
    std::vector<double> ceilings (length, 0.3);
    for (size_t i = 0; i < length; ++i)
    {
        // Passages of 700 frames cycle through loud (0.45), quiet (0.02) and middling (0.12)
        // levels with a 0.6 click every 1009 frames; after them, near-silence at 0.002 carries the
        // sweeps.
        const double level = i >= mixed ? 0.002 : ((i / 700) % 3 == 0 ? 0.45 : ((i / 700) % 3 == 1 ? 0.02 : 0.12));
        input[0][i] = level * gaussian (random) + (i < mixed && i % 1009 == 0 ? 0.6 : 0.0);
        input[1][i] = level * std::sin (0.2 * static_cast<double> (i));
        if (i < mixed)
            ceilings[i] = 0.3 + 0.2 * std::sin (0.004 * static_cast<double> (i));
    }
    for (size_t k = 0; k < sweeps; ++k)
        for (size_t r = 0; r < Bank::kTaps; ++r)
            input[0][mixed + 600 * k + r] = 0.3 / 2.8 * std::pow (1.005, static_cast<double> (k)) * (bank.reversedPhases[8][r] < 0.0 ? -1.0 : 1.0);

    for (const auto kernel : availableVectorKernels())
        for (const int channels : { 1, 2 })
        {
            // At 48 kHz the lookahead d is 480.
            auto guard = makeGuard (48000, channels, 40.0);
            guard.kernel = kernel;
            const int d = guard.lookaheadSamples;

            // The model rebuilds the guard from its parts: a PeakGainComputer over the lookahead,
            // the ceiling held back 32 frames to the window's centre sample, one delay line per
            // channel with the guard's lookahead + 32 output delay, and a 65-sample history per
            // channel.
            ozl::PeakGainComputer gains;
            gains.prepare (d);
            gains.reset();
            ozl::DelayLine centreCeiling;
            centreCeiling.prepare (33, 32);
            // The held-back ceiling starts at 1.0 while the sample delays start at 0.
            centreCeiling.reset (1.0);
            std::array<ozl::DelayLine, 2> delays;
            for (auto& delay : delays)
            {
                delay.prepare (static_cast<size_t> (d) + 33, d + 32);
                delay.reset (0.0);
            }
            Signal history (2, std::vector<double> (65, 0.0));
            bool fault = false;

            Signal output (2, std::vector<double> (length));
            std::vector<double> gain (length);
            // The guard itself runs in blocks of 256 frames, the last one shorter.
            for (size_t start = 0; start < length; start += 256)
            {
                const auto count = static_cast<int> (std::min<size_t> (256, length - start));
                const double* in[2] { input[0].data() + start, input[1].data() + start };
                double* out[2] { output[0].data() + start, output[1].data() + start };
                guard.processBlock (in, ceilings.data() + start, out, gain.data() + start, count);
            }

            const std::string name = "kernel " + std::to_string (static_cast<int> (kernel)) + ", channels " + std::to_string (channels);
            for (size_t i = 0; i < length; ++i)
            {
                const double cc = centreCeiling.process (ceilings[i]);
                double cap = 1.0;
                for (int c = 0; c < channels; ++c)
                {
                    auto& window = history[static_cast<size_t> (c)];
                    window.erase (window.begin());
                    // The window slides by one, oldest first, so window[32] is the centre sample
                    // and the newest sits last, matching reversedPhases and reversedBounds.
                    window.push_back (input[static_cast<size_t> (c)][i]);

                    // Phase 0 is the centre sample itself, so only phases 1 and up are summed.
                    double peak = std::abs (window[32]);
                    for (int p = 1; p < Bank::kPhases; ++p)
                    {
                        double y = 0.0;
                        for (size_t r = 0; r < Bank::kTaps; ++r)
                            y += bank.reversedPhases[static_cast<size_t> (p)][r] * window[r];
                        peak = std::max (peak, std::abs (y));
                    }
                    // slopeSum weights each sample's magnitude by its tap's bound; times maxSlope
                    // it is what comes off the delayed ceiling to leave the room.
                    double slopeSum = 0.0;
                    for (size_t r = 0; r < Bank::kTaps; ++r)
                        slopeSum += bank.reversedBounds[r] * std::abs (window[r]);

                    const double room = cc - guard.maxSlope * slopeSum;
                    // A window whose slope term uses up the whole ceiling latches the fault for
                    // good.
                    fault = fault || room <= 0.0;
                    // The cap is the room over the window's true peak, at most 1, and 0 when there
                    // is no room; 1e-30 keeps a silent window from dividing by zero, and the
                    // minimum over channels gives both channels one gain.
                    cap = std::min (room > 0.0 ? std::min (room / std::max (1e-30, peak), 1.0) : 0.0, cap);
                }

                const double step = guard.recoveryStep;
                // The recovery rule moves the previous gain a recoveryStep fraction of the way
                // back to 1; its second argument is unused.
                const double g = gains.step (cap, [step] (double previous, double) { return previous + (1.0 - previous) * step; });
                // Once faulted, the guard must report gain 0 and silence; otherwise exactly the
                // model's gain, and each delayed sample times that gain.
                ASSERT_EQ (gain[i], fault ? 0.0 : g) << name << ", frame " << i;
                for (int c = 0; c < channels; ++c)
                {
                    const double delayed = delays[static_cast<size_t> (c)].process (input[static_cast<size_t> (c)][i]);
                    ASSERT_EQ (output[static_cast<size_t> (c)][i], fault ? 0.0 : delayed * g) << name << ", frame " << i;
                }
            }
            // This material must never fault, and the gain must dip under 0.9 so the limit ran.
            EXPECT_FALSE (fault) << name;
            EXPECT_LT (*std::min_element (gain.begin(), gain.end()), 0.9) << name << ": the guard had work to do";
        }
}

} // namespace
