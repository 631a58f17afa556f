/*
 * Runs the limiter's audio path and publishes what it measures. prepare checks the configuration,
 * sizes the stages, delay lines and chunk buffers so the latency stays that of the largest
 * oversampling factor and the longest lookahead whatever is chosen, and then resets everything.
 * process cuts each host block into chunks. Each chunk passes, in a fixed order, through input
 * sanitising, the leveller, the oversampled musical limiter, alignment and band-limiting, the
 * sample-peak limiter, the true-peak guard, dither with crossfades and fades, and the meters.
 * Commands are taken at the start of each call, and the audition, fade-out and integration flags
 * are read once per chunk. Results leave the audio thread three ways: a sequence-locked
 * measurement record, a single-producer history ring, and level peaks that are only ever raised.
 */
#include "LimiterEngine.h"

#include "OnePole.h"
#include "ReconstructionBank.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>
#include <type_traits>

#if defined(__SSE__) || defined(_M_X64)
    #include <xmmintrin.h>
#endif

namespace ozl
{

// Copying the record through 64-bit words with memcpy is only defined for a trivially copyable
// type. offsetof in kMeasurementBytes also needs a standard-layout one.
static_assert (std::is_trivially_copyable_v<EngineMeasurements>);
// A size in whole words lets publish and readMeasurements move the record as kMeasurementWords
// 64-bit atomics with nothing left over.
static_assert (sizeof (EngineMeasurements) % sizeof (std::uint64_t) == 0);
static_assert (std::is_standard_layout_v<EngineMeasurements>);
// Keeps every std::atomic<double> operation free of hidden locks on the audio thread.
static_assert (std::atomic<double>::is_always_lock_free);

namespace
{

// The record's bytes up to its last field; what follows is padding.
constexpr std::size_t kMeasurementBytes = offsetof (EngineMeasurements, statusFlags) + sizeof (EngineMeasurements::statusFlags);

// A rate within 0.5 Hz of one of these counts as supported, so a rate of 44099.8 is accepted as
// 44100.
constexpr std::array<double, 6> kSupportedRates { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

// kMinimumCeilingDb as a linear gain.
constexpr double kMinimumCeilingGain = 0.251188643150958;

// Largest magnitude an input sample keeps after sanitising.
constexpr double kInputLimit = 10000.0;

// Every configuration reports and pads to the chain latency of this factor, so the latency does
// not depend on the factor chosen.
constexpr int kMaxFactor = 8;

// Supplies the fallback for any setting that arrives non-finite.
constexpr EngineSettings kDefaultSettings {};

// A setting limited to its range; a non-finite value takes the default.
double settingIn (double value, double lowest, double highest, double fallback) noexcept
{
    // NaN and both infinities take the fallback instead of being clamped. A +inf ceiling therefore
    // becomes the default -1 dB, not 0 dB.
    return std::isfinite (value) ? std::clamp (value, lowest, highest) : fallback;
}

double ceilingSettingDb (double value) noexcept
{
    // Ceilings are held to kMinimumCeilingDb..0 dBFS. prepare and setSettings share this clamp, so
    // both see the same requested value.
    return settingIn (value, LimiterEngine::kMinimumCeilingDb, 0.0, kDefaultSettings.ceilingDb);
}

double gainFromDb (double db) noexcept
{
    return std::pow (10.0, db / 20.0);
}

double dbFromGain (double gain) noexcept
{
    // The 1e-30 floor makes a gain of zero read -600 dB instead of -infinity.
    return 20.0 * std::log10 (std::max (1e-30, gain));
}

// One step of a 10 ms one-pole towards the target, snapping when within 1e-6 dB.
double smoothedTowards (double current, double target, double coefficient) noexcept
{
    // Each call multiplies the remaining gap by the coefficient. With a coefficient of 0.99, a
    // move from -1 to -3 dB first reaches -1.02. The snap ends the approach, so the callers'
    // current != target tests stop firing.
    const double v = target + (current - target) * coefficient;
    return std::abs (v - target) < 1e-6 ? target : v;
}

// What the guard's reconstruction may fall short of the band-limited wave,
// as a fraction of the wave's amplitude, on what the band-limit filter lets
// through (the band it passes within 1 %): the bank's filters droop towards
// the top of the band, and a peak may lie up to half a point (1/32 of a
// sample) away from the bank's nearest point. Computed once per process:
// about 0.0124 (0.11 dB), the bank's error at 0.924 pi plus the second term.
double reconstructionMargin() noexcept
{
    // This is a function-local static: the first call runs the sweep, and every later call returns
    // the stored value.
    static const double margin = [] {
        const auto& bank = ReconstructionBank::get();
        const auto& band = BandLimitFilter::taps();
        constexpr int steps = 4096;
        std::array<std::complex<double>, BandLimitFilter::kTaps> delays {}; // e^(-i w k)
        double bankError = 0.0;
        double edge = 0.0;
        // Sweeps 4097 frequencies from 0 to pi. Each delay term is built from the previous one
        // rather than by a call to polar per tap.
        for (int i = 0; i <= steps; ++i)
        {
            const double w = std::numbers::pi * static_cast<double> (i) / steps;
            const auto step = std::polar (1.0, -w);
            delays[0] = 1.0;
            for (std::size_t k = 1; k < delays.size(); ++k)
                delays[k] = delays[k - 1] * step;

            // The filter's gain at w (its phase is a pure delay).
            std::complex<double> response = 0.0;
            for (std::size_t k = 0; k < band.size(); ++k)
                response += band[k] * delays[k];
            // The sweep ends at the first frequency where the band-limit filter's gain drops under
            // 0.99. So edge is the highest frequency tested that the filter still passes within 1
            // %.
            if (std::abs (response) < 0.99)
                break;
            edge = w;

            // Phase 0 is skipped. Every other phase is compared with an exact fractional delay,
            // and the largest error magnitude found at any passed frequency becomes bankError.
            for (std::size_t p = 1; p < ReconstructionBank::kPhases; ++p)
            {
                // Phase p against the exact delay of 32 + p / 16 samples.
                const double delay = ReconstructionBank::kCentre + static_cast<double> (p) / ReconstructionBank::kPhases;
                std::complex<double> error = -std::polar (1.0, -w * delay);
                for (std::size_t j = 0; j < ReconstructionBank::kTaps; ++j)
                    error += bank.phases[p][j] * delays[j];
                bankError = std::max (bankError, std::abs (error));
            }
        }
        // Take a sinusoid at the edge frequency, sampled at points 1/16 of a sample apart. Its
        // peak can lie half a point, edge / 32 radians, from the nearest point, and the point then
        // reads low by at most 1 - cos of that angle. At 0.924 pi that is about 0.0041.
        const double betweenPoints = 1.0 - std::cos (edge / (2.0 * ReconstructionBank::kPhases));
        return bankError + betweenPoints;
    }();
    return margin;
}

// Flush-to-zero and denormals-are-zero for the lifetime of the object; the
// caller's floating-point mode comes back on destruction.
class ScopedDenormalFlush
{
public:
#if defined(__SSE__) || defined(_M_X64)
    // Sets the flush-to-zero and denormals-are-zero bits on top of the saved control word, and
    // writes the saved word back on exit. The object lives for one process call.
    ScopedDenormalFlush() noexcept : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~ScopedDenormalFlush() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#elif defined(__aarch64__)
    ScopedDenormalFlush() noexcept
    {
        asm volatile ("mrs %0, fpcr" : "=r"(saved));
        // Bit 24 of FPCR is flush-to-zero; every other bit keeps the caller's value.
        asm volatile ("msr fpcr, %0" : : "r"(saved | (1ull << 24)));
    }
    ~ScopedDenormalFlush() { asm volatile ("msr fpcr, %0" : : "r"(saved)); }

private:
    unsigned long long saved;
#else
    // On any other target the floating-point mode is left as it is.
    ScopedDenormalFlush() noexcept = default;
#endif

public:
    ScopedDenormalFlush (const ScopedDenormalFlush&) = delete;
    ScopedDenormalFlush& operator= (const ScopedDenormalFlush&) = delete;
};

} // namespace

//==============================================================================
void LimiterEngine::Ramp::jumpTo (double newTarget) noexcept
{
    // A jump also resets the start and the sample count, so a later advance to the same target
    // does nothing.
    value = start = target = newTarget;
    samples = 0.0;
}

void LimiterEngine::Ramp::advance (double newTarget, double rampLength) noexcept
{
    // A new target restarts the ramp from wherever the value stands, so reversing direction
    // halfway does not jump.
    if (newTarget != target)
    {
        start = value;
        target = newTarget;
        samples = 0.0;
    }

    if (value == target)
        return;

    samples += 1.0;
    // The value moves 1/rampLength per sample in absolute units, not as a fraction of the
    // distance. With rampLength 480, going from 0 to 1 takes 480 samples, while going from 1 to
    // 0.7 takes 144.
    const double moved = samples / rampLength;
    // min and max stop the ramp exactly on its target, which the settled tests compare for
    // equality.
    value = target > start ? std::min (start + moved, target) : std::max (start - moved, target);
}

//==============================================================================
LimiterEngine::LimiterEngine() = default;

bool LimiterEngine::isSupportedSampleRate (double rate) noexcept
{
    return std::any_of (kSupportedRates.begin(), kSupportedRates.end(),
                        [rate] (double supported) { return std::abs (rate - supported) < 0.5; });
}

int LimiterEngine::latencyForSampleRate (double rate) noexcept
{
    // Beyond any plausible rate the integer terms would overflow.
    if (! (std::abs (rate) < 1.0e8))
        return 0;

    // At 48000 Hz this gives 240 samples of maximum lookahead and 480 of guard lookahead. The
    // -1e-9 stops a product that lands a hair above a whole number from adding one more sample.
    const auto maxLookahead = static_cast<int> (std::ceil (0.005 * rate - 1e-9));
    const auto guardLookahead = static_cast<int> (std::ceil (0.01 * rate));
    // The result depends only on the rate. The factor-8 chain latency and the 5 ms maximum
    // lookahead are always counted, so the host sees one latency for every oversampling and
    // lookahead setting.
    return OversamplingChain::latencyForFactor (kMaxFactor) + maxLookahead + guardLookahead + 98;
}

EngineStatus LimiterEngine::prepare (const EngineConfiguration& config)
{
    // The configuration is stored even if it is rejected below. Only the peak lookahead is
    // rewritten, and only once the rate and layout pass.
    configuration = config;
    status = EngineStatus::ready;

    if (! isSupportedSampleRate (config.sampleRate))
    {
        // An unsupported rate still publishes the previous record, with unsupportedSampleRate as
        // its only flag, so readers learn why nothing is processed. The other rejections publish
        // nothing.
        status = EngineStatus::unsupportedSampleRate;
        auto record = readMeasurements();
        record.statusFlags = EngineStatusFlags::unsupportedSampleRate;
        publish (record);
        return status;
    }

    const int factor = config.oversampling;
    // Only mono or stereo, and factors of 1, 2, 4 or 8, get prepared. Anything else leaves the
    // engine notReady, so process writes silence.
    if ((config.channels != 1 && config.channels != 2) || (factor != 1 && factor != 2 && factor != 4 && factor != 8))
    {
        status = EngineStatus::notReady;
        return status;
    }

    const double rate = config.sampleRate;
    const int channels = config.channels;
    preparedSampleRate = rate;
    preparedChannels = channels;

    // Clamped to 0.25..5 ms; 5 ms is also the largest lookahead the delay lines are sized for.
    configuration.peakLookaheadMs = settingIn (config.peakLookaheadMs, 0.25, 5.0, EngineConfiguration {}.peakLookaheadMs);

    maxLookaheadSamples = static_cast<std::int32_t> (std::ceil (0.005 * rate - 1e-9));
    latencySamples = latencyForSampleRate (rate);

    slowLeveller.prepare (rate, channels);
    oversamplingChain.prepare (channels, factor, kChunkSize);
    chainLatency = oversamplingChain.latency;
    musicalLimiter.prepare (factor * rate, channels);
    bandLimitFilter.prepare (channels);
    bandLimitFilter.active = config.truePeakEnabled;
    safePeakLimiter.prepare (rate, channels, maxLookaheadSamples);
    const auto lookahead = static_cast<std::int32_t> (std::lround (configuration.peakLookaheadMs * 0.001 * rate));
    // Rounded and held to 1..maxLookaheadSamples. At 48000 Hz, the default 2 ms gives 96 samples.
    safePeakLimiter.setLookaheadSamples (lookahead <= 0 ? 1 : std::min (lookahead, maxLookaheadSamples));
    truePeakGuard.prepare (rate, channels);
    ditherQuantizer.mode = config.ditherMode;
    ditherQuantizer.channels = channels >= 2 ? 2 : 1;
    // The sample-peak ceiling is lowered by 1.5 dither steps so dither cannot push a limited
    // sample over it. ditherExcursion scales that headroom by the bank's largest norm to bound
    // what the dither can add between samples.
    ditherHeadroom = 1.5 * DitherQuantizer::stepFor (config.ditherMode);
    ditherExcursion = ditherHeadroom * ReconstructionBank::get().maxL1Norm;

    // Also makes sure the allowance exists before the audio thread needs it.
    const double lowestGuardCeiling = guardCeilingFor (kMinimumCeilingGain);
    // With the true-peak guard on, preparation fails if the guard cannot reach the lowest ceiling
    // any setting may ask for.
    if (config.truePeakEnabled && ! truePeakGuard.supportsMinimumCeiling (lowestGuardCeiling, 1.0))
    {
        status = EngineStatus::notReady;
        return status;
    }

    const int l8 = OversamplingChain::latencyForFactor (kMaxFactor);
    const int m = maxLookaheadSamples;
    const int l = safePeakLimiter.lookaheadSamples.load (std::memory_order_relaxed);
    const int d = truePeakGuard.lookaheadSamples;
    const int t = latencySamples;
    const auto length = [] (int samples) { return static_cast<std::size_t> (samples); };

    // Every delay line is built for two channels whatever the layout. alignDelay pads the chain's
    // latency up to the factor-8 latency, and lookaheadPad pads the chosen lookahead l up to the
    // maximum m, so later stages see the same delay for any factor or lookahead. dryDelay holds
    // the input for the full latency t, so crossfades and audition mix time-aligned signals.
    for (int c = 0; c < 2; ++c)
    {
        alignDelay[c].prepare (length (l8 + 1), l8 - chainLatency);
        lookaheadPad[c].prepare (length (m + 1), m - l);
        // With the guard off, this delay of d + 32 samples takes its place in the chain. It is the
        // same span that safeGrToOutput allows for the guard.
        guardBypassDelay[c].prepare (length (d + 33), d + 32);
        dryDelay[c].prepare (length (t + 1), t);
    }
    // The ceiling travels beside the signal, so each stage limits against the ceiling that was
    // current when its samples came in. It reaches the sample-peak stage after the aligned chain
    // plus 66 samples, the guard m samples later, and the output after the full latency.
    ceilingToSafe.prepare (length (l8 + 67), l8 + 66);
    ceilingToGuard.prepare (length (l8 + m + 67), l8 + 66 + m);
    ceilingToOutput.prepare (length (t + 1), t);
    levellerGrToOutput.prepare (length (t + 1), t);
    // The musical reduction is produced inside the chain, between upsampling and downsampling. It
    // therefore needs the full latency minus half the chain's own latency to line up with the
    // output.
    musicalGrDelay = t - chainLatency / 2;
    musicalGrToOutput.prepare (length (t + 1), musicalGrDelay);
    // The safe-peak reduction leaves its stage with the lookahead pad and the guard still ahead of
    // it.
    safeGrToOutput.prepare (length (m + d + 33), d + 32 + m - l);
    // A delay of 31 samples, plus the one-sample hold in meterCeilingGain and meterSteady, yields
    // the values from 31 and 32 samples back, where the output meter's interpolated points lie.
    ceilingToMeter.prepare (32, 31);
    steadyToMeter.prepare (32, 31);

    // Every chunk buffer gets kChunkSize entries here, so the audio thread never allocates. The
    // ceiling gain starts at 1 and everything else at 0.
    for (int c = 0; c < 2; ++c)
    {
        dryChunk[c].assign (kChunkSize, 0.0);
        wetChunk[c].assign (kChunkSize, 0.0);
    }
    ceilingDbChunk.assign (kChunkSize, 0.0);
    ceilingGainChunk.assign (kChunkSize, 1.0);
    musicalGrChunk.assign (kChunkSize, 0.0);
    levellerGrChunk.assign (kChunkSize, 0.0);
    for (auto& chunk : outputChunk)
        chunk.assign (kChunkSize, 0.0);
    truePeakChunk.assign (kChunkSize, 0.0);
    samplePeakChunk.assign (kChunkSize, 0.0);
    outputCeilingChunk.assign (kChunkSize, 0.0);
    steadyChunk.assign (kChunkSize, 0.0);
    meterSteadyChunk.assign (kChunkSize, 0.0);
    safeGrChunk.assign (kChunkSize, 0.0);
    guardGrChunk.assign (kChunkSize, 0.0);
    safeCeilingChunk.assign (kChunkSize, 0.0);
    guardCeilingChunk.assign (kChunkSize, 0.0);
    meterCeilingChunk.assign (kChunkSize, 0.0);
    kernel = fastestVectorKernel();

    for (auto* meter : { &outputLoudnessMeter, &inputLoudnessMeter, &matchInputMeter, &matchProcessedMeter })
        meter->prepare (rate, channels);
    inputTruePeakMeter.prepare (rate, channels);
    outputTruePeakMeter.prepare (rate, channels);

    // The input gain and the ceiling move towards their targets with a 10 ms one-pole.
    smoothingCoefficient = onePoleCoefficient (0.01, rate);
    // Crossfades take 10 ms per unit of level and the fade-in 5 ms, each at least one sample.
    // History points cover 10 ms: 480 samples at 48000 Hz and 441 at 44100 Hz.
    crossfadeSamples = std::max (0.01 * rate, 1.0);
    fadeInSamples = std::max (0.005 * rate, 1.0);
    historyInterval = static_cast<std::int32_t> (std::max (std::lround (rate / 100.0), 1L));

    // The stored gain is clamped like every other setting: a stray
    // not-a-number here would otherwise poison the wet path.
    currentInputGainDb = inputGainTargetDb = settingIn (settings.inputGainDb, -24.0, 24.0, kDefaultSettings.inputGainDb);
    inputGain = gainFromDb (currentInputGainDb);

    // The current, target, last-requested and cached ceilings all start equal, so no smoothing or
    // delayed raise is pending after preparation.
    const double ceilingDb = ceilingSettingDb (settings.ceilingDb);
    currentCeilingDb = ceilingTargetDb = lastRequestedCeilingDb = cachedCeilingDb = ceilingDb;
    ceilingGain = outputCeilingGain = gainFromDb (ceilingDb);
    effectiveCeilingDb = ceilingDb;

    applySettings();

    const bool audition = auditionEnabled.load (std::memory_order_acquire);
    const bool auditionOfInput = auditionInput.load (std::memory_order_acquire);
    // The crossfade ramps start on their targets, so a fresh preparation does not fade between dry
    // and wet.
    dryMix.jumpTo (settings.bypass || (audition && auditionOfInput) ? 1.0 : 0.0);
    wetGain.jumpTo (audition ? matchProcessedGain : 1.0);
    dryGain.jumpTo (audition && ! settings.bypass ? matchInputGain : 1.0);

    // reset leaves the fade-in at 0 with a delay of the full latency. prepare then sets full level
    // at once and marks the meter steady, so output right after preparation is not faded in.
    reset();
    resetMeasurements();
    fadeIn.jumpTo (1.0);
    fadeInDelay = 0;
    steadyToMeter.reset (1.0);
    meterSteady = 1.0;
    return status;
}

void LimiterEngine::setSettings (const EngineSettings& newSettings) noexcept
{
    // The settings are stored unclamped; applySettings clamps each value as it hands it to its
    // stage.
    settings = newSettings;
    inputGainTargetDb = settingIn (newSettings.inputGainDb, -24.0, 24.0, kDefaultSettings.inputGainDb);

    // A lower ceiling applies at once; a higher one only once the same value
    // has arrived twice in a row, so a ceiling being dragged upwards never
    // lets a transient through on the way.
    const double requested = ceilingSettingDb (newSettings.ceilingDb);
    // Suppose the target is -1 dB. A request for -0.5 dB is only noted; if the next call asks for
    // -0.5 dB again, it becomes the target. A request for -2 dB is taken at once.
    if (requested <= ceilingTargetDb || requested == lastRequestedCeilingDb)
        ceilingTargetDb = requested;
    lastRequestedCeilingDb = requested;

    // Before a successful prepare the settings are only stored, and prepare applies them later.
    if (status == EngineStatus::ready)
        applySettings();
}

void LimiterEngine::applySettings() noexcept
{
    const auto& s = settings;
    const auto& d = kDefaultSettings;

    // Each value is clamped to the range its stage accepts, with the default standing in for
    // non-finite input. Times in ms become one-pole coefficients at the leveller's prepared rate.
    slowLeveller.enabled = s.levellerEnabled;
    slowLeveller.thresholdDbfs = settingIn (s.levellerThresholdDbfs, -36.0, -6.0, d.levellerThresholdDbfs);
    slowLeveller.maxGrDb = settingIn (s.levellerMaxGrDb, 0.0, 6.0, d.levellerMaxGrDb);
    slowLeveller.attackCoefficient = onePoleCoefficient (settingIn (s.levellerAttackMs, 100.0, 2000.0, d.levellerAttackMs) * 0.001, slowLeveller.sampleRate);
    slowLeveller.releaseCoefficient = onePoleCoefficient (settingIn (s.levellerReleaseMs, 500.0, 5000.0, d.levellerReleaseMs) * 0.001, slowLeveller.sampleRate);

    musicalLimiter.setTransient (settingIn (s.transientPct, 0.0, 100.0, d.transientPct));
    musicalLimiter.setRelease (settingIn (s.releaseMs, 10.0, 1000.0, d.releaseMs), s.autoRelease);
    // Link percentages become fractions from 0 to 1.
    musicalLimiter.link = settingIn (s.sustainLinkPct, 0.0, 100.0, d.sustainLinkPct) / 100.0;

    safePeakLimiter.link = settingIn (s.peakLinkPct, 0.0, 100.0, d.peakLinkPct) / 100.0;
    safePeakLimiter.setReleaseMilliseconds (settingIn (s.peakReleaseMs, 2.0, 100.0, d.peakReleaseMs));

    truePeakGuard.setRecoveryMilliseconds (settingIn (s.guardReleaseMs, 30.0, 250.0, d.guardReleaseMs));
}

void LimiterEngine::reset() noexcept
{
    // Does nothing until prepare succeeds, because the stages and delay lines are not sized before
    // then.
    if (status != EngineStatus::ready)
        return;

    slowLeveller.reset();
    oversamplingChain.reset();
    musicalLimiter.reset();
    bandLimitFilter.reset();
    safePeakLimiter.reset();
    truePeakGuard.reset();
    // The dither restarts from the configured seed, so the same input after a reset gives the same
    // output.
    ditherQuantizer.reset (configuration.ditherSeed);

    for (int c = 0; c < 2; ++c)
        for (auto* line : { &alignDelay[c], &lookaheadPad[c], &guardBypassDelay[c], &dryDelay[c] })
            line->reset (0.0);
    for (auto* line : { &levellerGrToOutput, &musicalGrToOutput, &safeGrToOutput })
        line->reset (0.0);
    // The ceiling lines are filled with the present ceiling gain rather than 0. Otherwise the
    // stages would read a ceiling of 0 while the lines refill.
    for (auto* line : { &ceilingToSafe, &ceilingToGuard, &ceilingToOutput, &ceilingToMeter })
        line->reset (ceilingGain);
    meterCeilingGain = ceilingGain;
    // The output is not steady until the fade-in ends, long after these lines run out.
    steadyToMeter.reset (0.0);
    meterSteady = 0.0;

    inputTruePeakMeter.reset();
    outputTruePeakMeter.reset();

    fadeIn.jumpTo (0.0);
    // The fade-in waits for the full latency, the time the zeroed delay lines take to run out,
    // before it begins.
    fadeInDelay = latencySamples;
    currentGrDb = {};
}

void LimiterEngine::setTransport (bool isAvailable, bool isPlaying, bool jumped) noexcept
{
    transportAvailable = isAvailable;
    transportPlaying = isPlaying;

    // Only in integration mode 1 does a transport jump restart both loudness integrations. It also
    // raises integrationRestarted, which stays set until resetMeasurements.
    if (isAvailable && jumped && integrationMode.load (std::memory_order_acquire) == 1)
    {
        outputLoudnessMeter.reset();
        inputLoudnessMeter.reset();
        integrationRestarted = true;
    }
}

void LimiterEngine::handleCommands() noexcept
{
    // Commands written while the engine cannot process wait for a prepared engine.
    if (status != EngineStatus::ready)
        return;

    // exchange consumes the pending commands, so each command written is acted on once, by the
    // next ready call.
    if ((commandFlags.exchange (0) & 1u) != 0)
        resetMeasurements();

    switch (learnCommand.exchange (0))
    {
        // A start clears both Learn meters and drops any earlier result. Stopping, command 2,
        // leaves learned as it is.
        case 1:
            matchInputMeter.reset();
            matchProcessedMeter.reset();
            learning = true;
            learned = false;
            break;
        case 2:
            learning = false;
            break;
        default:
            break;
    }
}

// Clears the latched over flag, the maxima, the history accumulator and both loudness
// integrations. The Learn meters and their result are left untouched.
void LimiterEngine::resetMeasurements() noexcept
{
    outputLoudnessMeter.reset();
    inputLoudnessMeter.reset();
    over = false;
    integrationRestarted = false;
    invalidInputCount = 0;
    historyCount = 0;
    historyAccumulator = HistoryPoint {};
    historyPeak = 0.0;
    grMaxDb = {};
    inputTruePeakMax = outputTruePeakMax = outputSamplePeakMax = 0.0;
    intervalInputPeak = {};
    intervalOutputPeak = {};
}

double LimiterEngine::safeCeilingFor (double linearCeiling) const noexcept
{
    // 0.1 dB for the difference between reconstruction filters, plus the
    // dither's largest reconstructed excursion.
    static const double allowance = std::pow (10.0, -0.1 / 20.0);
    // At a -1 dB ceiling (0.891251) with no dither excursion, this gives 0.891251 * 0.988553 -
    // 1e-6, about 0.881048.
    return linearCeiling * allowance - ditherExcursion - 1e-6;
}

double LimiterEngine::guardCeilingFor (double linearCeiling) const noexcept
{
    // Only the guard sees the inter-sample peaks that its reconstruction may
    // underestimate: the sample-peak stage keeps aiming at the safe ceiling.
    static const double scale = 1.0 - reconstructionMargin();
    // With the margin near 0.0124, the -1 dB example lands near 0.8701.
    return safeCeilingFor (linearCeiling) * scale;
}

//==============================================================================
void LimiterEngine::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    processHost (channelData, numChannels, numSamples);
}

void LimiterEngine::process (double* const* channelData, int numChannels, int numSamples) noexcept
{
    processHost (channelData, numChannels, numSamples);
}

template <typename Sample>
void LimiterEngine::processHost (Sample* const* channelData, int numChannels, int numSamples) noexcept
{
    // An empty or null call returns at once and leaves the buffers untouched.
    if (numSamples <= 0 || channelData == nullptr)
        return;

    if (status != EngineStatus::ready)
    {
        // Until the engine is ready, every host channel passed in is silenced, so an unprepared
        // engine never passes input through.
        for (int c = 0; c < numChannels; ++c)
            if (channelData[c] != nullptr)
                std::fill_n (channelData[c], numSamples, Sample {});
        return;
    }

    // The flush stays in force for the whole call, including the meters and publishing below.
    const ScopedDenormalFlush flush;

    handleCommands();

    std::array<Sample*, 2> table { nullptr, nullptr };
    // Host channels beyond the prepared count are left as they are. A prepared channel the host
    // does not supply is read as silence and never written.
    for (int c = 0; c < std::min (preparedChannels, numChannels); ++c)
        table[c] = channelData[c];

    // Each chunk passes through every stage before the next chunk starts, so the chunk buffers
    // never need more than kChunkSize samples.
    for (int start = 0; start < numSamples; start += kChunkSize)
        processChunk (table, start, std::min (kChunkSize, numSamples - start));

    // Level peaks and the measurement record go out once per call, not once per chunk.
    accumulateLevelPeaks();
    publishInterval();
    // fadedOut becomes true only once a requested fade-out has brought the level to exactly 0.
    fadedOut.store (fadeOutRequested.load (std::memory_order_acquire) && fadeIn.value == 0.0, std::memory_order_release);
}

template <typename Sample>
void LimiterEngine::processChunk (const std::array<Sample*, 2>& table, int start, int count) noexcept
{
    // Sampled once per chunk.
    const bool integrate = (integrationMode.load (std::memory_order_acquire) != 0 && transportAvailable) ? transportPlaying : true;
    const bool audition = auditionEnabled.load (std::memory_order_acquire);
    const bool auditionOfInput = auditionInput.load (std::memory_order_acquire);
    const bool fadeOut = fadeOutRequested.load (std::memory_order_acquire);

    // The order is fixed, because each step reads the chunk buffers that the step before it left.
    readInput (table, start, count);
    levelAndMeterInput (count);
    limitOversampled (count);
    alignAndBandLimit (count);
    limitSamplePeaks (count);
    guardTruePeaks (count);
    writeOutput (table, start, count, audition, auditionOfInput, fadeOut);
    measureOutput (count, integrate);
    updateHistory (count);
    completeLearn();
}

template <typename Sample>
void LimiterEngine::readInput (const std::array<Sample*, 2>& table, int start, int count) noexcept
{
    // Sanitise, measure, input gain and ceiling smoothing.
    const int channels = preparedChannels;
    for (int i = 0; i < count; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            double x = table[c] != nullptr ? static_cast<double> (table[c][start + i]) : 0.0;
            // Non-finite samples become 0 and are counted for the invalidInput flag. Every sample
            // is then held to ±10000, so later stages stay finite.
            if (! std::isfinite (x))
            {
                ++invalidInputCount;
                x = 0.0;
            }
            x = std::clamp (x, -kInputLimit, kInputLimit);
            dryChunk[c][i] = x;
            intervalInputPeak[c] = std::max (intervalInputPeak[c], std::abs (x));
        }

        // The pow inside gainFromDb runs only while the gain is moving; a settled gain skips it.
        if (currentInputGainDb != inputGainTargetDb)
        {
            currentInputGainDb = smoothedTowards (currentInputGainDb, inputGainTargetDb, smoothingCoefficient);
            inputGain = gainFromDb (currentInputGainDb);
        }

        // The ceiling smooths in dB and is stored per sample twice: in dB for the musical limiter,
        // and as a gain for the delay lines.
        if (currentCeilingDb != ceilingTargetDb)
            currentCeilingDb = smoothedTowards (currentCeilingDb, ceilingTargetDb, smoothingCoefficient);
        if (currentCeilingDb != cachedCeilingDb)
        {
            cachedCeilingDb = currentCeilingDb;
            ceilingGain = gainFromDb (currentCeilingDb);
        }
        ceilingDbChunk[i] = currentCeilingDb;
        ceilingGainChunk[i] = ceilingGain;

        for (int c = 0; c < channels; ++c)
            wetChunk[c][i] = dryChunk[c][i] * inputGain;
    }
}

