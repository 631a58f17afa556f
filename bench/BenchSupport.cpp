/*
 * Supplies the benchmarks' shared helpers: a kernel choice capped at AVX2, a switch that puts that
 * kernel on the engine and each of its stages, a measured multiply-add peak, and the rate
 * counters. reportRates runs multiplyAddPeak only when the caller passes a per-frame multiply-add
 * count, and it is called after the timed loop, so the peak loop is never inside the timing.
 * forceKernel has to follow prepare, because prepare chooses the kernel itself.
 */
#include "BenchSupport.h"

#include "LimiterEngine.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace ozlbench
{

ozl::VectorKernel benchKernel() noexcept
{
    // Relies on the enum's order: any kernel at or above avx2, AVX-512 included, is capped to
    // avx2, and anything below avx2 falls back to portable.
    return ozl::fastestVectorKernel() >= ozl::VectorKernel::avx2 ? ozl::VectorKernel::avx2 : ozl::VectorKernel::portable;
}

void forceKernel (ozl::LimiterEngine& engine, ozl::VectorKernel kernel) noexcept
{
    // Each stage keeps its own kernel field, so setting only the engine's would leave the stages
    // on whatever prepare chose. A stage added to the engine needs its own line here.
    engine.kernel = kernel;
    engine.slowLeveller.kernel = kernel;
    engine.oversamplingChain.kernel = kernel;
    engine.musicalLimiter.kernel = kernel;
    engine.bandLimitFilter.kernel = kernel;
    engine.truePeakGuard.kernel = kernel;
    engine.inputTruePeakMeter.kernel = kernel;
    engine.outputTruePeakMeter.kernel = kernel;
}

namespace
{

// Fourteen accumulators of four doubles each, so every iteration does 14 x 4 = 56 multiply-adds.
constexpr int kChains = 14;

// Fourteen independent chains of acc = acc x m + c, updated in place: enough
// in flight to cover the multiply and add latencies on current cores, few
// enough for sixteen registers. Returns the multiply-adds done.
#if OZL_VECTOR_KERNELS
OZL_TARGET_AVX2 double multiplyAddLoop (long iterations) noexcept
{
    __m256d acc[kChains];
    for (int i = 0; i < kChains; ++i)
        acc[i] = _mm256_set1_pd (0.5 + 0.01 * i);
    const __m256d m = _mm256_set1_pd (0.999);
    const __m256d c = _mm256_set1_pd (0.001);

    for (long n = 0; n < iterations; ++n)
        for (auto& a : acc)
            a = _mm256_add_pd (_mm256_mul_pd (a, m), c);

    for (auto& a : acc)
        benchmark::DoNotOptimize (a);
    // Counts four lanes per vector: multiplyAddPeak's 200000 iterations give 200000 x 14 x 4 =
    // 11.2 million multiply-adds.
    return static_cast<double> (iterations) * kChains * 4.0;
}
#else
double multiplyAddLoop (long iterations) noexcept
{
    // The portable loop keeps 56 scalars, the vector loop's lane count, so both return the same
    // work for the same iterations.
    double acc[kChains * 4];
    for (int i = 0; i < kChains * 4; ++i)
        acc[i] = 0.5 + 0.01 * i;
    for (long n = 0; n < iterations; ++n)
        for (auto& a : acc)
            a = a * 0.999 + 0.001;
    benchmark::DoNotOptimize (acc);
    return static_cast<double> (iterations) * kChains * 4.0;
}
#endif

} // namespace

double multiplyAddPeak() noexcept
{
    using Clock = std::chrono::steady_clock;
    double best = 0.0;
    // Keeps the highest of seven rates, because interruptions and clock ramp-up only ever slow a
    // run down.
    for (int run = 0; run < 7; ++run)
    {
        const auto begin = Clock::now();
        const double work = multiplyAddLoop (200000);
        const std::chrono::duration<double> seconds = Clock::now() - begin;
        // For example, a run of 11.2 million multiply-adds taking 5 ms gives 2.24e9 per second.
        best = std::max (best, work / seconds.count());
    }
    return best;
}

void reportRates (benchmark::State& state, double framesPerIteration, double sampleRate, double multiplyAdds)
{
    // kIsRate makes the library divide by the elapsed time. Frames become frames per second, and
    // frames / sampleRate becomes seconds of audio per second.
    const double frames = static_cast<double> (state.iterations()) * framesPerIteration;
    state.counters["frames/s"] = benchmark::Counter (frames, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);

    if (multiplyAdds > 0.0)
    {
        // "of peak" is divided by the run's time like the rates.
        const double peak = multiplyAddPeak();
        // A plain counter, not a rate, scaled to G multiply-adds per second.
        state.counters["peak G/s"] = peak * 1e-9;
        // frames x multiplyAdds / peak, divided by the run's time, is the stage's multiply-add
        // rate over the peak rate.
        state.counters["of peak"] = benchmark::Counter (frames * multiplyAdds / peak, benchmark::Counter::kIsRate);
    }
}

void repeat (benchmark::internal::Benchmark* benchmark)
{
    // Five repetitions, plus a "max" statistic that takes the largest value of each counter across
    // them.
    benchmark->Repetitions (5)->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });
}

} // namespace ozlbench
