#pragma once

// Shared by the benchmarks: the kernel they force, the core's practical
// multiply-add peak measured in the same run, and the counters that put each
// stage next to it.

#include "VectorMath.h"

#include <benchmark/benchmark.h>

namespace ozl
{
class LimiterEngine;
}

namespace ozlbench
{

// The AVX2 build wherever this processor runs it (also where it has AVX-512:
// most studio machines have only AVX2, so that is the road to measure),
// else the portable one.
ozl::VectorKernel benchKernel() noexcept;

// Every stage of the engine switched to the given build; prepare picks the
// fastest again.
void forceKernel (ozl::LimiterEngine& engine, ozl::VectorKernel kernel) noexcept;

// Multiply-adds per second of a plain register-resident loop of separate
// 256-bit multiplies and adds (no FMA, as in the engine), best of several
// short runs: what one core sustains at best right now.
double multiplyAddPeak() noexcept;

// frames/s and realtime at the rate, and, when the stage does multiplyAdds
// per frame, "peak" (the loop above, G multiply-adds/s, measured right
// after the stage) and "of peak" (the stage's multiply-adds per second as a
// fraction of it).
void reportRates (benchmark::State& state, double framesPerIteration, double sampleRate, double multiplyAdds = 0.0);

// Repetitions of every benchmark, each reported on its own and as "max":
// the best of them for every rate counter.
void repeat (benchmark::internal::Benchmark* benchmark);

} // namespace ozlbench
