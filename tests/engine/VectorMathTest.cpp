#include "VectorMath.h"
#include "VectorKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{

namespace vm = ozl::vectormath;
using Scalar = vm::Lanes<1>;
using Pair = vm::Lanes<2>;

double relativeError (double value, double reference)
{
    return reference == 0.0 ? std::abs (value) : std::abs ((value - reference) / reference);
}

// n points spread evenly in log10 over [10^low, 10^high], each moved by a
// random fraction of the spacing so that every binade is sampled densely.
std::vector<double> logSpaced (double low, double high, int n, unsigned seed)
{
    std::mt19937_64 rng (seed);
    std::uniform_real_distribution<double> jitter (0.0, 1.0);
    std::vector<double> x (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t> (i)] = std::pow (10.0, low + (high - low) * (i + jitter (rng)) / n);
    return x;
}

} // namespace

// Over the ranges the engine uses them on, each function stays within a few
// units in the last place of the C library's (relative error <= 4e-16), and a
// vector gives exactly what one lane gives. (The wider builds are compared
// with this one through the stages that use them.)
TEST (VectorMath, AgreesWithTheLibraryOverDenseSweeps)
{
    struct Case
    {
        const char* name;
        std::vector<double> arguments;
        std::function<double (double)> library;
        std::function<double (double)> scalar;
        std::function<void (const double*, double*)> pair; // two at a time
    };

    // log10: gains down to the 1e-30 floor, sample magnitudes and mean
    // squares up to far beyond what the input clamp lets through; densest
    // around 1, where the result approaches 0.
    auto logArguments = logSpaced (-30.0, 10.0, 1 << 21, 1);
    for (int i = -(1 << 19); i < (1 << 19); ++i)
        logArguments.push_back (1.0 + i * 0x1p-30);

    // exp10 of -reduction / 20 for reductions up to 400 dB; exp of
    // -1 / (rate x release) for rates and releases in range, and beyond.
    std::vector<double> exp10Arguments;
    for (int i = 0; i <= (1 << 21); ++i)
        exp10Arguments.push_back (-20.0 + 20.5 * i / (1 << 21));
    auto expArguments = logSpaced (-12.0, -1.0, 1 << 21, 2);
    for (auto& x : expArguments)
        x = -x;

    const Case cases[] = {
        { "log10", logArguments, [] (double x) { return std::log10 (x); }, [] (double x) { return vm::log10<Scalar> (x); }, [] (const double* x, double* y) { Pair::store (y, vm::log10<Pair> (Pair::load (x))); } },
        { "exp10", exp10Arguments, [] (double y) { return std::pow (10.0, y); }, [] (double y) { return vm::exp10<Scalar> (y); }, [] (const double* x, double* y) { Pair::store (y, vm::exp10<Pair> (Pair::load (x))); } },
        { "exp", expArguments, [] (double x) { return std::exp (x); }, [] (double x) { return vm::exp<Scalar> (x); }, [] (const double* x, double* y) { Pair::store (y, vm::exp<Pair> (Pair::load (x))); } },
    };

    for (const auto& c : cases)
    {
        double worst = 0.0;
        double worstAt = 0.0;
        for (std::size_t i = 0; i + 2 <= c.arguments.size(); i += 2)
        {
            double pair[2];
            c.pair (c.arguments.data() + i, pair);
            for (std::size_t j = 0; j < 2; ++j)
            {
                const double x = c.arguments[i + j];
                const double value = c.scalar (x);
                ASSERT_EQ (pair[j], value) << c.name << " (" << x << "): a lane differs from the scalar";
                const double error = relativeError (value, c.library (x));
                if (error > worst)
                {
                    worst = error;
                    worstAt = x;
                }
            }
        }
        EXPECT_LE (worst, 4e-16) << c.name << ", worst at " << worstAt;
    }
}

TEST (VectorMath, EveryBuildGivesTheSameDecibelReductions)
{
    std::vector<double> gains { 1.0, 2.0, 0.5, 1e-30, 1e-40, 0.0, 1.0 - 0x1p-53 };
    for (const double g : logSpaced (-12.0, 0.0, 4001, 3))
        gains.push_back (g);

    std::vector<double> expected (gains.size());
    for (std::size_t i = 0; i < gains.size(); ++i)
        expected[i] = gains[i] >= 1.0 ? 0.0 : -20.0 * std::log10 (std::max (1e-30, gains[i]));

    std::vector<double> portable;
    for (const auto kernel : availableVectorKernels())
    {
        std::vector<double> reductions = gains;
        ozl::decibelReductions (kernel, reductions.data(), static_cast<int> (reductions.size()), reductions.data());
        for (std::size_t i = 0; i < gains.size(); ++i)
            ASSERT_LE (relativeError (reductions[i], expected[i]), 4e-16) << "gain " << gains[i];
        if (portable.empty())
            portable = reductions;
        EXPECT_EQ (reductions, portable) << "kernel " << static_cast<int> (kernel);
    }
    EXPECT_EQ (portable[0], 0.0);
    EXPECT_EQ (portable[3], 600.0);
    EXPECT_EQ (portable[4], 600.0);
}
