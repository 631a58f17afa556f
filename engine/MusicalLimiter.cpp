#include "MusicalLimiter.h"
#include "OnePole.h"

#include <algorithm>
#include <cmath>

namespace ozl
{

namespace
{

constexpr double kKneeHalfWidthDb = 1.5;
constexpr double kSustainSeconds = 0.5;
constexpr double kEnvelopeFloorDb = 1e-12;
constexpr double kSilenceFloor = 1e-30;

// Half the setting with nothing sustained, up to four times it at 6 dB, for
// one sustained reduction or a vector of them.
template <typename L>
[[gnu::always_inline]] inline typename L::Real adaptiveRelease (double releaseSettingMs, const typename L::Real& sustainedDb) noexcept
{
    const auto r = sustainedDb / 6.0;
    const auto grown = 0.5 + 3.5 * L::min (r, L::splat (1.0));
    const auto multiplier = r < 0.0 ? L::splat (0.5) : grown;
    return L::max (L::min (multiplier * releaseSettingMs, L::splat (2000.0)), L::splat (20.0));
}

// The run's passes. The independent ones work on Width frames at a time
// with the cases chosen by selection; only the two recursions are
// sequential.

// Overshoot in dB of a sample, with a 3 dB quadratic knee centred on the
// ceiling; 0 at or below the knee start.
template <typename L>
[[gnu::always_inline]] inline typename L::Real overshootDb (const typename L::Real& x, const typename L::Real& ceilingDb, const typename L::Real& kneeStart) noexcept
{
    using Real = typename L::Real;
    const Real magnitude = L::abs (x);
    const Real over = 20.0 * vectormath::log10<L> (L::max (magnitude, L::splat (kSilenceFloor))) - ceilingDb;
    const Real soft = (over + kKneeHalfWidthDb) * (over + kKneeHalfWidthDb) / 6.0;
    const Real d = over >= kKneeHalfWidthDb ? over : (over > -kKneeHalfWidthDb ? soft : L::splat (0.0));
    return magnitude <= kneeStart ? L::splat (0.0) : d;
}

// The linked targets of each frame.
template <int Width, int Channels>
[[gnu::always_inline]] inline void linkedTargets (const double* x0, const double* x1, int frames, const double* ceilingDb, const double* kneeStart, double link,
                                                  double* t0, double* t1) noexcept
{
    const bool fullLink = link == 1.0;
    vectormath::forLanes<Width> (frames, [&]<typename L> (int f) OZL_ALWAYS_INLINE {
        const auto ceiling = L::load (ceilingDb + f);
        const auto knee = L::load (kneeStart + f);

        // Frames with every sample at or below the knee start have no
        // overshoot, and every target is then 0: no logarithms needed.
        if (vectormath::allLanes (L::max (L::abs (L::load (x0 + f)), L::abs (L::load (x1 + f))) <= knee))
        {
            L::store (t0 + f, L::splat (0.0));
            if constexpr (Channels == 2)
                L::store (t1 + f, L::splat (0.0));
            return;
        }

        if (Channels == 2 && fullLink)
        {
            // Both targets are the largest overshoot, (1 - 1) d + 1 D = D, and
            // the overshoot grows with the magnitude: that of the louder sample.
            const auto largest = overshootDb<L> (L::max (L::abs (L::load (x0 + f)), L::abs (L::load (x1 + f))), ceiling, knee);
            L::store (t0 + f, largest);
            L::store (t1 + f, largest);
            return;
        }

        const auto d0 = overshootDb<L> (L::load (x0 + f), ceiling, knee);
        if constexpr (Channels == 2)
        {
            const auto d1 = overshootDb<L> (L::load (x1 + f), ceiling, knee);
            const auto largest = L::max (L::max (L::splat (0.0), d0), d1);
            L::store (t0 + f, (1.0 - link) * d0 + link * largest);
            L::store (t1 + f, (1.0 - link) * d1 + link * largest);
        }
        else
        {
            L::store (t0 + f, (1.0 - link) * d0 + link * L::max (L::splat (0.0), d0));
        }
    });
}

// target x (1 - coefficient) for a fixed coefficient.
[[gnu::always_inline]] inline void scaledTerms (const double* __restrict target, int frames, double coefficient, double* __restrict term) noexcept
{
    for (int f = 0; f < frames; ++f)
        term[f] = target[f] * (1.0 - coefficient);
}

// Automatic release: the coefficient for each frame's sustained reduction
// and target x (1 - coefficient).
template <int Width>
[[gnu::always_inline]] inline void adaptiveCoefficients (const double* target, const double* sustain, int frames, double releaseMs, double sampleRate,
                                                         double* coefficient, double* term) noexcept
{
    vectormath::forLanes<Width> (frames, [&]<typename L> (int f) OZL_ALWAYS_INLINE {
        const auto ms = adaptiveRelease<L> (releaseMs, L::load (sustain + f));
        const auto k = sampleRate > 0.0 ? vectormath::exp<L> (-1.0 / (sampleRate * ms * 0.001)) : L::splat (0.0);
        L::store (coefficient + f, k);
        L::store (term + f, L::load (target + f) * (1.0 - k));
    });
}

// Gain 10^(-envelope / 20) applied where the envelope is above 0, to one
// channel or, when both follow the same envelope, to both; the smallest gain
// of each frame goes to frameGain.
template <int Width, int Channels, bool SharedEnvelope>
[[gnu::always_inline]] inline void applyGains (double* x0, double* x1, const double* e0, const double* e1, int frames, double* frameGain) noexcept
{
    vectormath::forLanes<Width> (frames, [&]<typename L> (int f) OZL_ALWAYS_INLINE {
        const auto apply = [] (double* x, const auto& g, const auto& reducing, const auto& smallest) OZL_ALWAYS_INLINE {
            const auto samples = L::load (x);
            L::store (x, reducing ? samples * g : samples);
            return reducing ? L::min (g, smallest) : smallest;
        };

        const auto envelope0 = L::load (e0 + f);
        const auto g0 = vectormath::exp10<L> (-envelope0 / 20.0);
        auto smallest = apply (x0 + f, g0, envelope0 > 0.0, L::splat (1.0));
        if constexpr (Channels == 2 && SharedEnvelope)
        {
            smallest = apply (x1 + f, g0, envelope0 > 0.0, smallest);
        }
        else if constexpr (Channels == 2)
        {
            const auto envelope1 = L::load (e1 + f);
            smallest = apply (x1 + f, vectormath::exp10<L> (-envelope1 / 20.0), envelope1 > 0.0, smallest);
        }
        L::store (frameGain + f, smallest);
    });
}

} // namespace

void MusicalLimiter::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels = numChannels < 2 ? 1 : 2;
    kernel = fastestVectorKernel();
    sustainCoefficient = onePoleCoefficient (kSustainSeconds, sampleRate);