std::array<double*, 2> LimiterEngine::wetChannels() noexcept
{
    // A mono engine passes null as the second channel, so each stage processes one channel.
    return { wetChunk[0].data(), preparedChannels >= 2 ? wetChunk[1].data() : nullptr };
}

void LimiterEngine::levelAndMeterInput (int count) noexcept
{
    const auto wet = wetChannels();
    // The leveller changes the wet signal in place and writes its reduction for each sample.
    slowLeveller.processBlock (wet.data(), count, levellerGrChunk.data());

    // The input's true peak, on the sanitised input before input gain.
    const std::array<const double*, 2> dry { dryChunk[0].data(), dryChunk[1].data() };
    // The running maximum is passed in and returned, so it covers every call since
    // resetMeasurements.
    inputTruePeakMax = inputTruePeakMeter.blockPeak (dry.data(), count, inputTruePeakMax);
}

void LimiterEngine::limitOversampled (int count) noexcept
{
    // The musical limiter at the oversampled rate, holding each host
    // sample's ceiling for its sub-samples.
    const auto wet = wetChannels();
    oversamplingChain.upsample (wet.data(), count);

    // The chain's last level holds the fully upsampled signal, with factor sub-samples for each
    // host sample.
    auto& top = oversamplingChain.levels[static_cast<std::size_t> (oversamplingChain.stageCount)];
    const std::array<double*, 2> topData { top[0].data(), top[1].data() };
    musicalLimiter.processBlock (topData.data(), count, oversamplingChain.factor, ceilingDbChunk.data(), musicalGrChunk.data());
    // The musical reductions are linear gains up to this point and dB reductions after it,
    // converted in place.
    decibelReductions (kernel, musicalGrChunk.data(), count, musicalGrChunk.data());

    // Downsampling writes the limited signal back over the wet chunk.
    oversamplingChain.downsample (wet.data(), count);
}

