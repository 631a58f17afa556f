#include "LimiterEngine.h"
#include "LimiterEngineTestSupport.h"
#include "TruePeakReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <utility>

namespace
{

using namespace ozl;
using namespace ozl::test;

// Hostile programme for a true-peak ceiling: sine bursts between 0.44 and
// 0.495 of the rate that start and stop abruptly, with low tones between
// them, a square wave, a square wave near a seventh of the rate, clipped
// drums and noise 12 dB over full scale. Its parts last as many samples at
// every rate as they would seconds at 48 kHz, which keeps the measurement
// of the higher rates short.
Channels hostileProgramme (double rate)
{
    std::mt19937 random (1);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::normal_distribution<double> normal (0.0, 1.0);
    const double twoPi = 2.0 * std::numbers::pi;

    Channels x (2);
    const auto add = [&] (double seconds, auto frame) {
        const auto n = static_cast<std::size_t> (seconds * 48000.0);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto [left, right] = frame (static_cast<double> (i) / rate);
            x[0].push_back (left);
            x[1].push_back (right);
        }
    };

    for (int burst = 0; burst < 48; ++burst)
    {
        const double f = (0.44 + 0.055 * uniform (random)) * rate;
        const double phaseLeft = twoPi * uniform (random), phaseRight = twoPi * uniform (random);
        add (0.004 + 0.012 * uniform (random), [&] (double t) {
            return std::pair { std::sin (twoPi * f * t + phaseLeft), std::sin (twoPi * f * t + phaseRight) };
        });
        const double low = 50.0 + 2000.0 * uniform (random);
        add (0.002 + 0.01 * uniform (random), [&] (double t) {
            const double v = 0.5 * std::sin (twoPi * low * t);
            return std::pair { v, -v };
        });
    }
    add (0.05, [&] (double t) {
        const double v = std::sin (twoPi * 997.0 * t) >= 0.0 ? 1.0 : -1.0;
        return std::pair { v, v };
    });
    add (0.05, [&] (double t) {
        const double v = std::sin (twoPi * rate / 7.3 * t) >= 0.0 ? 1.0 : -1.0;
        return std::pair { v, -v };
    });
    add (0.1, [&] (double t) {
        const double beat = std::fmod (t, 0.05);
        const double kick = 4.0 * std::sin (twoPi * 60.0 * beat) * std::exp (-beat / 0.03);
        const double decay = std::exp (-beat / 0.01);
        return std::pair { std::clamp (kick + normal (random) * decay, -1.0, 1.0), std::clamp (kick - normal (random) * decay, -1.0, 1.0) };
    });
    add (0.1, [&] (double) { return std::pair { 4.0 * normal (random), 4.0 * normal (random) }; });
    return x;
}

// The measurement itself: sines of amplitude 1, faded in and out so that
// their ends add nothing, whose samples fall short of their peak by up to 3 dB.
TEST (ReferenceTruePeak, FindsThePeaksBetweenTheSamples)
{
    struct Sine
    {
        double cyclesPerSample, phase, samplePeakBelow;
    };
    const ReferenceTruePeak reference;
    for (const auto& sine : { Sine { 0.25, std::numbers::pi / 4.0, 0.7072 }, Sine { 0.45, 0.3, 1.0 }, Sine { 0.1, 1.0, 1.0 } })
    {
        std::vector<double> x (6000);
        double samplePeak = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double fade = std::min ({ 1.0, static_cast<double> (i) / 1500.0, static_cast<double> (x.size() - 1 - i) / 1500.0 });
            const double envelope = 0.5 - 0.5 * std::cos (std::numbers::pi * fade);
            x[i] = envelope * std::sin (2.0 * std::numbers::pi * sine.cyclesPerSample * static_cast<double> (i) + sine.phase);
            samplePeak = std::max (samplePeak, std::abs (x[i]));
        }
        EXPECT_LT (samplePeak, sine.samplePeakBelow);
        EXPECT_NEAR (reference.peakOf (x).magnitude, 1.0, 1e-4) << sine.cyclesPerSample;
    }
}

struct Case
{
    double rate;
    int factor;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.rate << " Hz, factor " << c.factor;
}

class LimiterEngineTruePeak : public ::testing::TestWithParam<Case>
{
};

// 12 dB of input gain on that programme into a -1 dBTP ceiling: measured by
// an independent reconstruction of 32 points per sample, no peak of the
// output gets more than 0.01 dB over the ceiling.
TEST_P (LimiterEngineTruePeak, IndependentReconstructionStaysUnderTheCeiling)
{
    const auto c = GetParam();
    LimiterEngine engine;
    EngineSettings s;
    s.inputGainDb = 12.0;
    s.ceilingDb = -1.0;
    engine.setSettings (s);
    ASSERT_EQ (engine.prepare (configurationFor (c.rate, c.factor)), EngineStatus::ready);

    auto input = hostileProgramme (c.rate);
    appendSilence (input, static_cast<std::size_t> (engine.latencySamples) + 300); // the output ends in silence
    const auto out = render<double> (engine, input, 512);
    EXPECT_GT (engine.readMeasurements().totalGrMaxDb, 12.0);

    static const ReferenceTruePeak reference;
    const double limit = std::pow (10.0, (-1.0 + 0.01) / 20.0);
    for (std::size_t ch = 0; ch < out.size(); ++ch)
    {
        const auto peak = reference.peakOf (out[ch]);
        EXPECT_LE (peak.magnitude, limit) << "channel " << ch << ": " << 20.0 * std::log10 (peak.magnitude) << " dBTP after sample " << peak.sample;
        EXPECT_GT (peak.magnitude, std::pow (10.0, -1.5 / 20.0)) << "channel " << ch << " was limited close to the ceiling";
    }
}

std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    return std::to_string (static_cast<int> (info.param.rate)) + "Hz_factor" + std::to_string (info.param.factor);
}

INSTANTIATE_TEST_SUITE_P (
    AllRatesAndFactors, LimiterEngineTruePeak,
    ::testing::Values (Case { 44100.0, 1 }, Case { 44100.0, 2 }, Case { 44100.0, 4 }, Case { 44100.0, 8 },
                       Case { 48000.0, 1 }, Case { 48000.0, 2 }, Case { 48000.0, 4 }, Case { 48000.0, 8 },
                       Case { 88200.0, 1 }, Case { 88200.0, 2 }, Case { 88200.0, 4 }, Case { 88200.0, 8 },
                       Case { 96000.0, 1 }, Case { 96000.0, 2 }, Case { 96000.0, 4 }, Case { 96000.0, 8 },
                       Case { 176400.0, 1 }, Case { 176400.0, 2 }, Case { 176400.0, 4 }, Case { 176400.0, 8 },
                       Case { 192000.0, 1 }, Case { 192000.0, 2 }, Case { 192000.0, 4 }, Case { 192000.0, 8 }),
    caseName);

} // namespace
