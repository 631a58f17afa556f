#pragma once

#include "VectorMath.h"

#include <array>
#include <limits>

namespace ozl
{

// First limiting stage, run at the oversampled rate: a soft-knee overshoot
// detector against the ceiling, a stereo link blend, an attack set by the
// Transient control and a release that is fixed or follows how much
// reduction has been sustained. It only softens peaks; the exact ceiling is
// held by the later stages.
class MusicalLimiter
{
public:
    void prepare (double newSampleRate, int numChannels);
    void setTransient (double transientPct);
    void setRelease (double newReleaseMs, bool automatic);
    void reset();

    // Applies the reduction to the frame of `channels` samples in place and
    // returns the smallest gain applied to any channel (1.0 when none).
    double processFrame (double* frame, double ceilingDb) noexcept;

    // processFrame over hostFrames x subFrames frames of per-channel buffers,
    // in place: frame f is element f of each channel's buffer, and
    // ceilingDb[i] holds for the subFrames frames of host frame i, whose
    // smallest gain is written to smallestGain[i]. The results are those of
    // processFrame frame by frame.
    void processBlock (double* const* channelData, int hostFrames, int subFrames, const double* ceilingDb, double* smallestGain) noexcept;

    static double attackMillisecondsForTransient (double transientPct);
    static double adaptiveReleaseMilliseconds (double releaseSettingMs, double sustainedDb);

    double sampleRate = 48000.0;
    int channels = 2;
    double link = 1.0;
    double attackMs = 0.7071067811865476;
    double attackCoefficient = 0.0;
    double releaseMs = 150.0;
    double releaseCoefficient = 0.0;
    double sustainCoefficient = 0.0;
    double effectiveReleaseMs = 150.0;
    bool autoRelease = true;
    std::array<double, 2> envelopeDb {};
    std::array<double, 2> sustainDb {};

    // Build of the block loops; prepare picks the fastest the processor runs.
    VectorKernel kernel = VectorKernel::portable;

private:
    // Frames per pass: the block is worked through in runs of this many.
    static constexpr int kRunFrames = 128;

    using Run = std::array<double, kRunFrames>;

    // Per frame of the run: everything that does not depend on the envelope
    // is computed for the whole run first, then the two recursions, then the
    // gains.
    struct ChannelRun
    {
        Run target {};
        Run attackTerm {};  // target x (1 - attackCoefficient)
        Run releaseTerm {}; // target x (1 - release coefficient)
        Run sustain {};     // sustainDb after the frame
        Run coefficient {}; // release coefficient
        Run envelope {};    // envelopeDb after the frame
    };

    template <int Width, int Channels>
    void processRun (double* const* channelData, int offset, int frames) noexcept;
    template <int Width, int Channels>
    void followEnvelopes (int frames) noexcept;
    template <int Width>
    void processBlockWith (double* const* channelData, int hostFrames, int subFrames, const double* ceilingDb, double* smallestGain) noexcept;

    // The engine holds the ceiling for all sub-samples of a host sample, so
    // the knee start is only recomputed when the ceiling changes.
    double kneeCeilingDb = std::numeric_limits<double>::quiet_NaN();
    double kneeStart = 0.0;

    std::array<ChannelRun, 2> runs {};
    Run runCeilingDb {};
    Run runKneeStart {};
    Run runGain {}; // smallest gain of each frame
};

} // namespace ozl