void LimiterEngine::alignAndBandLimit (int count) noexcept
{
    // The delays that do not depend on the stages below, for the whole chunk:
    // in place for the wet and dry signals, into their own buffers for the
    // ceiling's three lines.
    for (int c = 0; c < preparedChannels; ++c)
    {
        alignDelay[c].processBlock (wetChunk[c].data(), 1, wetChunk[c].data(), 1, count);
        dryDelay[c].processBlock (dryChunk[c].data(), 1, dryChunk[c].data(), 1, count);
    }
    ceilingToSafe.processBlock (ceilingGainChunk.data(), 1, safeCeilingChunk.data(), 1, count);
    ceilingToGuard.processBlock (ceilingGainChunk.data(), 1, guardCeilingChunk.data(), 1, count);
    ceilingToOutput.processBlock (ceilingGainChunk.data(), 1, outputCeilingChunk.data(), 1, count);

    // The band-limit filter needs nothing from the stages after it, so it
    // too runs over the whole chunk, in place.
    const auto wet = wetChannels();
    bandLimitFilter.processBlock (wet.data(), count);
}

void LimiterEngine::limitSamplePeaks (int count) noexcept
{
    // In place: the stage's output needs nothing from the stages after it.
    const bool truePeak = configuration.truePeakEnabled;
    for (int i = 0; i < count; ++i)
    {
        const double safeCeiling = safeCeilingChunk[i];
        // Without the guard, the ceiling is lowered only by the dither headroom and 1e-6. With it,
        // the allowance for reconstruction and dither excursion applies as well.
        safeCeilingChunk[i] = truePeak ? safeCeilingFor (safeCeiling) : safeCeiling - ditherHeadroom - 1e-6;
    }

    const auto wet = wetChannels();
    // The limiter works on the wet chunk in place and leaves its reduction, as a linear gain, in
    // safeGrChunk.
    safePeakLimiter.processBlock (wet.data(), safeCeilingChunk.data(), wet.data(), safeGrChunk.data(), count);
    // The pad then brings the chosen lookahead up to the maximum, so this stage's delay is the
    // same for every lookahead setting.
    for (int c = 0; c < preparedChannels; ++c)
        lookaheadPad[c].processBlock (wetChunk[c].data(), 1, wetChunk[c].data(), 1, count);
}

