#include "LoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace
{

using ozl::LoudnessMeter;

constexpr std::array<double, 6> kRates { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr double kSilence = -std::numeric_limits<double>::infinity();

// 1 kHz at unit amplitude over 10 ms: a whole number of periods and of
// samples at every supported rate, so a tone is this table played in a loop.
struct Tone
{
    explicit Tone (double rate)
        : sampleRate (rate)
    {
        const auto length = static_cast<size_t> (std::lround (0.01 * rate));
        for (size_t n = 0; n < length; ++n)
            period.push_back (std::sin (2.0 * std::numbers::pi * 1000.0 * static_cast<double> (n) / rate));
    }

    // Feeds `frames` frames at `dbfs` peak level to the given channels.
    void feedFrames (LoudnessMeter& meter, long frames, double dbfs, bool left = true, bool right = true)
    {
        const double amplitude = std::pow (10.0, dbfs / 20.0);
        for (long i = 0; i < frames; ++i)
        {
            const double x = amplitude * period[position];
            const std::array<double, 2> frame { left ? x : 0.0, right ? x : 0.0 };
            meter.processFrame (frame.data());
            if (++position == period.size())
                position = 0;
        }
    }

    void feed (LoudnessMeter& meter, double seconds, double dbfs, bool left = true, bool right = true)
    {
        feedFrames (meter, std::lround (seconds * sampleRate), dbfs, left, right);
    }

    double sampleRate;
    std::vector<double> period;
    size_t position = 0;
};

LoudnessMeter meterFor (double rate, int channels = 2)
{
    LoudnessMeter meter;
    meter.prepare (rate, channels);
    return meter;
}

// The mean square whose loudness is `lufs`.
double meanSquareOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

void addBlock (LoudnessMeter::Histogram& histogram, double lufs)
{
    histogram.add (lufs, meanSquareOf (lufs));
}

TEST (LoudnessMeter, KWeightingAt48kHzIsTheBs1770Table)
{
    const auto meter = meterFor (48000.0);
    for (const auto& filter : meter.channelFilters)
    {
        const auto& s = filter.shelf;
        EXPECT_NEAR (s.b0, 1.53512485958697, 1e-12);
        EXPECT_NEAR (s.b1, -2.69169618940638, 1e-12);
        EXPECT_NEAR (s.b2, 1.19839281085285, 1e-12);
        EXPECT_NEAR (s.a1, -1.69065929318241, 1e-12);
        EXPECT_NEAR (s.a2, 0.73248077421585, 1e-12);

        const auto& h = filter.highPass;
        EXPECT_EQ (h.b0, 1.0);
        EXPECT_EQ (h.b1, -2.0);
        EXPECT_EQ (h.b2, 1.0);
        EXPECT_NEAR (h.a1, -1.99004745483398, 1e-12);
        EXPECT_NEAR (h.a2, 0.99007225036621, 1e-12);
    }
}

TEST (LoudnessMeter, FullScaleSineInOneAndTwoChannels)
{
    for (const bool both : { false, true })
    {
        auto meter = meterFor (48000.0);
        Tone tone (48000.0);
        tone.feed (meter, 1.0, 0.0, true, both);
        EXPECT_NEAR (meter.momentaryLufs, both ? 0.0067 : -3.0036, 5e-4);
    }

    // A mono meter measures channel 0 alone.
    auto mono = meterFor (48000.0, 1);
    Tone tone (48000.0);
    tone.feed (mono, 1.0, 0.0);
    EXPECT_NEAR (mono.momentaryLufs, -3.0036, 5e-4);
}

// EBU Tech 3341 style: stereo 1 kHz at -23 dBFS, at every supported rate,
// with the first values appearing exactly after 400 ms and 3 s. The bilinear
// K-weighting reproduces the 48 kHz filter exactly; at 1 kHz it reads
// 0.01 to 0.02 LU lower at 96 kHz and above, far inside the +-0.1 LU that
// Tech 3341 allows.
TEST (LoudnessMeter, MinusTwentyThreeDbfsToneAtEveryRate)
{
    for (const double rate : kRates)
    {
        SCOPED_TRACE (rate);
        auto meter = meterFor (rate);
        Tone tone (rate);
        const long sub = meter.subBlockSamples;
        const double tolerance = rate < 90000.0 ? 0.01 : 0.025;
        EXPECT_EQ (sub, std::lround (0.1 * rate));

        tone.feedFrames (meter, 4 * sub - 1, -23.0);
        EXPECT_TRUE (std::isnan (meter.momentaryLufs));
        EXPECT_TRUE (std::isnan (meter.integratedLufs));
        tone.feedFrames (meter, 1, -23.0);
        EXPECT_NEAR (meter.momentaryLufs, -23.0, tolerance);
        EXPECT_FALSE (std::isnan (meter.integratedLufs));

        tone.feedFrames (meter, 26 * sub - 1, -23.0);
        EXPECT_TRUE (std::isnan (meter.shortTermLufs));
        EXPECT_TRUE (std::isnan (meter.loudnessRangeLu));
        tone.feedFrames (meter, 1, -23.0);
        EXPECT_NEAR (meter.shortTermLufs, -23.0, tolerance);
        EXPECT_EQ (meter.loudnessRangeLu, 0.0);

        tone.feed (meter, 1.0, -23.0);
        EXPECT_NEAR (meter.integratedLufs, -23.0, tolerance);
        EXPECT_EQ (meter.samplesIntegrated, static_cast<std::uint64_t> (30 * sub + std::lround (rate)));
        EXPECT_EQ (meter.gatedBlockCount, 27u + 10u);
    }
}

// EBU Tech 3342 cases 1 and 4: stereo 1 kHz in 20 s steps.
TEST (LoudnessMeter, LoudnessRangeOfSteppedTonesAtEveryRate)
{
    struct Case
    {
        std::vector<double> steps;
        double range;
    };
    const std::array<Case, 2> cases { Case { { -20.0, -30.0 }, 10.0 }, Case { { -50.0, -35.0, -20.0, -35.0, -50.0 }, 15.0 } };

    for (const double rate : kRates)
    {
        for (const auto& c : cases)
        {
            auto meter = meterFor (rate);
            Tone tone (rate);
            for (const double dbfs : c.steps)
                tone.feed (meter, 20.0, dbfs);
            EXPECT_NEAR (meter.loudnessRangeLu, c.range, 0.01) << rate << " Hz, " << c.steps.size() << " steps";
        }
    }
}

TEST (LoudnessMeter, AbsoluteGateAtMinusSeventy)
{
    // The mean square whose loudness is exactly -70 LUFS, where one exists.
    double exact = meanSquareOf (-70.0);
    for (int i = 0; i < 4096 && LoudnessMeter::loudnessOf (exact) != -70.0; ++i)
        exact = std::nextafter (exact, LoudnessMeter::loudnessOf (exact) < -70.0 ? 1.0 : 0.0);
    ASSERT_EQ (LoudnessMeter::loudnessOf (exact), -70.0);

    // With one-frame sub-blocks, a block of three silent sub-blocks and one
    // holding 4 m has the mean square m exactly.
    const auto blockOf = [] (double meanSquare) {
        auto meter = meterFor (48000.0);
        meter.subBlockSamples = 1;
        for (const double energy : { 0.0, 0.0, 0.0, 4.0 * meanSquare })
        {
            meter.subBlockEnergy = energy;
            meter.completeSubBlock();
        }
        return meter;
    };

    const auto atGate = blockOf (exact);
    EXPECT_EQ (atGate.momentaryLufs, -70.0);
    EXPECT_EQ (atGate.gatedBlockCount, 0u);
    EXPECT_TRUE (std::isnan (atGate.integratedLufs));

    const auto above = blockOf (meanSquareOf (-69.99));
    EXPECT_NEAR (above.momentaryLufs, -69.99, 1e-9);
    EXPECT_EQ (above.gatedBlockCount, 1u);
    EXPECT_NEAR (above.integratedLufs, -69.99, 1e-9);

    // Digital silence reads the floor and is never gated in.
    auto silent = meterFor (48000.0);
    Tone (48000.0).feed (silent, 3.0, kSilence);
    EXPECT_NEAR (silent.momentaryLufs, -300.691, 1e-9);
    EXPECT_NEAR (silent.shortTermLufs, -300.691, 1e-9);
    EXPECT_TRUE (std::isnan (silent.integratedLufs));
    EXPECT_TRUE (std::isnan (silent.loudnessRangeLu));
}

TEST (LoudnessMeter, RelativeGateTenLuBelowTheUngatedMean)
{
    struct Case
    {
        double quiet;
        bool included;
    };
    for (const auto& c : { Case { -35.0, false }, Case { -29.0, true } })
    {
        auto meter = meterFor (48000.0);
        for (int i = 0; i < 10; ++i)
        {
            addBlock (meter.blockHistogram, -20.0);
            addBlock (meter.blockHistogram, c.quiet);
        }
        meter.updateIntegrated();

        const double expected = c.included ? LoudnessMeter::loudnessOf ((meanSquareOf (-20.0) + meanSquareOf (c.quiet)) / 2.0) : -20.0;
        EXPECT_NEAR (meter.integratedLufs, expected, 1e-9) << c.quiet;
    }
}

// The gate's own bin counts only when the gate lies in its lower half.
TEST (LoudnessMeter, RelativeGateBinResolution)
{
    const double quiet = -30.995; // centre of the bin from -31.00 to -30.99
    for (const double gate : { -30.997, -30.993 })
    {
        // 1000 blocks at a level that puts the gate where wanted.
        const double target = meanSquareOf (gate + 10.0);
        const double loud = (1001.0 * target - meanSquareOf (quiet)) / 1000.0;

        auto meter = meterFor (48000.0);
        for (int i = 0; i < 1000; ++i)
            meter.blockHistogram.add (LoudnessMeter::loudnessOf (loud), loud);
        addBlock (meter.blockHistogram, quiet);
        meter.updateIntegrated();

        const bool included = gate < quiet;
        const double expected = included ? LoudnessMeter::loudnessOf (target) : LoudnessMeter::loudnessOf (loud);
        EXPECT_NEAR (meter.integratedLufs, expected, 1e-9) << gate;
        EXPECT_GT (std::abs (LoudnessMeter::loudnessOf (target) - LoudnessMeter::loudnessOf (loud)), 1e-3);
    }
}

TEST (LoudnessMeter, LoudnessRangePercentilesAndGate)
{
    struct Case
    {
        std::vector<double> values;
        double range;
    };
    std::vector<double> ramp;
    for (int i = 0; i < 100; ++i)
        ramp.push_back (-30.0 + 0.1 * i + 0.001);
    auto rampWithQuiet = ramp;
    rampWithQuiet.insert (rampWithQuiet.end(), 50, -60.0);

    const std::array<Case, 4> cases {
        Case { { -23.001, -23.002, -23.009 }, 0.0 },
        Case { { -20.0, -30.0 }, 0.0 }, // two values: both ranks are the lower one
        Case { ramp, 8.5 },             // ranks 9 and 94 of 100
        Case { rampWithQuiet, 8.5 },    // 20 LU below the mean the quiet values are gated out
    };

    for (const auto& c : cases)
    {
        auto meter = meterFor (48000.0);
        for (const double v : c.values)
            addBlock (meter.shortTermHistogram, v);
        meter.updateLoudnessRange();
        EXPECT_NEAR (meter.loudnessRangeLu, c.range, 1e-9) << c.values.size() << " values";
    }
}

// Loud programmes (the input meter sees the dry input, up to +-10000) are
// gated exactly above +10 LUFS too, and any loudness gets a value.
TEST (LoudnessMeter, ProgrammesFarAboveZeroLufs)
{
    auto meter = meterFor (48000.0);
    for (int i = 0; i < 20; ++i)
    {
        addBlock (meter.blockHistogram, 30.0);
        addBlock (meter.blockHistogram, 15.0);
        addBlock (meter.shortTermHistogram, 25.0 + 0.5 * i);
    }
    meter.updateIntegrated();
    meter.updateLoudnessRange();
    EXPECT_NEAR (meter.integratedLufs, 30.0, 1e-9);
    EXPECT_NEAR (meter.loudnessRangeLu, 8.5, 1e-9);

    auto absurd = meterFor (48000.0);
    addBlock (absurd.blockHistogram, 500.0);
    absurd.updateIntegrated();
    EXPECT_NEAR (absurd.integratedLufs, 500.0, 1e-9);

    // The same through the filters: a tone at +30 dBFS.
    auto loud = meterFor (48000.0);
    Tone tone (48000.0);
    tone.feed (loud, 3.0, 30.0);
    EXPECT_NEAR (loud.integratedLufs, 30.0067, 1e-3);
    EXPECT_EQ (loud.loudnessRangeLu, 0.0);
}

TEST (LoudnessMeter, ValuesHoldThroughSilenceUntilReset)
{
    auto meter = meterFor (48000.0);
    Tone tone (48000.0);
    tone.feed (meter, 2.0, -20.0);
    tone.feed (meter, 2.0, -30.0);

    // Once the 3 s window holds nothing but silence, the programme values
    // stand still however long the silence lasts.
    tone.feed (meter, 3.0, kSilence);
    const double integrated = meter.integratedLufs;
    const double range = meter.loudnessRangeLu;
    const auto gated = meter.gatedBlockCount;
    ASSERT_GT (range, 5.0);

    tone.feed (meter, 2.0, kSilence);
    EXPECT_NEAR (meter.momentaryLufs, -300.691, 1e-9);
    EXPECT_NEAR (meter.shortTermLufs, -300.691, 1e-9);
    EXPECT_EQ (meter.integratedLufs, integrated);
    EXPECT_EQ (meter.loudnessRangeLu, range);
    EXPECT_EQ (meter.gatedBlockCount, gated);
    EXPECT_EQ (meter.samplesIntegrated, 9u * 48000u);

    meter.reset();
    EXPECT_TRUE (std::isnan (meter.momentaryLufs));
    EXPECT_TRUE (std::isnan (meter.shortTermLufs));
    EXPECT_TRUE (std::isnan (meter.integratedLufs));
    EXPECT_TRUE (std::isnan (meter.loudnessRangeLu));
    EXPECT_EQ (meter.gatedBlockCount, 0u);
    EXPECT_EQ (meter.samplesIntegrated, 0u);

    // Nothing of the earlier programme remains: a fresh tone reads as on a
    // new meter, to the last bit.
    auto fresh = meterFor (48000.0);
    Tone a (48000.0);
    Tone b (48000.0);
    a.feed (meter, 0.5, -23.0);
    b.feed (fresh, 0.5, -23.0);
    EXPECT_EQ (meter.momentaryLufs, fresh.momentaryLufs);
    EXPECT_EQ (meter.integratedLufs, fresh.integratedLufs);
}

// Blocks of any size, across sub-block ends, give the frame-by-frame results
// bit for bit, in one channel and in two.
TEST (LoudnessMeter, BlocksMatchFrames)
{
    for (const int channels : { 1, 2 })
    {
        LoudnessMeter byFrame;
        LoudnessMeter byBlock;
        byFrame.prepare (44100.0, channels);
        byBlock.prepare (44100.0, channels);

        const int frames = 5 * 44100;
        std::array<std::vector<double>, 2> data;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                data[static_cast<size_t> (c)].push_back (std::sin (0.001 * i * i / (c + 1.0)) * (1.0 + std::sin (i * 1e-4)));

        for (int i = 0; i < frames; ++i)
        {
            const std::array<double, 2> frame { data[0][static_cast<size_t> (i)], data[1][static_cast<size_t> (i)] };
            byFrame.processFrame (frame.data());
        }
        const std::array<int, 5> sizes { 1, 37, 4410, 513, 9000 };
        for (int offset = 0, k = 0; offset < frames; ++k)
        {
            const int count = std::min (sizes[static_cast<size_t> (k) % sizes.size()], frames - offset);
            const std::array<const double*, 2> block { data[0].data() + offset, data[1].data() + offset };
            byBlock.processBlock (block.data(), count);
            offset += count;
        }

        EXPECT_EQ (byBlock.momentaryLufs, byFrame.momentaryLufs) << channels;
        EXPECT_EQ (byBlock.shortTermLufs, byFrame.shortTermLufs) << channels;
        EXPECT_EQ (byBlock.integratedLufs, byFrame.integratedLufs) << channels;
        EXPECT_EQ (byBlock.loudnessRangeLu, byFrame.loudnessRangeLu) << channels;
        EXPECT_EQ (byBlock.subBlockEnergy, byFrame.subBlockEnergy) << channels;
        EXPECT_EQ (byBlock.samplesIntegrated, byFrame.samplesIntegrated) << channels;
    }
}

TEST (LoudnessMeter, UnpreparedMeterStaysEmpty)
{
    LoudnessMeter meter;
    const std::array<double, 2> frame { 0.5, 0.5 };
    for (int i = 0; i < 20000; ++i)
        meter.processFrame (frame.data());
    EXPECT_EQ (meter.samplesIntegrated, 0u);
    EXPECT_TRUE (std::isnan (meter.momentaryLufs));
}

} // namespace
