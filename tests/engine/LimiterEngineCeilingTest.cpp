/*
 * Runs the full limiter over synthetic signals at several sample rates, oversampling factors, peak
 * modes, sample types and dither settings, and checks that no output exceeds the ceiling. Each
 * case prepares a LimiterEngine and renders the signal in 64-sample blocks. After each block it
 * records the per-sample ceiling gain the engine applied, then shifts that record by
 * latencySamples, so each output sample is compared with the ceiling in force when its input went
 * in. Sample-peak cases check every output sample, and true-peak cases check peaks reconstructed
 * through ReconstructionBank.
 */
#include "LimiterEngine.h"
#include "LimiterEngineTestSupport.h"
#include "ReconstructionBank.h"
#include "ReferenceRenderers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using namespace ozl;
using namespace ozl::test;

enum class Signal
{
    loudNoise,
    square,
    clippedDrums,
    nearNyquist,
    ceilingAutomation,
};

// The last three fields have defaults, and the initialisers in the instantiation list give the
// fields by position in declaration order.
struct Case
{
    Signal signal;
    double rate;
    int factor;
    bool truePeak;
    bool floatSamples;
    double inputGainDb = 0.0;
    double ceilingDb = -1.0;
    DitherMode dither = DitherMode::off;
};

std::string describe (const Case& c)
{
    // The array is indexed by the enum's value, so it must stay in the enum's order.
    const char* names[] { "loud noise", "square", "clipped drums", "near Nyquist", "ceiling automation" };
    return names[static_cast<int> (c.signal)] + std::string (" at ") + std::to_string (static_cast<int> (c.rate)) + " Hz, factor "
           + std::to_string (c.factor) + (c.truePeak ? ", true peak" : ", sample peak") + (c.floatSamples ? ", float" : ", double");
}

Channels makeSignal (Signal signal, double rate, std::size_t n)
{
    switch (signal)
    {
        case Signal::square:
        {
            // A 997 Hz sine is turned into a square of exactly plus and minus 1, full scale with
            // hard edges.
            auto x = sine (2, n, 997.0, rate, 1.0, 0.3);
            for (auto& channel : x)
                for (auto& v : channel)
                    v = v >= 0.0 ? 1.0 : -1.0;
            return x;
        }
        case Signal::clippedDrums:
        {
            // A kick and a noise burst every 150 ms, driven hard into flat tops.
            auto x = noise (2, n, 4.0, 5);
            // The period in samples, for example 7200 at 48 kHz. t restarts at every period, the
            // kick decays with an 80 ms time constant and the noise with a 10 ms one, and the sum
            // is clipped to [-1, 1].
            const auto period = static_cast<std::size_t> (0.15 * rate);
            for (auto& channel : x)
                for (std::size_t i = 0; i < n; ++i)
                {
                    const double t = static_cast<double> (i % period) / rate;
                    const double kick = 4.0 * std::sin (2.0 * std::numbers::pi * 60.0 * t) * std::exp (-t / 0.08);
                    channel[i] = std::clamp (kick + channel[i] * std::exp (-t / 0.01), -1.0, 1.0);
                }
            return x;
        }
        case Signal::nearNyquist:
        {
            // Tones at 0.45 and 0.49 of the sample rate lie close to Nyquist, where the
            // reconstructed waveform can rise well above the samples.
            auto x = sine (2, n, 0.45 * rate, rate, 0.7, 1.1);
            const auto y = sine (2, n, 0.49 * rate, rate, 0.7, 0.4);
            for (std::size_t c = 0; c < x.size(); ++c)
                for (std::size_t i = 0; i < n; ++i)
                    x[c][i] += y[c][i];
            return x;
        }
        // Loud noise and ceiling automation both use the noise below; the automation case differs
        // only in how the ceiling moves.
        case Signal::loudNoise:
        case Signal::ceilingAutomation:
            break;
    }
    return noise (2, n, 2.0, 9);
}

// The largest reconstructed magnitude around each output sample, compared
// with the ceiling that applied to that sample (phases 1..15 lie before the
// centre sample, 32 positions back).
double worstExcessOverAlignedCeiling (const Channels& out, const std::vector<double>& aligned)
{
    // Each phase of the bank is convolved with the output at every position, and the largest
    // magnitude is taken as the reconstructed peak. Positions run 32 past the end so peaks in the
    // tail are included, and samples outside the output count as zero.
    const auto& bank = ReconstructionBank::get();
    const auto n = static_cast<long> (out.front().size());
    double worst = -1.0;
    for (const auto& x : out)
        for (long pos = 32; pos < n + 32; ++pos)
        {
            double peak = 0.0;
            for (const auto& phase : bank.phases)
            {
                double y = 0.0;
                for (long j = 0; j < ReconstructionBank::kTaps; ++j)
                    if (pos - j >= 0 && pos - j < n)
                        y += phase[static_cast<std::size_t> (j)] * x[static_cast<std::size_t> (pos - j)];
                peak = std::max (peak, std::abs (y));
            }
            // A positive result means some reconstructed peak rose above the ceiling of its
            // sample.
            worst = std::max (worst, peak - aligned[static_cast<std::size_t> (pos - 32)]);
        }
    return worst;
}

// Lets gtest name each failing parameter through describe.
void PrintTo (const Case& c, std::ostream* os)
{
    *os << describe (c);
}