void LimiterEngine::guardTruePeaks (int count) noexcept
{
    // The guard (or its delay) over the chunk, in place, so that it can take
    // frames in pairs.
    if (configuration.truePeakEnabled)
    {
        for (int i = 0; i < count; ++i)
            guardCeilingChunk[i] = guardCeilingFor (guardCeilingChunk[i]);
        const auto wet = wetChannels();
        truePeakGuard.processBlock (wet.data(), guardCeilingChunk.data(), wet.data(), guardGrChunk.data(), count);
    }
    else
    {
        for (int c = 0; c < preparedChannels; ++c)
            guardBypassDelay[c].processBlock (wetChunk[c].data(), 1, wetChunk[c].data(), 1, count);
        // With the guard off, its reduction reads as a gain of 1, which is 0 dB in the history.
        std::fill_n (guardGrChunk.begin(), count, 1.0);
    }
}

template <typename Sample>
void LimiterEngine::writeOutput (const std::array<Sample*, 2>& table, int start, int count, bool audition, bool auditionOfInput, bool fadeOut) noexcept
{
    // Dither, then the bypass and audition crossfades and the fade-in. The
    // dithered signal stays in wetChunk for Learn; the output as the host
    // receives it goes to outputChunk for the meters.
    const int channels = preparedChannels;
    const bool dither = configuration.ditherMode != DitherMode::off;
    const bool bypass = settings.bypass;
    // Bypass, and audition of the input, both switch fully to the dry signal. Audition scales the
    // wet signal by the learned processed gain and, unless bypassed, the dry signal by the learned
    // input gain.
    const double dryMixTarget = bypass || (audition && auditionOfInput) ? 1.0 : 0.0;
    const double wetGainTarget = audition ? matchProcessedGain : 1.0;
    const double dryGainTarget = audition && ! bypass ? matchInputGain : 1.0;

    // With every ramp settled on its target and nothing mixed in, each frame
    // would find the same: the processed signal as it stands.
    const bool settled = dryMix.settledAt (dryMixTarget) && wetGain.settledAt (wetGainTarget) && dryGain.settledAt (dryGainTarget) && fadeInDelay == 0
                         && ! fadeOut && fadeIn.settledAt (1.0);
    // The fast path copies the wet chunk straight out, so it also needs dither off and the ramp
    // values exactly at 1 and 0.
    if (settled && ! dither && wetGain.value == 1.0 && dryMix.value == 0.0 && fadeIn.value == 1.0)
    {
        writeSteadyOutput (table, start, count);
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            std::array<double, 2> processed {};
            for (int c = 0; c < channels; ++c)
                processed[c] = wetChunk[c][i];

            if (dither)
            {
                // The dithered frame is written back to wetChunk, where Learn's processed meter
                // reads it.
                ditherQuantizer.processFrame (processed.data());
                for (int c = 0; c < channels; ++c)
                    wetChunk[c][i] = processed[c];
            }

            dryMix.advance (dryMixTarget, crossfadeSamples);
            wetGain.advance (wetGainTarget, crossfadeSamples);
            dryGain.advance (dryGainTarget, crossfadeSamples);
            // A fade-out takes priority over the fade-in. After a reset, the fade-in first counts
            // down fadeInDelay samples.
            if (fadeOut)
                fadeIn.advance (0.0, fadeInSamples);
            else if (fadeInDelay > 0)
                --fadeInDelay;
            else
                fadeIn.advance (1.0, fadeInSamples);
            // A steady frame takes the processed sample as it stands, exactly as the fast path
            // does.
            const bool steady = wetGain.value == 1.0 && dryMix.value == 0.0 && fadeIn.value == 1.0;

            double samplePeak = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                const double d = dryChunk[c][i];
                // Halfway through a bypass crossfade, with dryMix at 0.5 and both gains and the
                // fade at 1, y = 0.5 * processed + 0.5 * dry.
                const double y = steady ? processed[c]
                                        : (((1.0 - dryMix.value) * wetGain.value) * processed[c] + d * (dryMix.value * dryGain.value)) * fadeIn.value;

                // The meters see what the host receives.
                const auto written = static_cast<Sample> (y);
                if (table[c] != nullptr)
                    table[c][start + i] = written;

                // outputChunk keeps the value after the cast to the host's type, so for float
                // hosts the meters see float-rounded samples.
                outputChunk[c][i] = static_cast<double> (written);
                samplePeak = std::max (samplePeak, std::abs (outputChunk[c][i]));
            }

            samplePeakChunk[i] = samplePeak;
            steadyChunk[i] = steady ? 1.0 : 0.0;
        }
    }

    // The output ceiling of the chunk's last sample is what publishInterval reports as the
    // effective ceiling.
    if (count > 0)
        outputCeilingGain = outputCeilingChunk[static_cast<std::size_t> (count - 1)];
}