    attackMs = attackMillisecondsForTransient (50.0);
    attackCoefficient = onePoleCoefficient (attackMs * 0.001, sampleRate);
    releaseMs = 150.0;
    effectiveReleaseMs = 150.0;
    releaseCoefficient = onePoleCoefficient (releaseMs * 0.001, sampleRate);
    autoRelease = true;

    envelopeDb = {};
    sustainDb = {};
}

void MusicalLimiter::setTransient (double transientPct)
{
    attackMs = attackMillisecondsForTransient (transientPct);
    attackCoefficient = onePoleCoefficient (attackMs * 0.001, sampleRate);
}

void MusicalLimiter::setRelease (double newReleaseMs, bool automatic)
{
    releaseMs = newReleaseMs;
    autoRelease = automatic;
    releaseCoefficient = onePoleCoefficient (releaseMs * 0.001, sampleRate);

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
    return adaptiveRelease<vectormath::Lanes<1>> (releaseSettingMs, sustainedDb);
}

double MusicalLimiter::processFrame (double* frame, double ceilingDb) noexcept
{
    double* const channelData[2] { frame, frame + 1 };
    double gain = 1.0;
    processBlock (channelData, 1, 1, &ceilingDb, &gain);
    return gain;
}

void MusicalLimiter::processBlock (double* const* channelData, int hostFrames, int subFrames, const double* ceilingDb, double* smallestGain) noexcept
{
    withVectorKernel (kernel, [&]<int Width>() OZL_ALWAYS_INLINE { processBlockWith<Width> (channelData, hostFrames, subFrames, ceilingDb, smallestGain); });
}

template <int Width, int Channels>
[[gnu::always_inline]] inline void MusicalLimiter::processRun (double* const* channelData, int offset, int frames) noexcept
{
    double* const x0 = channelData[0] + offset;
    double* const x1 = channelData[Channels - 1] + offset;
    linkedTargets<Width, Channels> (x0, x1, frames, runCeilingDb.data(), runKneeStart.data(), link, runs[0].target.data(), runs[1].target.data());

    // With full link both channels get the same target, (1 - 1) d + 1 D = D;
    // from the same state they then follow the same envelope, found once.
    if (Channels == 2 && link == 1.0 && sustainDb[0] == sustainDb[1] && envelopeDb[0] == envelopeDb[1])
    {
        followEnvelopes<Width, 1> (frames);
        sustainDb[1] = sustainDb[0];
        envelopeDb[1] = envelopeDb[0];
        applyGains<Width, Channels, true> (x0, x1, runs[0].envelope.data(), runs[0].envelope.data(), frames, runGain.data());
    }
    else
    {
        followEnvelopes<Width, Channels> (frames);
        applyGains<Width, Channels, false> (x0, x1, runs[0].envelope.data(), runs[1].envelope.data(), frames, runGain.data());
    }
}