class LimiterEngineCeiling : public ::testing::TestWithParam<Case>
{
};

TEST_P (LimiterEngineCeiling, NothingPassesTheCeiling)
{
    const auto& c = GetParam();
    LimiterEngine engine;
    EngineSettings s;
    s.inputGainDb = c.inputGainDb;
    s.ceilingDb = c.ceilingDb;
    engine.setSettings (s);
    auto config = configurationFor (c.rate, c.factor, c.truePeak);
    config.ditherMode = c.dither;
    // prepare must report ready for every listed rate and factor.
    ASSERT_EQ (engine.prepare (config), EngineStatus::ready);

    const auto length = static_cast<std::size_t> (0.3 * c.rate);
    auto input = makeSignal (c.signal, c.rate, length);
    appendSilence (input, static_cast<std::size_t> (engine.latencySamples) + 100); // the output ends in silence

    // Automation moves the ceiling every 50 ms; the ceiling of every input
    // sample is recorded and aligned with the output by the latency.
    const double steps[] { -1.0, -6.0, -0.5, -9.0, 0.0, -3.0 };
    // 50 ms in samples, for example 2400 at 48 kHz. start / stepLength picks the step, cycling
    // through the six values.
    const auto stepLength = static_cast<int> (0.05 * c.rate);
    std::vector<double> ceilingPerInput;
    // Runs before each block. In the automation case it sets the ceiling for the block's start; in
    // the other cases it reapplies unchanged settings.
    const auto before = [&] (int start, int) {
        if (c.signal == Signal::ceilingAutomation)
            s.ceilingDb = steps[static_cast<std::size_t> (start / stepLength) % std::size (steps)];
        engine.setSettings (s);
    };
    const auto after = [&] (int, int count) {
        // ceilingGainChunk holds the per-sample ceiling gain of the block just processed.
        // Appending count of them per block builds one value per input sample.
        ceilingPerInput.insert (ceilingPerInput.end(), engine.ceilingGainChunk.begin(), engine.ceilingGainChunk.begin() + count);
    };

    const auto out = c.floatSamples ? render<float> (engine, input, 64, before, after)
                                    : render<double> (engine, input, 64, before, after);

    // The first latencySamples outputs stem from before any input and keep the initial ceiling.
    // The rest take the recorded ceilings shifted later by the latency, and the last
    // latencySamples records, which reach no output, are dropped.
    std::vector<double> aligned (input.front().size(), std::pow (10.0, c.ceilingDb / 20.0));
    std::copy (ceilingPerInput.begin(), ceilingPerInput.end() - engine.latencySamples, aligned.begin() + engine.latencySamples);

    const auto m = engine.readMeasurements();
    // Neither the over flag nor a guard fault may be raised, and more than 1 dB of total gain
    // reduction proves limiting took place.
    EXPECT_FALSE (m.statusFlags & (EngineStatusFlags::over | EngineStatusFlags::guardFault)) << describe (c);
    EXPECT_GT (m.totalGrMaxDb, 1.0) << describe (c); // the signal really was limited

    // Sample-peak mode is checked sample by sample. True-peak mode is checked against the aligned
    // ceiling when the ceiling moves, and otherwise against the fixed ceiling through
    // measureBankPeak.
    if (! c.truePeak)
    {
        for (const auto& channel : out)
            for (std::size_t i = 0; i < channel.size(); ++i)
                ASSERT_LE (std::abs (channel[i]), aligned[i]) << describe (c) << ", sample " << i;
    }
    else if (c.signal == Signal::ceilingAutomation)
        EXPECT_LE (worstExcessOverAlignedCeiling (out, aligned), 0.0) << describe (c);
    else
        EXPECT_LE (measureBankPeak (out), std::pow (10.0, c.ceilingDb / 20.0)) << describe (c);
}

// Fields are given by position: signal, rate, factor, truePeak, floatSamples, then the optional
// input gain, ceiling and dither.
INSTANTIATE_TEST_SUITE_P (
    SignalsRatesAndFactors, LimiterEngineCeiling,
    ::testing::Values (
        Case { Signal::loudNoise, 44100.0, 1, true, false },
        Case { Signal::loudNoise, 48000.0, 4, true, true, 24.0 },
        Case { Signal::loudNoise, 48000.0, 4, true, false, 0.0, -1.0, DitherMode::tpdf16 },
        Case { Signal::square, 88200.0, 2, true, false, 6.0, -0.3 },
        Case { Signal::clippedDrums, 96000.0, 8, true, true, 12.0 },
        Case { Signal::nearNyquist, 176400.0, 4, true, false },
        Case { Signal::nearNyquist, 192000.0, 1, true, true, 0.0, -12.0 },
        Case { Signal::ceilingAutomation, 48000.0, 8, true, false },
        Case { Signal::loudNoise, 192000.0, 2, false, true },
        Case { Signal::square, 44100.0, 4, false, false, 6.0, 0.0 },
        Case { Signal::nearNyquist, 48000.0, 1, false, true, 0.0, -0.1 },
        Case { Signal::ceilingAutomation, 96000.0, 4, false, true },
        Case { Signal::clippedDrums, 176400.0, 8, false, false, 24.0, -1.0, DitherMode::tpdf24 },
        Case { Signal::loudNoise, 88200.0, 8, false, false, 24.0, -6.0 }));

} // namespace