template <typename Sample>
void LimiterEngine::writeSteadyOutput (const std::array<Sample*, 2>& table, int start, int count) noexcept
{
    const int channels = preparedChannels;
    // A straight copy, channel by channel; the per-sample peak comes in a second pass.
    for (int c = 0; c < channels; ++c)
    {
        Sample* const host = table[c] != nullptr ? table[c] + start : nullptr;
        for (int i = 0; i < count; ++i)
        {
            const auto written = static_cast<Sample> (wetChunk[c][i]);
            if (host != nullptr)
                host[i] = written;
            outputChunk[c][i] = static_cast<double> (written);
        }
    }

    for (int i = 0; i < count; ++i)
    {
        double samplePeak = 0.0;
        for (int c = 0; c < channels; ++c)
            samplePeak = std::max (samplePeak, std::abs (outputChunk[c][i]));
        samplePeakChunk[i] = samplePeak;
        steadyChunk[i] = 1.0;
    }
}

void LimiterEngine::measureOutput (int count, bool integrate) noexcept
{
    // Loudness of the output as written and of the delayed dry input; Learn's
    // meters take the dry input and the dithered processed signal.
    const int channels = preparedChannels;
    for (int i = 0; i < count; ++i)
    {
        for (int c = 0; c < channels; ++c)
            intervalOutputPeak[c] = std::max (intervalOutputPeak[c], std::abs (outputChunk[c][i]));
        // outputSamplePeakMax keeps growing until resetMeasurements, while the interval peaks are
        // cleared after every publication.
        outputSamplePeakMax = std::max (outputSamplePeakMax, samplePeakChunk[i]);
    }

    const std::array<const double*, 2> dry { dryChunk[0].data(), dryChunk[1].data() };
    const std::array<const double*, 2> processed { wetChunk[0].data(), wetChunk[1].data() };
    const std::array<const double*, 2> output { outputChunk[0].data(), outputChunk[1].data() };
    // Learn measures only while integrating, so in mode 1 a stopped transport pauses Learn too.
    if (learning && integrate)
    {
        matchInputMeter.processBlock (dry.data(), count);
        matchProcessedMeter.processBlock (processed.data(), count);
    }
    if (integrate)
    {
        outputLoudnessMeter.processBlock (output.data(), count);
        inputLoudnessMeter.processBlock (dry.data(), count);
    }

    // The output's true peak, measured once the chunk is written, and the
    // over test that needs it.
    outputTruePeakMeter.processBlock (output.data(), count, truePeakChunk.data());
    ceilingToMeter.processBlock (outputCeilingChunk.data(), 1, meterCeilingChunk.data(), 1, count);
    steadyToMeter.processBlock (steadyChunk.data(), 1, meterSteadyChunk.data(), 1, count);

    const bool truePeak = configuration.truePeakEnabled;
    for (int i = 0; i < count; ++i)
    {
        const double truePeakValue = truePeakChunk[i];
        const double samplePeak = samplePeakChunk[i];
        outputTruePeakMax = std::max (outputTruePeakMax, truePeakValue);

        // The meter's interpolated points lie between the samples 32 and 31
        // back; they are judged against the ceiling of those samples, not
        // the current one, so a quick ceiling drop does not light the lamp,
        // and only when both were steady, so points made during a crossfade
        // or the fade-in do not either.
        const double ceilingBack = meterCeilingChunk[i];
        // Takes the higher of the ceilings from 31 and 32 samples back, so a drop between those
        // two samples does not judge the point against the lower ceiling.
        const double meterCeiling = std::max (ceilingBack, meterCeilingGain);
        meterCeilingGain = ceilingBack;
        const double steadyBack = meterSteadyChunk[i];
        const bool pointsSteady = (steadyBack != 0.0) & (meterSteady != 0.0);
        meterSteady = steadyBack;

        // Evaluated in full, without branches: loud material makes them unpredictable.
        const bool interpolatedOver = truePeak & pointsSteady & (truePeakValue > samplePeak) & (truePeakValue > meterCeiling);
        // A sample above the ceiling counts only in a steady frame, but a sample above 1.0 always
        // counts. over stays latched until resetMeasurements.
        const bool sampleOver = (steadyChunk[i] != 0.0) & (samplePeak > outputCeilingChunk[i]);
        const bool overCeiling = sampleOver | interpolatedOver;
        over = over | (samplePeak > 1.0) | overCeiling;
    }
}

