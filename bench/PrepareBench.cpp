// LimiterEngine::prepare with a changed configuration on an engine that is
// already prepared at the same rate: what the processor pays when a
// configuration parameter or a restored state reaches the engine (offline,
// at the start of an audio block). The shared design tables are built by
// the first prepare of the process, before timing starts.

#include "LimiterEngine.h"

#include <benchmark/benchmark.h>

namespace
{

void reprepare (benchmark::State& state, double rate)
{
    ozl::EngineConfiguration configurations[2];
    for (auto& configuration : configurations)
        configuration.sampleRate = rate;
    configurations[1].oversampling = 8;
    configurations[1].peakLookaheadMs = 4.5;

    ozl::LimiterEngine engine;
    engine.prepare (configurations[0]);
    engine.prepare (configurations[1]);

    int next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (engine.prepare (configurations[next]));
        next ^= 1;
    }
}

} // namespace

BENCHMARK_CAPTURE (reprepare, 48k_4x_to_8x, 48000.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (reprepare, 192k_4x_to_8x, 192000.0)->Unit (benchmark::kMillisecond);
