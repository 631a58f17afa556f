#pragma once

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

private:
    // The engine holds the ceiling for all sub-samples of a host sample, so
    // the knee start is only recomputed when the ceiling changes.
    double kneeCeilingDb = std::numeric_limits<double>::quiet_NaN();
    double kneeStart = 0.0;
};

} // namespace ozl