void LimiterEngine::updateHistory (int count) noexcept
{
    // The stages' reductions in dB, aligned with the output, their maxima and
    // the history points.
    decibelReductions (kernel, safeGrChunk.data(), count, safeGrChunk.data());
    decibelReductions (kernel, guardGrChunk.data(), count, guardGrChunk.data());
    levellerGrToOutput.processBlock (levellerGrChunk.data(), 1, levellerGrChunk.data(), 1, count);
    musicalGrToOutput.processBlock (musicalGrChunk.data(), 1, musicalGrChunk.data(), 1, count);
    safeGrToOutput.processBlock (safeGrChunk.data(), 1, safeGrChunk.data(), 1, count);

    for (int i = 0; i < count; ++i)
    {
        currentGrDb[0] = levellerGrChunk[i];
        currentGrDb[1] = musicalGrChunk[i];
        currentGrDb[2] = safeGrChunk[i];
        currentGrDb[3] = guardGrChunk[i];
        // The total is the plain sum of the four stages' dB reductions.
        currentGrDb[4] = currentGrDb[0] + currentGrDb[1] + currentGrDb[2] + currentGrDb[3];

        for (std::size_t k = 0; k < grMaxDb.size(); ++k)
            grMaxDb[k] = std::max (grMaxDb[k], currentGrDb[k]);

        historyPeak = std::max (historyPeak, samplePeakChunk[i]);
        historyAccumulator.levellerGrDb = std::max (historyAccumulator.levellerGrDb, static_cast<float> (currentGrDb[0]));
        historyAccumulator.musicalGrDb = std::max (historyAccumulator.musicalGrDb, static_cast<float> (currentGrDb[1]));
        historyAccumulator.safePeakGrDb = std::max (historyAccumulator.safePeakGrDb, static_cast<float> (currentGrDb[2]));
        historyAccumulator.guardGrDb = std::max (historyAccumulator.guardGrDb, static_cast<float> (currentGrDb[3]));
        // A point is pushed every historyInterval samples, counting across chunk and call
        // boundaries.
        if (++historyCount >= historyInterval)
            pushHistoryPoint();
    }
}

