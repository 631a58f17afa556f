#pragma once

#include "DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ozl
{

// Gain smoothing shared by both peak stages: a sliding-window minimum of the
// required gains, a moving average of those minima in exact fixed point, the
// owner's recovery rule, and a final clamp against the requirement of the
// sample being output. The clamp makes the ceiling guarantee exact; the
// fixed-point sum keeps the average from drifting over hours of audio.
struct PeakGainComputer
{
    static constexpr double kFixedPointOne = 4398046511104.0; // 2^42

    std::vector<double> minimumValues;
    std::vector<std::int64_t> minimumIndices;
    std::size_t queueCapacity = 0;
    std::size_t queueHead = 0;
    std::size_t queueSize = 0;
    std::int64_t sampleCounter = 0;
    std::int32_t windowLength = 1;
    std::vector<std::int64_t> averageRing;
    std::int64_t averageSum = 0;
    double averageScale = kFixedPointOne;
    std::int32_t averageLength = 1;
    std::int32_t averageIndex = 0;
    DelayLine requirementDelay;
    double gain = 1.0;

    void prepare (std::int32_t maxLookahead);
    void setLookahead (std::int32_t lookahead);
    void reset();

    // recovery (previousGain, average) -> candidate gain.
    template <typename Recovery>
    double step (double r, Recovery&& recovery) noexcept
    {
        // Window minimum over the last L + 1 requirements (monotone queue).
        while (queueSize > 0 && minimumValues[backPosition()] >= r)
            --queueSize;

        const auto back = wrap (queueHead + queueSize);
        minimumValues[back] = r;
        minimumIndices[back] = sampleCounter;
        ++queueSize;

        const auto oldest = sampleCounter - windowLength;
        while (minimumIndices[queueHead] <= oldest)
        {
            queueHead = wrap (queueHead + 1);
            --queueSize;
        }

        ++sampleCounter;
        const double m = minimumValues[queueHead];

        // Moving average of the minima in fixed point; rounding down keeps it
        // at or below the exact average. The value is never negative here, so
        // the conversion's truncation is the floor, without a library call.
        const auto q = m < 0.0 ? std::int64_t { 0 }
                               : static_cast<std::int64_t> (std::min (m, 1.0) * kFixedPointOne);
        averageSum += q - averageRing[static_cast<std::size_t> (averageIndex)];
        averageRing[static_cast<std::size_t> (averageIndex)] = q;
        if (++averageIndex == averageLength)
            averageIndex = 0;

        const double a = static_cast<double> (averageSum) / averageScale;

        double g = std::min (recovery (gain, a), a);

        const double rd = requirementDelay.process (r);
        if (g > rd)
            g = rd;

        g = std::clamp (g, 0.0, 1.0);
        gain = g;
        return g;
    }

private:
    std::size_t wrap (std::size_t position) const noexcept
    {
        return position >= queueCapacity ? position - queueCapacity : position;
    }

    std::size_t backPosition() const noexcept { return wrap (queueHead + queueSize - 1); }
};

} // namespace ozl