template <int Width, int Channels>
[[gnu::always_inline]] inline void MusicalLimiter::followEnvelopes (int frames) noexcept
{
    for (int c = 0; c < Channels; ++c)
    {
        auto& run = runs[static_cast<std::size_t> (c)];
        scaledTerms (run.target.data(), frames, attackCoefficient, run.attackTerm.data());
    }

    // The 500 ms average of the target, channels side by side.
    for (int f = 0; f < frames; ++f)
    {
        const auto i = static_cast<std::size_t> (f);
        for (std::size_t c = 0; c < Channels; ++c)
        {
            sustainDb[c] = sustainCoefficient * sustainDb[c] + (1.0 - sustainCoefficient) * runs[c].target[i];
            runs[c].sustain[i] = sustainDb[c];
        }
    }

    for (int c = 0; c < Channels; ++c)
    {
        auto& run = runs[static_cast<std::size_t> (c)];
        if (autoRelease)
        {
            adaptiveCoefficients<Width> (run.target.data(), run.sustain.data(), frames, releaseMs, sampleRate, run.coefficient.data(), run.releaseTerm.data());
        }
        else
        {
            std::fill_n (run.coefficient.begin(), frames, releaseCoefficient);
            scaledTerms (run.target.data(), frames, releaseCoefficient, run.releaseTerm.data());
        }
    }

    // Attack towards a higher target, else release while above 0; both are
    // computed and one is chosen, which keeps the loop free of branches. An
    // envelope at 0 with a target of 0 (neither) would release to 0 all the
    // same. lastRelease is where the last release happened, frame-major as
    // processFrame runs: the adaptive release time in use is the one
    // computed there.
    int lastRelease = -1;
    for (int f = 0; f < frames; ++f)
    {
        const auto i = static_cast<std::size_t> (f);
        for (std::size_t c = 0; c < Channels; ++c)
        {
            auto& run = runs[c];
            const double envelope = envelopeDb[c];
            const double attack = envelope * attackCoefficient + run.attackTerm[i];
            const double released = envelope * run.coefficient[i] + run.releaseTerm[i];
            const double release = released < kEnvelopeFloorDb ? 0.0 : released;
            const bool rising = run.target[i] > envelope;
            lastRelease = (! rising && envelope > 0.0) ? f * 2 + static_cast<int> (c) : lastRelease;
            envelopeDb[c] = rising ? attack : release;
            run.envelope[i] = envelopeDb[c];
        }
    }

    if (autoRelease && lastRelease >= 0)
        effectiveReleaseMs = adaptiveRelease<vectormath::Lanes<1>> (releaseMs, runs[static_cast<std::size_t> (lastRelease % 2)].sustain[static_cast<std::size_t> (lastRelease / 2)]);
}

template <int Width>
[[gnu::always_inline]] inline void MusicalLimiter::processBlockWith (double* const* channelData, int hostFrames, int subFrames, const double* ceilingDb, double* smallestGain) noexcept
{
    if (hostFrames <= 0 || subFrames <= 0)
        return;

    std::fill_n (smallestGain, hostFrames, 1.0);
    const int total = hostFrames * subFrames;
    int host = 0;
    int sub = 0;

    for (int offset = 0; offset < total; offset += kRunFrames)
    {
        const int frames = std::min (kRunFrames, total - offset);

        for (int f = 0, h = host, s = sub; f < frames; ++f)
        {
            const double c = ceilingDb[h];
            if (c != kneeCeilingDb)
            {
                kneeCeilingDb = c;
                kneeStart = std::pow (10.0, (c - kKneeHalfWidthDb) / 20.0);
            }
            runCeilingDb[static_cast<std::size_t> (f)] = c;
            runKneeStart[static_cast<std::size_t> (f)] = kneeStart;
            if (++s == subFrames)
            {
                s = 0;
                ++h;
            }
        }

        if (channels == 2)
            processRun<Width, 2> (channelData, offset, frames);
        else
            processRun<Width, 1> (channelData, offset, frames);

        for (int f = 0; f < frames; ++f)
        {
            smallestGain[host] = std::min (runGain[static_cast<std::size_t> (f)], smallestGain[host]);
            if (++sub == subFrames)
            {
                sub = 0;
                ++host;
            }
        }
    }
}

} // namespace ozl
