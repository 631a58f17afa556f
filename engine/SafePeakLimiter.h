#pragma once

#include "DelayLine.h"
#include "PeakGainComputer.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ozl
{

// Host-rate lookahead brickwall limiter on sample peaks: no output sample
// exceeds the ceiling that arrived with the input sample it came from.
class SafePeakLimiter
{
public:
    struct Channel
    {
        PeakGainComputer computer;
        DelayLine inputDelay;
    };

    void prepare (double newSampleRate, std::int32_t numChannels, std::int32_t maxLookahead);
    void setLookaheadSamples (std::int32_t n);
    void setReleaseMilliseconds (double ms);
    void reset();

    void processFrame (const double* input, double ceiling, double* output, double& delayedCeiling, double* gains) noexcept;

    // processFrame on each of numFrames frames of per-channel buffers in
    // turn (output may be the input), with the ceiling of each frame; the
    // smallest gain of each frame goes to smallestGains and the delayed
    // ceilings are dropped.
    void processBlock (const double* const* input, const double* ceilings, double* const* output, double* smallestGains, std::int32_t numFrames) noexcept;

    std::array<Channel, 2> channelStates;
    DelayLine ceilingDelay;
    double sampleRate = 48000.0;
    double link = 1.0;
    double releaseCoefficient = 0.0;
    std::int32_t channels = 2;
    std::atomic<std::int32_t> lookaheadSamples { 0 };
    std::int32_t maxLookaheadSamples = 0;

private:
    // Frames per pass: a block is worked through in runs of this many.
    static constexpr std::int32_t kRunFrames = 256;

    // Each channel's gain for the frame; steps the gain computers.
    void stepGains (const double* frame, double ceiling, double* gains) noexcept;

    // Per channel, the gains of one run; and its delayed ceilings.
    std::array<std::array<double, kRunFrames>, 2> runGains {};
    std::array<double, kRunFrames> runCeilings {};

    // Since the last reset, both channels' computers have had the same
    // requirements (a full link): channel 1's then matches channel 0's and is
    // left unstepped until a partial link needs it.
    bool computersInStep = true;
};

} // namespace ozl
