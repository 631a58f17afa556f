#include "DitherQuantizer.h"
#include "LoudnessMeter.h"
#include "SlowLeveller.h"
#include "TruePeakMeter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 4096;

// Interleaved stereo noise at about -12 dBFS, shared by every stage.
const std::vector<double>& noise()
{
    static const auto samples = [] {
        std::vector<double> v (2 * kFrames);
        std::mt19937_64 rng (7);
        std::uniform_real_distribution<double> dist (-0.25, 0.25);
        for (auto& s : v)
            s = dist (rng);
        return v;
    }();
    return samples;
}

// Runs one stage over the shared block again and again, frame by frame, as
// the engine does, and reports stereo frames per second.
template <typename Stage>
void runFrames (benchmark::State& state, Stage&& stage)
{
    const auto& input = noise();
    std::array<double, 2> frame {};

    for (auto _ : state)
    {
        for (std::size_t i = 0; i < kFrames; ++i)
        {
            frame = { input[2 * i], input[2 * i + 1] };
            stage (frame.data());
        }
        benchmark::DoNotOptimize (frame);
    }

    state.counters["frames/s"] = benchmark::Counter (static_cast<double> (state.iterations() * kFrames), benchmark::Counter::kIsRate);
}

void SlowLevellerStereo48k (benchmark::State& state)
{
    ozl::SlowLeveller leveller;
    leveller.prepare (kRate, 2);
    leveller.enabled = true;
    leveller.thresholdDbfs = -30.0;
    leveller.reset();
    runFrames (state, [&] (double* frame) { benchmark::DoNotOptimize (leveller.processFrame (frame)); });
}

void DitherQuantizerStereo48k (benchmark::State& state)
{
    ozl::DitherQuantizer dither;
    dither.mode = ozl::DitherMode::tpdf16;
    dither.channels = 2;
    dither.reset (0);
    runFrames (state, [&] (double* frame) { dither.processFrame (frame); });
}

void LoudnessMeterStereo48k (benchmark::State& state)
{
    ozl::LoudnessMeter meter;
    meter.prepare (kRate, 2);
    runFrames (state, [&] (double* frame) { meter.processFrame (frame); });
    benchmark::DoNotOptimize (meter.integratedLufs);
}

void TruePeakMeterStereo48k (benchmark::State& state)
{
    ozl::TruePeakMeter meter;
    meter.prepare (kRate, 2);
    if (state.range (0) == 0)
        meter.wideVectors = false;
    else if (! meter.wideVectors)
    {
        state.SkipWithError ("no AVX2 on this processor");
        return;
    }
    runFrames (state, [&] (double* frame) { benchmark::DoNotOptimize (meter.processFrame (frame)); });
}

} // namespace

BENCHMARK (SlowLevellerStereo48k);
BENCHMARK (DitherQuantizerStereo48k);
BENCHMARK (LoudnessMeterStereo48k);
BENCHMARK (TruePeakMeterStereo48k)->ArgName ("wide")->Arg (0)->Arg (1);
