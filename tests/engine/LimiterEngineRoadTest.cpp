#include "LimiterEngine.h"
#include "LimiterEngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using namespace ozl;
using namespace ozl::test;

double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}

// Once the dry mix is 1, the output is the delayed input times the dry gain:
// the matching gain in audition of the input, 1 whenever bypass is on.
TEST (LimiterEngineRoad, DryGainFollowsBypassAndAudition)
{
    struct Case
    {
        bool bypass, audition, auditionInput;
        double dryGain;
    };
    for (const auto& c : { Case { true, false, false, 1.0 }, Case { true, true, false, 1.0 }, Case { true, true, true, 1.0 },
                           Case { false, true, true, 0.5 } })
    {
        LimiterEngine engine;
        EngineSettings s;
        s.bypass = c.bypass;
        engine.setSettings (s);
        engine.matchInputGain = 0.5;
        engine.matchProcessedGain = 0.25;
        engine.auditionEnabled.exchange (c.audition);
        engine.auditionInput.exchange (c.auditionInput);
        ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready); // no ramps after prepare

        const auto input = noise (2, 2000, 1.5, 4);
        const auto out = render<double> (engine, input, 256);
        for (std::size_t i = 904; i < out[0].size(); ++i)
            ASSERT_EQ (out[1][i], c.dryGain * input[1][i - 904]) << "bypass " << c.bypass << ", audition " << c.audition << ", input " << c.auditionInput;
    }
}

// The dither sequence restarts with every reset: once the fade-in is over,
// the same input gives the same output to the last bit.
TEST (LimiterEngineRoad, ResetRestartsTheDither)
{
    LimiterEngine engine;
    auto config = configurationFor (48000.0);
    config.ditherMode = DitherMode::tpdf16;
    ASSERT_EQ (engine.prepare (config), EngineStatus::ready);

    const auto input = noise (2, 3000, 0.3, 8);
    const auto first = render<double> (engine, input, 256);
    engine.reset();
    const auto second = render<double> (engine, input, 256);
    for (std::size_t i = 904 + 240; i < first[0].size(); ++i)
        ASSERT_EQ (second[0][i], first[0][i]) << i;
}

// Flush-to-zero and denormals-are-zero are on while processing: a denormal
// input times the dry gain comes out as 0.
TEST (LimiterEngineRoad, DenormalsAreFlushedWhileProcessing)
{
    LimiterEngine engine;
    ASSERT_EQ (prepareBypassed (engine, true), EngineStatus::ready);

    const auto input = constant (2, 1200, 1e-310);
    const auto out = render<double> (engine, input, 256);
    for (std::size_t i = 904; i < out[0].size(); ++i)
        ASSERT_EQ (out[0][i], 0.0) << i;
}

// Input gain and ceiling move to a new value with a 10 ms one-pole in dB,
// which the output follows once the latency has passed.
TEST (LimiterEngineRoad, InputGainAndCeilingChangesAreSmoothed)
{
    const double c = std::exp (-1.0 / 480.0);
    const auto smoothed = [c] (double from, double to, std::size_t k) { return to + (from - to) * std::pow (c, static_cast<double> (k + 1)); };

    // Input gain, on a level far under the ceiling.
    {
        LimiterEngine engine;
        ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
        auto input = silence (2, 4000);
        for (auto& channel : input)
            std::fill (channel.begin(), channel.end(), 0.01);
        render<double> (engine, input, 256);

        EngineSettings s;
        s.inputGainDb = 12.0;
        engine.setSettings (s);
        const auto out = render<double> (engine, input, 256);
        for (std::size_t k : { 240u, 480u, 960u, 2400u })
            EXPECT_NEAR (decibels (out[0][904 + k] / 0.01), smoothed (0.0, 12.0, k), 0.01) << k;
    }

    // Ceiling, on heavily limited noise: the output peak of each
    // millisecond stays under the smoothed ceiling, and during the first
    // 5 ms far above the new one.
    {
        LimiterEngine engine;
        EngineSettings s;
        s.ceilingDb = 0.0;
        engine.setSettings (s);
        ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
        const auto input = noise (2, 4000, 4.0, 6);
        render<double> (engine, input, 256);

        s.ceilingDb = -12.0;
        engine.setSettings (s);
        const auto out = render<double> (engine, input, 256);
        for (std::size_t k = 0; k + 48 <= 1440; k += 48)
        {
            double peak = 0.0;
            for (std::size_t i = 904 + k; i < 904 + k + 48; ++i)
                peak = std::max ({ peak, std::abs (out[0][i]), std::abs (out[1][i]) });
            EXPECT_LT (decibels (peak), smoothed (0.0, -12.0, k)) << k;
            if (k < 240)
            {
                EXPECT_GT (decibels (peak), -9.0) << k;
            }
        }
    }
}

