#include "LimiterEngine.h"
#include "LimiterEngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

using namespace ozl;
using namespace ozl::test;

// A quarter-rate sine at 45 degrees: every sample is +-0.7 while the wave
// between them peaks at 0.99, over a -1 dB ceiling (0.891).
Channels quarterRateSine (std::size_t n)
{
    auto x = sine (1, n, 12000.0, 48000.0, 0.7 * std::numbers::sqrt2, std::numbers::pi / 4.0);
    return { x[0], x[0] };
}

// An inter-sample peak alone lights the lamp in true-peak mode, and only
// there. The guard is made to aim 0.2 above the ceiling so that the peak gets
// through while every sample stays under the ceiling (and under the musical
// limiter's knee, factor 1).
TEST (LimiterEngineOver, InterSamplePeakAloneLightsTheLampInTruePeakMode)
{
    for (const bool truePeak : { true, false })
    {
        LimiterEngine engine;
        ASSERT_EQ (engine.prepare (configurationFor (48000.0, 1, truePeak)), EngineStatus::ready);
        engine.ditherExcursion = -0.2;

        const auto out = render<double> (engine, quarterRateSine (4800), 256);
        const auto m = engine.readMeasurements();
        EXPECT_LT (m.outputSamplePeakMax, 0.71);
        EXPECT_GT (m.outputTruePeakMax, 0.98);
        EXPECT_EQ (engine.over, truePeak) << "true peak " << truePeak;
        EXPECT_EQ ((m.statusFlags & EngineStatusFlags::over) != 0, truePeak);
    }
}

// Points the meter interpolated during a crossfade reach the over test 31 to
// 32 samples after it ends; they belong to the crossfade and are not judged.
// A 1 kHz sine at 0.99 into a -6 dB ceiling: the dry signal is far over it.
TEST (LimiterEngineOver, PointsMadeDuringACrossfadeAreNotJudged)
{
    for (const bool audition : { false, true })
    {
        LimiterEngine engine;
        EngineSettings s;
        s.ceilingDb = -6.0;
        s.bypass = ! audition;
        engine.setSettings (s);
        engine.auditionEnabled.exchange (audition);
        engine.auditionInput.exchange (audition);
        ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);

        const auto input = sine (2, 9600, 1000.0, 48000.0, 0.99);
        render<double> (engine, input, 256);
        EXPECT_FALSE (engine.over) << "the dry signal under 0 dBFS while not steady";

        s.bypass = false;
        engine.setSettings (s);
        engine.auditionEnabled.exchange (false);
        engine.auditionInput.exchange (false);
        render<double> (engine, input, 256);
        EXPECT_EQ (engine.dryMix.value, 0.0);
        EXPECT_FALSE (engine.over) << (audition ? "audition" : "bypass");
    }
}

} // namespace
