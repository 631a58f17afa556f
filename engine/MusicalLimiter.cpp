#include "MusicalLimiter.h"

#include <algorithm>
#include <cmath>

namespace ozl
{

namespace
{

constexpr double kKneeHalfWidthDb = 1.5;
constexpr double kSustainSeconds = 0.5;
constexpr double kEnvelopeFloorDb = 1e-12;

double coefficientForMilliseconds (double ms, double rate) noexcept
{
    if (ms <= 0.0 || rate <= 0.0)
        return 0.0;
    return std::exp (-1.0 / (ms * 0.001 * rate));
}

} // namespace

void MusicalLimiter::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels = numChannels < 2 ? 1 : 2;
    sustainCoefficient = sampleRate > 0.0 ? std::exp (-1.0 / (kSustainSeconds * sampleRate)) : 0.0;

    attackMs = attackMillisecondsForTransient (50.0);
    attackCoefficient = coefficientForMilliseconds (attackMs, sampleRate);
    releaseMs = 150.0;
    effectiveReleaseMs = 150.0;
    releaseCoefficient = coefficientForMilliseconds (releaseMs, sampleRate);
    autoRelease = true;

    envelopeDb = {};
    sustainDb = {};
}

void MusicalLimiter::setTransient (double transientPct)
{
    attackMs = attackMillisecondsForTransient (transientPct);
    attackCoefficient = coefficientForMilliseconds (attackMs, sampleRate);
}

void MusicalLimiter::setRelease (double newReleaseMs, bool automatic)
{
    releaseMs = newReleaseMs;
    autoRelease = automatic;
    releaseCoefficient = coefficientForMilliseconds (releaseMs, sampleRate);

    // With automatic release the value in use changes on the next release.
    if (! autoRelease)
        effectiveReleaseMs = releaseMs;
}

void MusicalLimiter::reset()
{
    envelopeDb = {};
    sustainDb = {};
    effectiveReleaseMs = releaseMs;
}

double MusicalLimiter::attackMillisecondsForTransient (double transientPct)
{
    if (transientPct < 0.0)
        return 0.05;
    return 0.05 * std::pow (200.0, std::min (transientPct, 100.0) / 100.0);
}

double MusicalLimiter::adaptiveReleaseMilliseconds (double releaseSettingMs, double sustainedDb)
{
    // Half the setting with nothing sustained, up to four times it at 6 dB.
    const double r = sustainedDb / 6.0;
    const double multiplier = r < 0.0 ? 0.5 : 0.5 + 3.5 * std::min (r, 1.0);
    return std::max (std::min (multiplier * releaseSettingMs, 2000.0), 20.0);
}

double MusicalLimiter::processFrame (double* frame, double ceilingDb) noexcept
{
    if (ceilingDb != kneeCeilingDb)
    {
        kneeCeilingDb = ceilingDb;
        kneeStart = std::pow (10.0, (ceilingDb - kKneeHalfWidthDb) / 20.0);
    }

    // Overshoot per channel, with a 3 dB quadratic knee centred on the ceiling.
    std::array<double, 2> overshootDb {};
    double largest = 0.0;

    for (int i = 0; i < channels; ++i)
    {
        const double magnitude = std::abs (frame[i]);
        if (magnitude <= kneeStart)
            continue;

        const double over = 20.0 * std::log10 (std::max (magnitude, 1e-30)) - ceilingDb;
        double d = 0.0;
        if (over >= kKneeHalfWidthDb)
            d = over;
        else if (over > -kKneeHalfWidthDb)
            d = (over + kKneeHalfWidthDb) * (over + kKneeHalfWidthDb) / 6.0;

        overshootDb[static_cast<std::size_t> (i)] = d;
        largest = std::max (largest, d);
    }

    double minimumGain = 1.0;

    for (int i = 0; i < channels; ++i)
    {
        const auto c = static_cast<std::size_t> (i);
        const double target = (1.0 - link) * overshootDb[c] + link * largest;

        sustainDb[c] = sustainCoefficient * sustainDb[c] + (1.0 - sustainCoefficient) * target;

        double& envelope = envelopeDb[c];
        if (target > envelope)
        {
            envelope = envelope * attackCoefficient + target * (1.0 - attackCoefficient);
        }
        else if (envelope > 0.0)
        {
            double coefficient = releaseCoefficient;
            if (autoRelease)
            {
                effectiveReleaseMs = adaptiveReleaseMilliseconds (releaseMs, sustainDb[c]);
                coefficient = sampleRate > 0.0 ? std::exp (-1.0 / (sampleRate * effectiveReleaseMs * 0.001)) : 0.0;
            }

            envelope = envelope * coefficient + target * (1.0 - coefficient);
            if (envelope < kEnvelopeFloorDb)
                envelope = 0.0;
        }

        if (envelope > 0.0)
        {
            const double g = std::pow (10.0, -envelope / 20.0);
            frame[i] *= g;
            minimumGain = std::min (g, minimumGain);
        }
    }

    return minimumGain;
}

} // namespace ozl
