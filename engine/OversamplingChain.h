#pragma once

#include "DelayLine.h"
#include "HalfbandDesign.h"
#include "VectorMath.h"

#include <array>
#include <vector>

namespace ozl
{

// Raises a host-rate block by 2, 4 or 8 through cascaded polyphase halfband
// stages, leaves it in the top level of `levels` for in-place processing, and
// brings it back down through the same stages. The round trip is padded to a
// whole number of host samples.
class OversamplingChain
{
public:
    // One direction of one stage for one channel.
    struct PolyphaseState
    {
        // Mirrored ring: each input is stored at historyIndex and
        // historyIndex + N, so the N newest inputs are always contiguous.
        std::vector<double> history;
        DelayLine centreDelay;
        int historyIndex = 0;
    };

    struct Stage
    {
        HalfbandDesign design;
        std::vector<double> upCoefficients;   // 2 * taps[2 (c - k)]
        std::vector<double> downCoefficients; // taps[2 (c - k)]
        std::array<PolyphaseState, 2> up;
        std::array<PolyphaseState, 2> down;
    };

    static constexpr int kMaxStages = 3;

    static HalfbandDesign designForStage (int stage);
    static int latencyForFactor (int factor);

    void prepare (int numChannels, int newFactor, int maxBlockSize);
    void reset();

    // Reads numSamples host-rate samples per channel and leaves
    // numSamples * factor samples per channel in levels[stageCount].
    void upsample (const double* const* input, int numSamples) noexcept;

    // Reads numSamples * factor samples per channel from levels[stageCount]
    // and writes numSamples host-rate samples per channel.
    void downsample (double* const* output, int numSamples) noexcept;

    std::array<Stage, kMaxStages> stages;
    std::array<std::array<std::vector<double>, 2>, kMaxStages + 1> levels;
    std::array<DelayLine, 2> finalDelay;
    int channels = 2;
    int factor = 1;
    int stageCount = 0;
    int latency = 0;

    // Build of the convolution loops; prepare picks the fastest the processor runs.
    VectorKernel kernel = VectorKernel::portable;

private:
    // Past inputs followed by the current block's branch inputs, so every
    // output's convolution window is one contiguous run.
    std::vector<double> window;
    // One branch's outputs of a stage, before they are interleaved with or
    // added to the other's.
    std::vector<double> branchOutputs;

    int blockLimit (int numSamples) const noexcept;
    double* beginWindow (const PolyphaseState& state, int n) noexcept;
    static void remember (PolyphaseState& state, int n, const double* inputs, int count) noexcept;
    void runUp (const Stage& stage, PolyphaseState& state, const double* x, int count, double* y) noexcept;
    void runDown (const Stage& stage, PolyphaseState& state, const double* u, int count, double* y) noexcept;
};

} // namespace ozl
