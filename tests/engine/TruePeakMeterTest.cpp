/*
 * Tests the oversampling true-peak meter: how many interpolation kernels each rate gets and their
 * shape, its readings on impulses and sines, mono and reset handling, and that processFrame,
 * processBlock and blockPeak in each vector build give exactly what plainFrame gives. plainFrame
 * is the reference: over a 64-sample window per channel, oldest first, it takes the newest sample
 * and every kernel's ordered sum and returns the largest magnitude across channels. The tests
 * build those windows themselves, starting from zeros, by dropping the oldest entry and appending
 * each new sample.
 */
#include "TruePeakMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{

// The rates the sine tests sweep; they cover the factor 8 and factor 2 cases.
constexpr std::array<double, 6> kRates { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

ozl::TruePeakMeter meterFor (double rate, int channels = 2)
{
    ozl::TruePeakMeter meter;
    meter.prepare (rate, channels);
    return meter;
}

double feed (ozl::TruePeakMeter& meter, double left, double right = 0.0)
{
    // The right sample defaults to 0 and is ignored by a mono meter.
    const std::array<double, 2> frame { left, right };
    return meter.processFrame (frame.data());
}

// The interpolation as written plainly: one kernel at a time, each a single
// ordered sum over the window of the last 64 samples, oldest first.
double plainFrame (const ozl::TruePeakMeter& meter, const std::array<std::vector<double>, 2>& windows)
{
    double peak = 0.0;
    for (int c = 0; c < meter.channels; ++c)
    {
        // The newest sample stands in for the zero-offset phase, which has no kernel of its own.
        peak = std::max (peak, std::abs (windows[c].back()));
        for (const auto& kernel : meter.phases)
        {
            double v = 0.0;
            for (size_t k = 0; k < kernel.size(); ++k)
                v += kernel[k] * windows[c][k];
            peak = std::max (peak, std::abs (v));
        }
    }
    return peak;
}

TEST (TruePeakMeter, FactorAndKernelsFollowTheRate)
{
    struct Case
    {
        double rate;
        int factor;
    };
    // The last three: accepted rates a little off their nominal value.
    for (const auto& c : { Case { 44100.0, 8 }, Case { 48000.0, 8 }, Case { 88200.0, 8 }, Case { 96000.0, 8 }, Case { 100000.0, 4 },
                           Case { 176400.0, 2 }, Case { 192000.0, 2 }, Case { 44099.6, 8 }, Case { 96000.3, 8 }, Case { 176399.7, 2 } })
    {
        // The factor is 8 up to 96 kHz, 4 at 100 kHz and 2 at 176.4 and 192 kHz, and a factor f
        // brings f - 1 kernels of 64 taps, phase 0 being the sample itself.
        const auto meter = meterFor (c.rate);
        EXPECT_EQ (meter.factor, c.factor) << c.rate;
        ASSERT_EQ (meter.phases.size(), static_cast<size_t> (c.factor - 1)) << c.rate;

        for (size_t p = 0; p < meter.phases.size(); ++p)
        {
            const auto& kernel = meter.phases[p];
            ASSERT_EQ (kernel.size(), 64u);
            double sum = 0.0;
            for (const double tap : kernel)
                sum += tap;
            EXPECT_NEAR (sum, 1.0, 1e-14) << "unit gain at DC";

            // Phase p and phase factor - p are mirror images in time.
            const auto& mirror = meter.phases[meter.phases.size() - 1 - p];
            // At factor 8, for example, the first and seventh kernels are reverses of each other
            // and the fourth, the half-sample point, is its own mirror.
            for (size_t k = 0; k < 64; ++k)
                ASSERT_NEAR (kernel[k], mirror[63 - k], 1e-15) << c.rate << " phase " << p + 1;
        }
    }

    ozl::TruePeakMeter unprepared;
    // A meter never prepared falls back to the larger sample magnitude of the frame, here |-0.5|.
    EXPECT_EQ (feed (unprepared, -0.5, 0.25), 0.5) << "without kernels it reads the sample peak";
}

TEST (TruePeakMeter, ImpulseReadsItselfThenItsNeighboursAt31And32FramesLater)
{
    auto meter = meterFor (48000.0);
    std::vector<double> readings;
    for (int i = 0; i < 100; ++i)
        readings.push_back (feed (meter, i == 0 ? 1.0 : 0.0));

    // Frame 0 reads the impulse itself; as it moves through the 64-sample window it reads below
    // 0.97 except at frames 31 and 32, which both read 0.974448, and by frame 64 sixty-four later
    // zeros fill the window.
    EXPECT_EQ (readings[0], 1.0);
    EXPECT_NEAR (readings[31], 0.974448, 1e-6);
    EXPECT_NEAR (readings[32], 0.974448, 1e-6);
    for (int i = 1; i < 100; ++i)
    {
        EXPECT_LT (readings[i], 1.0) << "frame " << i;
        if (i != 31 && i != 32)
        {
            EXPECT_LT (readings[i], 0.97) << "frame " << i;
        }
    }
    EXPECT_EQ (readings[64], 0.0) << "the impulse has left the window";
}

TEST (TruePeakMeter, QuarterRateSineBetweenItsSamplesReadsItsAmplitude)
{
    // Phase 45 degrees: samples +0.7071, +0.7071, -0.7071, -0.7071.
    for (const double rate : kRates)
    {
        auto meter = meterFor (rate);
        double steady = 0.0;
        for (int n = 0; n < 400; ++n)
        {
            // At 45 degrees every sample is plus or minus 0.7071 and the crest of 1 falls halfway
            // between samples, a point both factors include (4/8 at factor 8, 1/2 at factor 2).
            const double x = std::sin (std::numbers::pi / 2.0 * n + std::numbers::pi / 4.0);
            const double tp = feed (meter, x, -x);
            // The first 100 frames are skipped while the window fills from silence.
            if (n >= 100)
                steady = std::max (steady, tp);
        }
        EXPECT_NEAR (steady, 1.0, 1e-3) << rate;
    }
}

TEST (TruePeakMeter, SteadySinesReadTheirTrueAmplitude)
{
    // Frequencies as fractions of the rate, up to 0.45, chosen to drift
    // against the interpolation grid so the running maximum finds the crest.
    constexpr std::array<double, 6> fractions { 0.0123, 0.1017, 0.2003, 0.3071, 0.3989, 0.4497 };
    const double amplitude = 0.5;

    for (const double rate : kRates)
    {
        for (const double f : fractions)
        {
            auto meter = meterFor (rate, 1);
            double peak = 0.0;
            for (int n = 0; n < 6000; ++n)
            {
                const double tp = feed (meter, amplitude * std::sin (2.0 * std::numbers::pi * f * n + 0.3));
                // Frames before 128, twice the window length, are left out so start-up does not
                // count.
                if (n >= 128)
                    peak = std::max (peak, tp);
            }
            // The reading may fall up to 0.011 dB short of the amplitude and may exceed it by less
            // than 0.001 dB.
            const double errorDb = 20.0 * std::log10 (peak / amplitude);
            EXPECT_GT (errorDb, -0.011) << rate << " Hz, " << f << " of the rate";
            EXPECT_LT (errorDb, 0.001) << rate << " Hz, " << f << " of the rate";
        }
    }
}

TEST (TruePeakMeter, SilenceMonoAndResetRemoveEverything)
{
    auto meter = meterFor (48000.0, 1);
    // Channel 1 carries 0.9 throughout, yet a mono meter reads exactly 0.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (feed (meter, 0.0, 0.9), 0.0) << "mono reads channel 0 only";

    for (int i = 0; i < 50; ++i)
        feed (meter, i % 2 == 0 ? 0.8 : -0.8);
    meter.reset();
    // reset rewinds historyIndex and clears the stored samples, so even the first 64 frames after
    // it read exact silence instead of the alternating 0.8.
    EXPECT_EQ (meter.historyIndex, 0);
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ (feed (meter, 0.0), 0.0) << "a reset starts from silence";
}

// Every phase count (7, 3 and 1), mono and stereo, every build of the block
// loops, frame by frame and in blocks of several lengths: exactly the plain
// per-kernel sums.
TEST (TruePeakMeter, BlocksAndEveryBuildEqualThePlainSums)
{
    std::mt19937_64 rng (11);
    std::normal_distribution<double> dist (0.0, 0.3);

    for (const double rate : { 48000.0, 100000.0, 192000.0 })
    {
        for (const int channels : { 1, 2 })
        {
            // Builds are compared by enum order; those beyond fastestVectorKernel cannot run on
            // this processor and are skipped.
            for (const auto kernel : { ozl::VectorKernel::portable, ozl::VectorKernel::avx2, ozl::VectorKernel::avx512 })
            {
                if (kernel > ozl::fastestVectorKernel())
                    continue;
                auto meter = meterFor (rate, channels);
                meter.kernel = kernel;

                std::array<std::vector<double>, 2> input;
                for (auto& channel : input)
                    for (int n = 0; n < 700; ++n)
                        channel.push_back (dist (rng));

                std::vector<double> expected;
                // Two windows always, though plainFrame reads only meter.channels of them.
                std::array<std::vector<double>, 2> windows { std::vector<double> (64), std::vector<double> (64) };
                for (int n = 0; n < 700; ++n)
                {
                    for (size_t c = 0; c < 2; ++c)
                    {
                        windows[c].erase (windows[c].begin());
                        windows[c].push_back (input[c][n]);
                    }
                    expected.push_back (plainFrame (meter, windows));
                }

                // Frame by frame, then blocks of 1, 7, 300 (more than one run) and the rest.
                std::vector<double> peaks (700);
                for (int n = 0; n < 20; ++n)
                {
                    const std::array<double, 2> frame { input[0][n], input[1][n] };
                    peaks[n] = meter.processFrame (frame.data());
                }
                int start = 20;
                for (const int length : { 1, 7, 300, 372 })
                {
                    const double* blockData[2] { input[0].data() + start, input[1].data() + start };
                    meter.processBlock (blockData, length, peaks.data() + start);
                    start += length;
                }
                // The blocks after the first 20 frames add up to exactly 680, so every frame is
                // compared.
                ASSERT_EQ (start, 700);
                for (int n = 0; n < 700; ++n)
                    ASSERT_EQ (peaks[n], expected[n]) << rate << " Hz, " << channels << " channels, kernel " << static_cast<int> (kernel) << ", frame " << n;
            }
        }
    }
}

// blockPeak leaves out interpolation only where a bound shows it cannot reach
// the floor: against the plain sums, on quiet passages (where the bound lets
// it skip) and loud ones, with floors at, just under and well under each
// block's true answer, in every build; the meter then carries on exactly.
TEST (TruePeakMeter, BlockPeakIsTheLargestEstimateAboveTheFloor)
{
    std::mt19937_64 rng (5);
    std::normal_distribution<double> dist (0.0, 1.0);
    constexpr int length = 1400;
    // Gaussian noise at 0.8 and at 0.01 in alternating 150-frame passages, plus a 1.5 bump every
    // 333 frames, so some blocks are loud and some quiet enough for the bound to skip
    // interpolation.
    std::array<std::vector<double>, 2> input;
    for (auto& channel : input)
        for (int n = 0; n < length; ++n)
            channel.push_back (dist (rng) * ((n / 150) % 2 ? 0.01 : 0.8) + (n % 333 == 0 ? 1.5 : 0.0));

    for (const double rate : { 48000.0, 192000.0 })
        for (const int channels : { 1, 2 })
            for (const auto kernel : { ozl::VectorKernel::portable, ozl::VectorKernel::avx2, ozl::VectorKernel::avx512 })
            {
                if (kernel > ozl::fastestVectorKernel())
                    continue;

                auto plain = meterFor (rate, channels);
                std::vector<double> expected;
                std::array<std::vector<double>, 2> windows { std::vector<double> (64), std::vector<double> (64) };
                for (int n = 0; n < length; ++n)
                {
                    for (size_t c = 0; c < 2; ++c)
                    {
                        windows[c].erase (windows[c].begin());
                        windows[c].push_back (input[c][n]);
                    }
                    expected.push_back (plainFrame (plain, windows));
                }

                // Floor shares: none, half the block's answer, just below it and exactly it; at
                // share 1 the floor equals the answer, so the result must still be that same
                // value.
                for (const double share : { 0.0, 0.5, std::nextafter (1.0, 0.0), 1.0 })
                {
                    auto meter = meterFor (rate, channels);
                    meter.kernel = kernel;
                    int start = 0;
                    for (const int count : { 150, 1, 300, 7, 342, 300 })
                    {
                        // m is the block's largest plain reading, and blockPeak must return the
                        // larger of the floor and m exactly.
                        const double m = *std::max_element (expected.begin() + start, expected.begin() + start + count);
                        const double floor = m * share;
                        const double* blockData[2] { input[0].data() + start, input[1].data() + start };
                        EXPECT_EQ (meter.blockPeak (blockData, count, floor), std::max (floor, m))
                            << rate << " Hz, " << channels << " channels, kernel " << static_cast<int> (kernel) << ", share " << share << ", block at " << start;
                        start += count;
                    }

                    // The remaining 300 frames go through processBlock and must match the plain
                    // sums, so each blockPeak call advanced the meter's history as a full pass
                    // would.
                    std::vector<double> peaks (static_cast<size_t> (length - start));
                    const double* blockData[2] { input[0].data() + start, input[1].data() + start };
                    meter.processBlock (blockData, length - start, peaks.data());
                    for (int n = start; n < length; ++n)
                        ASSERT_EQ (peaks[static_cast<size_t> (n - start)], expected[static_cast<size_t> (n)]) << "after blockPeak, frame " << n;
                }
            }
}

} // namespace