void LimiterEngine::completeLearn() noexcept
{
    // Learn completes once both meters hold 100 gated blocks: the louder of
    // the two signals is turned down to the quieter one.
    if (learning && matchInputMeter.gatedBlockCount >= 100 && matchProcessedMeter.gatedBlockCount >= 100)
    {
        const double inputLufs = matchInputMeter.integratedLufs;
        const double processedLufs = matchProcessedMeter.integratedLufs;
        // If either reading is non-finite, Learn keeps running until both are finite.
        if (std::isfinite (inputLufs) && std::isfinite (processedLufs))
        {
            // An input at -14 LUFS and a processed signal at -10 LUFS give quieter = -14, so the
            // input gain is 0 dB and the processed gain is -4 dB.
            const double quieter = std::min (processedLufs, inputLufs);
            matchInputGain = gainFromDb (quieter - inputLufs);
            matchProcessedGain = gainFromDb (quieter - processedLufs);
            learning = false;
            learned = true;
        }
    }
}

//==============================================================================
void LimiterEngine::pushHistoryPoint() noexcept
{
    // The peak is kept linear over the interval: one logarithm per point.
    historyAccumulator.outputPeakDb = std::max (historyAccumulator.outputPeakDb, static_cast<float> (dbFromGain (historyPeak)));

    // Single-producer ring: one slot always stays empty, so w + 1 == r means the ring is full. A
    // full ring drops the point, but the accumulator is cleared either way.
    const auto w = historyWriteIndex.load (std::memory_order_relaxed);
    const auto next = (w + 1) % kHistorySize;
    if (next != historyReadIndex.load (std::memory_order_acquire))
    {
        history[w] = historyAccumulator;
        historyWriteIndex.store (next, std::memory_order_release);
    }

    // The fresh accumulator's -200 dB peak sets the floor for the next point, so even a silent
    // interval, whose peak reads -600 dB, records -200.
    historyAccumulator = HistoryPoint {};
    historyPeak = 0.0;
    historyCount = 0;
}

bool LimiterEngine::readHistoryPoint (HistoryPoint& point) noexcept
{
    // The acquire load of the write index makes the point's fields visible before they are copied.
    // The release store of the read index then frees the slot for the writer.
    const auto r = historyReadIndex.load (std::memory_order_relaxed);
    if (r == historyWriteIndex.load (std::memory_order_acquire))
        return false;

    point = history[r];
    historyReadIndex.store ((r + 1) % kHistorySize, std::memory_order_release);
    return true;
}

void LimiterEngine::accumulateLevelPeaks() noexcept
{
    const bool stereo = preparedChannels >= 2;
    // A mono engine reports channel 0 for both sides.
    const std::array<double, 4> peaks { intervalInputPeak[0], stereo ? intervalInputPeak[1] : intervalInputPeak[0],
                                        intervalOutputPeak[0], stereo ? intervalOutputPeak[1] : intervalOutputPeak[0] };

    // A raise only competes with the reader's exchange, so this settles at once.
    for (std::size_t k = 0; k < peaks.size(); ++k)
    {
        auto held = levelPeaks[k].load (std::memory_order_relaxed);
        // The loop only ever raises a peak. compare_exchange_weak reloads held on failure, and the
        // loop ends once the stored value is at least the new peak.
        while (peaks[k] > held && ! levelPeaks[k].compare_exchange_weak (held, peaks[k], std::memory_order_relaxed))
        {
        }
    }
}

LevelPeaks LimiterEngine::takeLevelPeaks() noexcept
{
    LevelPeaks peaks;
    for (std::size_t c = 0; c < 2; ++c)
    {
        // exchange hands the peaks over and zeroes them in one step, so a peak raised between two
        // reads is never lost.
        peaks.input[c] = levelPeaks[c].exchange (0.0, std::memory_order_relaxed);
        peaks.output[c] = levelPeaks[c + 2].exchange (0.0, std::memory_order_relaxed);
    }
    return peaks;
}

