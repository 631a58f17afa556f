#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ozl
{

// Slow RMS compressor ahead of the limiter: 250 ms mean square of the louder
// channel, 2:1 above the threshold with a 6 dB soft knee, a cap on what is
// applied and a 50 ms fade when it is switched on or off.
class SlowLeveller
{
public:
    struct ChannelState
    {
        std::vector<double> squares;
        double runningSum = 0.0;
        double freshSum = 0.0;
    };

    void prepare (double newSampleRate, std::int32_t numChannels);
    void reset() noexcept;

    // Scales the frame in place; returns the reduction applied, in dB (>= 0).
    double processFrame (double* frame) noexcept;

    // Target reduction in dB for a level this far above the threshold.
    static double targetReductionDb (double overDb) noexcept;

    std::array<ChannelState, 2> channelState;
    double sampleRate = 48000.0;
    std::int32_t channels = 2;
    std::int32_t windowSamples = 1;
    std::int32_t writeIndex = 0;
    std::int32_t refreshCount = 0;
    bool enabled = false;
    double enableRamp = 0.0;
    double rampStep = 1.0 / 2400.0;
    double thresholdDbfs = -18.0;
    double maxGrDb = 3.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double grDb = 0.0;
    double detectorDb = -300.0;
};

} // namespace ozl