// Every stage's reduction is reported with the output sample it applied to,
// and the total is their sum: the output is the delayed input times the
// total reduction. With factor 1 and true-peak mode off the road is nothing
// but gains and delays, so this holds to rounding on any signal; with the
// filters in the road it holds on a slowly changing level (a ramp up, a
// hold, a step down) away from its two corners, where the filters ring.
TEST (LimiterEngineRoad, ReductionsAreAlignedWithTheirOutputSamples)
{
    struct Case
    {
        int factor;
        bool truePeak;
        double tolerance;
    };
    for (const auto& c : { Case { 1, false, 1e-9 }, Case { 4, true, 0.01 } })
    {
        LimiterEngine engine;
        EngineSettings s;
        s.levellerEnabled = true;
        s.levellerThresholdDbfs = -30.0;
        s.levellerMaxGrDb = 6.0;
        s.levellerAttackMs = 100.0;
        s.levellerReleaseMs = 500.0;
        s.releaseMs = 10.0;
        s.autoRelease = false;
        s.guardReleaseMs = 30.0;
        engine.setSettings (s);
        ASSERT_EQ (engine.prepare (configurationFor (48000.0, c.factor, c.truePeak)), EngineStatus::ready);

        const std::size_t ramp = 14400, hold = 4800, tail = 9600;
        std::vector<double> level (ramp + hold + tail);
        for (std::size_t i = 0; i < level.size(); ++i)
            level[i] = i < ramp ? 0.05 + 2.95 * static_cast<double> (i) / ramp : (i < ramp + hold ? 3.0 : 0.2);
        Channels input { level, level };
        if (! c.truePeak)
            input = noise (2, level.size(), 3.0, 12);

        std::vector<double> total;
        const auto out = render<double> (engine, input, 1, {}, [&] (int, int) {
            const auto m = engine.readMeasurements();
            total.push_back (m.totalGrDb);
            EXPECT_EQ (m.totalGrDb, m.levellerGrDb + m.musicalGrDb + m.safePeakGrDb + m.guardGrDb);
        });

        const auto m = engine.readMeasurements();
        EXPECT_GT (m.levellerGrMaxDb, 3.0);
        EXPECT_GT (m.musicalGrMaxDb, 3.0);
        EXPECT_GT (c.truePeak ? m.guardGrMaxDb : m.safePeakGrMaxDb, 0.1);

        const auto nearCorner = [&] (std::size_t source) {
            return c.truePeak && ((source > ramp - 300 && source < ramp + 300) || (source > ramp + hold - 300 && source < ramp + hold + 300));
        };
        double worst = 0.0;
        for (std::size_t i = 904 + 300; i < out[0].size(); ++i)
        {
            const std::size_t source = i - 904;
            if (nearCorner (source) || std::abs (input[0][source]) < 1e-3)
                continue;
            worst = std::max (worst, std::abs (decibels (out[0][i] / input[0][source]) + total[i]));
        }
        EXPECT_LT (worst, c.tolerance) << "factor " << c.factor;
    }
}

// Learn measures the processed signal before the crossfade: in bypass it
// still hears the 6 dB of input gain that the output does not carry.
TEST (LimiterEngineRoad, LearnMeasuresTheProcessedSignalBeforeTheCrossfade)
{
    LimiterEngine engine;
    EngineSettings s;
    s.inputGainDb = 6.0;
    s.bypass = true;
    engine.setSettings (s);
    ASSERT_EQ (engine.prepare (configurationFor (48000.0, 1, false)), EngineStatus::ready);
    engine.learnCommand.exchange (1);

    render<double> (engine, sine (2, 48000, 997.0, 48000.0, 0.1), 512);
    const auto m = engine.readMeasurements();
    ASSERT_TRUE (m.statusFlags & EngineStatusFlags::learning);
    EXPECT_NEAR (m.learnedProcessedLufs - m.learnedInputLufs, 6.0, 0.01);
}

} // namespace