void LimiterEngine::publishInterval() noexcept
{
    EngineMeasurements m;

    const bool stereo = preparedChannels >= 2;
    m.inputPeak = { intervalInputPeak[0], stereo ? intervalInputPeak[1] : intervalInputPeak[0] };
    m.outputPeak = { intervalOutputPeak[0], stereo ? intervalOutputPeak[1] : intervalOutputPeak[0] };
    // The per-call peaks are cleared once published; the maxima carry on until resetMeasurements.
    intervalInputPeak = {};
    intervalOutputPeak = {};

    m.inputTruePeakMax = inputTruePeakMax;
    m.outputTruePeakMax = outputTruePeakMax;
    m.outputSamplePeakMax = outputSamplePeakMax;
    m.momentaryLufs = outputLoudnessMeter.momentaryLufs;
    m.shortTermLufs = outputLoudnessMeter.shortTermLufs;
    m.integratedLufs = outputLoudnessMeter.integratedLufs;
    m.loudnessRangeLu = outputLoudnessMeter.loudnessRangeLu;
    m.inputIntegratedLufs = inputLoudnessMeter.integratedLufs;

    m.levellerGrDb = currentGrDb[0];
    m.musicalGrDb = currentGrDb[1];
    m.safePeakGrDb = currentGrDb[2];
    m.guardGrDb = currentGrDb[3];
    m.totalGrDb = currentGrDb[4];
    m.levellerGrMaxDb = grMaxDb[0];
    m.musicalGrMaxDb = grMaxDb[1];
    m.safePeakGrMaxDb = grMaxDb[2];
    m.guardGrMaxDb = grMaxDb[3];
    m.totalGrMaxDb = grMaxDb[4];

    // Seconds of output the loudness meter has taken in; under 60 raises shortIntegration.
    m.integrationSeconds = static_cast<double> (outputLoudnessMeter.samplesIntegrated) / preparedSampleRate;
    effectiveCeilingDb = dbFromGain (outputCeilingGain);
    m.effectiveCeilingDb = effectiveCeilingDb;
    m.requestedCeilingDb = ceilingTargetDb;
    m.effectiveAttackMs = musicalLimiter.attackMs;
    m.effectiveReleaseMs = musicalLimiter.effectiveReleaseMs;
    m.levellerDetectorDb = slowLeveller.detectorDb;

    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    // Before Learn completes, the match gains read 0 dB. The learned LUFS values are NaN, except
    // while learning, when they show the meters' current readings.
    if (learned)
    {
        m.learnProgress = 1.0;
        m.learnedInputLufs = matchInputMeter.integratedLufs;
        m.learnedProcessedLufs = matchProcessedMeter.integratedLufs;
        m.matchInputGainDb = dbFromGain (matchInputGain);
        m.matchProcessedGainDb = dbFromGain (matchProcessedGain);
    }
    else
    {
        const auto gated = std::min (matchInputMeter.gatedBlockCount, matchProcessedMeter.gatedBlockCount);
        // Progress is the smaller gated-block count over the 100 that completeLearn needs: counts
        // of 37 and 52 show 0.37.
        m.learnProgress = learning ? std::min (static_cast<double> (gated) / 100.0, 1.0) : 0.0;
        m.learnedInputLufs = learning ? matchInputMeter.integratedLufs : notANumber;
        m.learnedProcessedLufs = learning ? matchProcessedMeter.integratedLufs : notANumber;
        m.matchInputGainDb = 0.0;
        m.matchProcessedGainDb = 0.0;
    }

    const bool audition = auditionEnabled.load (std::memory_order_acquire);
    const bool auditionOfInput = auditionInput.load (std::memory_order_acquire);
    const bool followsTransport = integrationMode.load (std::memory_order_acquire) == 1;
    const auto flagIf = [] (bool condition, std::uint32_t flag) { return condition ? flag : 0u; };

    // notSteady and crossfading reflect the ramps as this call left them.
    m.statusFlags = flagIf (over, EngineStatusFlags::over)
                    | flagIf (! (dryMix.value == 0.0 && wetGain.value == 1.0 && fadeIn.value == 1.0), EngineStatusFlags::notSteady)
                    | flagIf (settings.bypass, EngineStatusFlags::bypassed)
                    | flagIf (audition, EngineStatusFlags::audition)
                    | flagIf (audition && auditionOfInput, EngineStatusFlags::auditionInput)
                    | flagIf (learning, EngineStatusFlags::learning)
                    | flagIf (learned, EngineStatusFlags::learned)
                    | flagIf (invalidInputCount != 0, EngineStatusFlags::invalidInput)
                    | flagIf (truePeakGuard.fault, EngineStatusFlags::guardFault)
                    | flagIf (followsTransport && transportAvailable && ! transportPlaying, EngineStatusFlags::paused)
                    | flagIf (integrationRestarted, EngineStatusFlags::integrationRestarted)
                    | flagIf (m.integrationSeconds < 60.0, EngineStatusFlags::shortIntegration)
                    | flagIf (followsTransport && ! transportAvailable, EngineStatusFlags::noTransport)
                    | flagIf (dryMix.value != 0.0 && dryMix.value != 1.0, EngineStatusFlags::crossfading);

    publish (m);
}

//==============================================================================
// Sequence lock with one writer: the counter is odd while the words are being
// stored, and a reader retries until it copied all words between two equal,
// even counter values. The writer never waits.
void LimiterEngine::publish (const EngineMeasurements& record) noexcept
{
    // Only the fields' bytes are copied: the record's padding would carry
    // indeterminate bits into the words.
    std::array<std::uint64_t, kMeasurementWords> words {};
    // The words array is zeroed first, so the padding after statusFlags goes out as zero.
    std::memcpy (words.data(), &record, kMeasurementBytes);

    const auto sequence = measurementsSequence.load (std::memory_order_relaxed);
    // The odd counter is stored before any word to tell readers an update is under way. The
    // release fence keeps the word stores from moving ahead of it.
    measurementsSequence.store (sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    for (std::size_t k = 0; k < kMeasurementWords; ++k)
        measurements[k].store (words[k], std::memory_order_relaxed);

    // The release store of the next even value makes every word visible to any reader that sees
    // that value.
    measurementsSequence.store (sequence + 2, std::memory_order_release);
}

EngineMeasurements LimiterEngine::readMeasurements() const noexcept
{
    std::array<std::uint64_t, kMeasurementWords> words;

    for (;;)
    {
        const auto before = measurementsSequence.load (std::memory_order_acquire);
        // An odd counter means the writer is mid-update, so the reader yields and looks again.
        if ((before & 1u) != 0)
        {
            std::this_thread::yield();
            continue;
        }

        for (std::size_t k = 0; k < kMeasurementWords; ++k)
            words[k] = measurements[k].load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        // An unchanged counter after the acquire fence means no update overlapped the copy;
        // otherwise the whole copy is taken again.
        if (measurementsSequence.load (std::memory_order_relaxed) == before)
            break;
    }

    EngineMeasurements record;
    std::memcpy (static_cast<void*> (&record), words.data(), kMeasurementBytes);
    return record;
}

} // namespace ozl
