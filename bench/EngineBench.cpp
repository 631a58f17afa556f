// LimiterEngine::process on stereo float host blocks of 512 frames of loud
// programme. The "realtime" counter is seconds of audio per second of CPU.

#include "BenchSupport.h"
#include "LimiterEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{

// Frames per process call; the read position in the programme also steps by this much.
constexpr int kBlockSize = 512;

// Two seconds of dense, loud material: a kick every 500 ms, a bass line and
// broadband noise, driven so that every stage is reducing most of the time.
std::vector<std::vector<float>> loudProgramme (double rate)
{
    const auto n = static_cast<std::size_t> (2.0 * rate);
    std::vector<std::vector<float>> channels (2, std::vector<float> (n));
    // Fixed seed, so every run and repetition gets the same noise.
    std::mt19937 random (42);
    std::normal_distribution<double> gaussian (0.0, 0.5);
    const auto beat = static_cast<std::size_t> (0.5 * rate);

    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        // tb restarts at each beat, so the kick's 55 Hz sine and 120 ms decay begin again every
        // 0.5 s (24000 frames at 48 kHz).
        const double tb = static_cast<double> (i % beat) / rate;
        const double kick = 1.5 * std::sin (2.0 * std::numbers::pi * 55.0 * tb) * std::exp (-tb / 0.12);
        const double bass = 0.6 * std::sin (2.0 * std::numbers::pi * 82.4 * t);
        // The channels share kick and bass but get separate noise draws, because gaussian is
        // called inside the channel loop.
        for (auto& channel : channels)
            channel[i] = static_cast<float> (kick + bass + gaussian (random));
    }
    return channels;
}

void processLoudProgramme (benchmark::State& state, double rate, int factor, bool truePeak)
{
    ozl::EngineConfiguration config;
    config.sampleRate = rate;
    config.oversampling = factor;
    config.truePeakEnabled = truePeak;

    ozl::LimiterEngine engine;
    // A failed prepare skips the benchmark instead of timing an engine that is not ready.
    if (engine.prepare (config) != ozl::EngineStatus::ready)
    {
        state.SkipWithError ("prepare failed");
        return;
    }
    engine.setSettings (ozl::EngineSettings {});
    // Comes after prepare, which chooses the kernel itself; forcing it here keeps every stage on
    // benchKernel.
    ozlbench::forceKernel (engine, ozlbench::benchKernel());

    const auto programme = loudProgramme (rate);
    const auto length = programme.front().size();
    std::vector<float> left (kBlockSize), right (kBlockSize);
    float* channels[] { left.data(), right.data() };
    std::size_t position = 0;

    for (auto _ : state)
    {
        // Fresh programme is copied in each iteration because process works in place on left and
        // right.
        std::copy_n (programme[0].begin() + static_cast<std::ptrdiff_t> (position), kBlockSize, left.begin());
        std::copy_n (programme[1].begin() + static_cast<std::ptrdiff_t> (position), kBlockSize, right.begin());
        // Settings are applied before every block, so the cost of setSettings is part of each
        // timed iteration.
        engine.setSettings (ozl::EngineSettings {});
        engine.process (channels, 2, kBlockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        position += kBlockSize;
        // Wraps before a block would run past the end. At 48 kHz the 96000 frames hold 187 whole
        // blocks (95744 frames), so the last 256 frames are never played.
        if (position + kBlockSize > length)
            position = 0;
    }

    // No multiply-add count is passed, so only frames/s and realtime are reported here.
    ozlbench::reportRates (state, kBlockSize, rate);
    // Measured after the timed loop, so the engine's rate can be read against the peak of the same
    // run.
    state.counters["peak G/s"] = ozlbench::multiplyAddPeak() * 1e-9;
}

} // namespace

// Each case sets rate, oversampling factor and true-peak switch, and runs the five-repetition
// schedule.
BENCHMARK_CAPTURE (processLoudProgramme, default_48k_4x_truePeak, 48000.0, 4, true)->Unit (benchmark::kMicrosecond)->Apply (ozlbench::repeat);
BENCHMARK_CAPTURE (processLoudProgramme, 48k_8x_truePeak, 48000.0, 8, true)->Unit (benchmark::kMicrosecond)->Apply (ozlbench::repeat);
BENCHMARK_CAPTURE (processLoudProgramme, 96k_4x_truePeak, 96000.0, 4, true)->Unit (benchmark::kMicrosecond)->Apply (ozlbench::repeat);
BENCHMARK_CAPTURE (processLoudProgramme, 44k1_1x_samplePeak, 44100.0, 1, false)->Unit (benchmark::kMicrosecond)->Apply (ozlbench::repeat);
