#pragma once

#include <cmath>

namespace ozl
{

// Coefficient of a one-pole smoother with time constant `seconds`; exactly 0
// (no smoothing) when the time or the rate is 0 or below.
inline double onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return (seconds > 0.0 && sampleRate > 0.0) ? std::exp (-1.0 / (seconds * sampleRate)) : 0.0;
}

} // namespace ozl
