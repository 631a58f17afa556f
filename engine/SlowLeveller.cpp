#include "SlowLeveller.h"

#include <algorithm>
#include <cmath>

namespace ozl
{

namespace
{
    double onePole (double seconds, double sampleRate) noexcept
    {
        return (seconds > 0.0 && sampleRate > 0.0) ? std::exp (-1.0 / (seconds * sampleRate)) : 0.0;
    }
} // namespace

void SlowLeveller::prepare (double newSampleRate, std::int32_t numChannels)
{
    sampleRate = newSampleRate;
    channels = numChannels < 2 ? 1 : 2;

    const auto window = std::lround (0.25 * sampleRate);
    windowSamples = window < 2 ? 1 : static_cast<std::int32_t> (window);

    for (auto& state : channelState)
        state.squares.assign (static_cast<std::size_t> (windowSamples), 0.0);

    rampStep = 1.0 / std::max (0.05 * sampleRate, 1.0);
    attackCoefficient = onePole (0.5, sampleRate);
    releaseCoefficient = onePole (2.0, sampleRate);

    reset();
}

void SlowLeveller::reset() noexcept
{
    for (auto& state : channelState)
    {
        std::fill (state.squares.begin(), state.squares.end(), 0.0);
        state.runningSum = 0.0;
        state.freshSum = 0.0;
    }

    writeIndex = 0;
    refreshCount = 0;
    enableRamp = enabled ? 1.0 : 0.0;
    grDb = 0.0;
    detectorDb = -300.0;
}

double SlowLeveller::targetReductionDb (double overDb) noexcept
{
    if (overDb <= -3.0)
        return 0.0;

    if (overDb >= 3.0)
        return 0.5 * overDb;

    const double knee = overDb + 3.0;
    return 0.5 * knee * knee / 12.0;
}

double SlowLeveller::processFrame (double* frame) noexcept
{
    // Not prepared yet: there is no window to measure in.
    if (channelState[0].squares.empty())
        return 0.0;

    const auto w = static_cast<std::size_t> (writeIndex);
    double level = 0.0;

    for (std::int32_t c = 0; c < channels; ++c)
    {
        auto& state = channelState[static_cast<std::size_t> (c)];
        const double s = frame[c] * frame[c];
        state.runningSum += s - state.squares[w];
        state.freshSum += s;
        state.squares[w] = s;
        level = std::max (level, std::max (state.runningSum, 0.0) / windowSamples);
    }

    if (++writeIndex == windowSamples)
        writeIndex = 0;

    // Every window, the running sums take the exact sums of the window just
    // completed, so add-and-subtract rounding never accumulates.
    if (++refreshCount == windowSamples)
    {
        for (auto& state : channelState)
        {
            state.runningSum = state.freshSum;
            state.freshSum = 0.0;
        }
        refreshCount = 0;
    }

    detectorDb = 10.0 * std::log10 (std::max (level, 1e-30));

    const double target = targetReductionDb (detectorDb - thresholdDbfs);
    const double a = target > grDb ? attackCoefficient : releaseCoefficient;
    grDb = a * grDb + (1.0 - a) * target;
    if (grDb < 1e-12)
        grDb = 0.0;

    enableRamp = enabled ? std::min (enableRamp + rampStep, 1.0) : std::max (enableRamp - rampStep, 0.0);

    const double reduction = enableRamp * std::min (grDb, maxGrDb);
    if (reduction > 0.0)
    {
        const double gain = std::pow (10.0, -reduction / 20.0);
        for (std::int32_t c = 0; c < channels; ++c)
            frame[c] *= gain;
    }

    return reduction;
}

} // namespace ozl
