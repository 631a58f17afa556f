/*
 * Tests the engine's life cycle and its processing path. Each test builds a fresh LimiterEngine,
 * prepares it with a configuration from configurationFor, and feeds generated signals through
 * render in blocks of a chosen size. It then checks the output samples, the engine's public
 * fields, or the snapshot from readMeasurements. The life-cycle group covers the supported rates,
 * latency, prepare's validation order, the delay plan, clamping of settings, reset, fade-out,
 * pending commands and transport jumps. The processing group covers exact delays, silence when not
 * ready, input sanitising, block and kernel independence, channel mismatch, float rounding,
 * crossfades, audition, overs and the denormal mode.
 */
#include "LimiterEngine.h"
#include "LimiterEngineTestSupport.h"
#include "VectorKernelTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

using namespace ozl;
using namespace ozl::test;

// Parallel tables: kLatencies[k] is the expected latency at kRates[k]. At 48 kHz it is 904
// samples, the same delay the dry path and the output checks use throughout these files.
constexpr std::array<double, 6> kRates { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr std::array<int, 6> kLatencies { 846, 904, 1507, 1624, 2830, 3064 };
// Oversampling factors prepare accepts; the validation test shows 3, 6 and 16 are refused.
constexpr std::array<int, 4> kFactors { 1, 2, 4, 8 };

// Puts one sample of the given height at index 0 of both channels and silence after it, renders in
// 512-sample blocks, and returns channel 0 only. The length must be at least 1 and should exceed
// the latency, or the delayed impulse never appears.
std::vector<double> impulseResponse (LimiterEngine& engine, double height, std::size_t length)
{
    auto input = silence (2, length);
    input[0][0] = input[1][0] = height;
    return render<double> (engine, input, 512)[0];
}

// Returns the first index of the largest magnitude. The strict comparison keeps the earlier index
// on ties, and an empty vector gives 0.
std::size_t indexOfPeak (const std::vector<double>& x)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

//==============================================================================
TEST (LimiterEngineLifecycle, SupportedRatesAreWithinHalfAHertz)
{
    // The tolerance is strictly under half a hertz: 44100.49 passes while 44099.5 and 44100.5,
    // exactly 0.5 away, fail in the next loop, as do zero, negatives and NaN.
    for (double rate : { 44099.6, 44100.49, 48000.0, 192000.4 })
        EXPECT_TRUE (LimiterEngine::isSupportedSampleRate (rate)) << rate;
    for (double rate : { 44099.5, 44100.5, 100000.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_FALSE (LimiterEngine::isSupportedSampleRate (rate)) << rate;
}

TEST (LimiterEngineLifecycle, LatencyDependsOnTheRateAlone)
{
    for (std::size_t k = 0; k < kRates.size(); ++k)
    {
        // The static formula must match the table before any preparation, and every prepared
        // variant below must report the same value.
        EXPECT_EQ (LimiterEngine::latencyForSampleRate (kRates[k]), kLatencies[k]);

        for (int factor : kFactors)
            for (bool truePeak : { false, true })
            {
                LimiterEngine engine;
                auto config = configurationFor (kRates[k], factor, truePeak);
                // The two lookaheads are the ends of the 0.25 to 5 ms range that prepare clamps
                // to. Dither is switched with true peak so that the configurations vary in more
                // than one field, yet the latency must not move.
                config.peakLookaheadMs = factor == 8 ? 5.0 : 0.25;
                config.ditherMode = truePeak ? DitherMode::tpdf16 : DitherMode::off;
                ASSERT_EQ (engine.prepare (config), EngineStatus::ready);
                EXPECT_EQ (engine.latencySamples, kLatencies[k]);
            }
    }

    // Unsupported rates still get the formula; nonsense gets 0 instead of overflowing.
    EXPECT_EQ (LimiterEngine::latencyForSampleRate (100000.0), 86 + 500 + 1000 + 98);
    // Non-finite rates give 0 rather than a cast of an overflowing value.
    EXPECT_EQ (LimiterEngine::latencyForSampleRate (std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ (LimiterEngine::latencyForSampleRate (std::numeric_limits<double>::infinity()), 0);
}

TEST (LimiterEngineLifecycle, PrepareValidatesRateThenChannelsThenFactor)
{
    struct Case
    {
        double rate;
        int channels;
        int factor;
        EngineStatus expected;
    };
    // The first mismatch in the order rate, channels, factor decides the status. The third case
    // has a bad channel count and factor, yet reports the rate. A channel count of 1 or 2 is
    // accepted, and 0 or 3 is refused.
    const Case cases[] {
        { 44100.49, 2, 4, EngineStatus::ready },
        { 44100.5, 2, 4, EngineStatus::unsupportedSampleRate },
        { 44100.5, 3, 3, EngineStatus::unsupportedSampleRate },
        { 48000.0, 0, 4, EngineStatus::notReady },
        { 48000.0, 3, 4, EngineStatus::notReady },
        { 48000.0, 1, 4, EngineStatus::ready },
        { 48000.0, 2, 3, EngineStatus::notReady },
        { 48000.0, 2, 6, EngineStatus::notReady },
        { 48000.0, 2, 16, EngineStatus::notReady },
        { std::numeric_limits<double>::quiet_NaN(), 2, 4, EngineStatus::unsupportedSampleRate },
    };

    for (const auto& c : cases)
    {
        LimiterEngine engine;
        EXPECT_EQ (engine.status, EngineStatus::notReady);
        EXPECT_EQ (engine.prepare (configurationFor (c.rate, c.factor, true, c.channels)), c.expected)
            << c.rate << " " << c.channels << " " << c.factor;
        EXPECT_EQ (engine.status, c.expected);
        // The refused configuration is still stored, so engine.configuration shows what was asked
        // for, not the last valid set.
        EXPECT_EQ (engine.configuration.channels, c.channels); // the refused values are kept
    }
}

// At 48 kHz, factor 4, with the default 2 ms lookahead, the safe-peak lookahead is 96 samples. The
// lookahead pad fills it up to the 5 ms maximum: 240 - 96 = 144. The dry delay and ceilingToOutput
// both equal the 904-sample latency. The history interval of 480 is 10 ms.
TEST (LimiterEngineLifecycle, DelayPlanAt48kHz)
{
    LimiterEngine engine;
    ASSERT_EQ (engine.prepare (configurationFor (48000.0, 4)), EngineStatus::ready);

    EXPECT_EQ (engine.safePeakLimiter.lookaheadSamples.load(), 96);
    EXPECT_EQ (engine.maxLookaheadSamples, 240);
    EXPECT_EQ (engine.chainLatency, 83);
    EXPECT_EQ (engine.alignDelay[0].delay, 3);
    // The buffer of 87 holds more than the current delay of 3, which leaves room for the other
    // factors' alignment without reallocating.
    EXPECT_EQ (engine.alignDelay[1].buffer.size(), 87u);
    EXPECT_EQ (engine.lookaheadPad[0].delay, 144);
    EXPECT_EQ (engine.guardBypassDelay[1].delay, 512);
    EXPECT_EQ (engine.dryDelay[0].delay, 904);
    EXPECT_EQ (engine.ceilingToSafe.delay, 152);
    EXPECT_EQ (engine.ceilingToGuard.delay, 392);
    EXPECT_EQ (engine.ceilingToOutput.delay, 904);
    EXPECT_EQ (engine.musicalGrDelay, 863);
    EXPECT_EQ (engine.safeGrToOutput.delay, 656);
    EXPECT_EQ (engine.safeGrToOutput.buffer.size(), 753u);
    EXPECT_EQ (engine.historyInterval, 480);

    ASSERT_EQ (engine.prepare (configurationFor (48000.0, 8)), EngineStatus::ready);
    // At factor 8 the alignment delay drops to 0, so the chain itself supplies what factor 4
    // filled with 3 samples.
    EXPECT_EQ (engine.alignDelay[0].delay, 0);
}

TEST (LimiterEngineLifecycle, LookaheadIsClampedInTheEnginesCopyOnly)
{
    struct Case
    {
        double rate;
        double lookaheadMs;
        double storedMs;
        int samples;
        int pad;
    };
    // Worked cases: 0.1 ms is raised to 0.25 ms, which is 12 samples, leaving a pad of 240 - 12 =
    // 228. 9 ms is cut to 5 ms, 240 samples, with no pad. At 44.1 kHz, 5 ms is 220.5, which rounds
    // to 221. NaN is replaced by 2 ms, 96 samples, with a pad of 144.
    const Case cases[] {
        { 48000.0, 0.1, 0.25, 12, 228 },
        { 48000.0, 9.0, 5.0, 240, 0 },
        { 44100.0, 5.0, 5.0, 221, 0 }, // lround (220.5)
        { 48000.0, std::numeric_limits<double>::quiet_NaN(), 2.0, 96, 144 },
    };

    for (const auto& c : cases)
    {
        LimiterEngine engine;
        auto config = configurationFor (c.rate);
        config.peakLookaheadMs = c.lookaheadMs;
        ASSERT_EQ (engine.prepare (config), EngineStatus::ready);
        EXPECT_EQ (engine.configuration.peakLookaheadMs, c.storedMs);
        EXPECT_EQ (engine.safePeakLimiter.lookaheadSamples.load(), c.samples);
        EXPECT_EQ (engine.lookaheadPad[0].delay, c.pad);
        // NaN never compares equal to itself, so the check that the caller's copy is untouched is
        // made only for finite requests.
        if (! std::isnan (c.lookaheadMs))
        {
            EXPECT_EQ (config.peakLookaheadMs, c.lookaheadMs);
        }
    }
}

TEST (LimiterEngineLifecycle, RaisedCeilingNeedsTwoEqualRequests)
{
    LimiterEngine engine;
    ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);

    // Lowering applies at once, and a raise applies only when the same raised value arrives twice
    // in a row. Trace: -1 then -3 applies; -2 once stays at -3 and -2 again applies. -1 then -0.5
    // are two different raises, so both are held at -2. The second -0.5 applies.
    const double requests[] { -1, -3, -3, -2, -2, -1, -0.5, -0.5 };
    const double targets[] { -1, -3, -3, -3, -2, -2, -2, -0.5 };
    EngineSettings s;
    for (std::size_t k = 0; k < std::size (requests); ++k)
    {
        s.ceilingDb = requests[k];
        engine.setSettings (s);
        EXPECT_EQ (engine.ceilingTargetDb, targets[k]) << "request " << k;
    }
}

// The raw values stay in engine.settings, and each use clamps its own copy. A ceiling of 0.5 dB
// gives a target of 0 and a gain of 1. A 40 dB input gain gives 24. A link of 250 % gives 1.0. A
// NaN transient falls back to the attack for 50 %.
TEST (LimiterEngineLifecycle, SettingsAreClampedWhereUsedAndKeptRaw)
{
    LimiterEngine engine;
    EngineSettings s;
    s.ceilingDb = 0.5;
    s.inputGainDb = 40.0;
    s.peakLinkPct = 250.0;
    s.transientPct = std::numeric_limits<double>::quiet_NaN();
    engine.setSettings (s);
    ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);

    EXPECT_EQ (engine.settings.ceilingDb, 0.5);
    EXPECT_EQ (engine.ceilingTargetDb, 0.0);
    EXPECT_EQ (engine.ceilingGain, 1.0);
    EXPECT_EQ (engine.currentInputGainDb, 24.0);
    EXPECT_EQ (engine.safePeakLimiter.link, 1.0);
    EXPECT_EQ (engine.musicalLimiter.attackMs, MusicalLimiter::attackMillisecondsForTransient (50.0));

    s.ceilingDb = -15.0;
    engine.setSettings (s);
    EXPECT_EQ (engine.settings.ceilingDb, -15.0);
    // -15 dB is a lowering, so it applies at once, clamped to the minimum.
    EXPECT_EQ (engine.ceilingTargetDb, LimiterEngine::kMinimumCeilingDb);
}

// A not-a-number input gain stored before prepare must not reach the wet path.
TEST (LimiterEngineLifecycle, NonFiniteInputGainIsReplacedAtPrepare)
{
    for (double gain : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        LimiterEngine engine;
        EngineSettings s;
        s.inputGainDb = gain;
        engine.setSettings (s);
        ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
        EXPECT_TRUE (std::isfinite (engine.inputGain));

        // A finite gain is not enough on its own: the output must also be finite and carry signal
        // above 0.1, so the replaced gain lets audio through.
        const auto out = render<double> (engine, noise (2, 4000, 0.5), 256);
        EXPECT_TRUE (std::isfinite (peakOf (out)));
        EXPECT_GT (peakOf (out), 0.1);
    }
}

// A reset clears every delay, so the fade-in waits for the first sample that
// entered after it: the output then rises from 0 over 5 ms, on the processed
// path and in bypass alike, with no step where the new signal arrives.
TEST (LimiterEngineLifecycle, ResetFadesTheNewSignalInOverFiveMilliseconds)
{
    for (const bool bypass : { false, true })
    {
        LimiterEngine engine, fresh;
        // On an engine that was never prepared, reset leaves the fade-in at full.
        engine.reset(); // not prepared: nothing happens
        EXPECT_EQ (engine.fadeIn.value, 1.0);

        EngineSettings s;
        s.bypass = bypass;
        engine.setSettings (s);
        fresh.setSettings (s);
        ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
        ASSERT_EQ (fresh.prepare (configurationFor (48000.0)), EngineStatus::ready);

        // A steady level well under the ceiling, from silence. A prepared
        // engine does not fade in, so it shows the onset at full level.
        const auto input = constant (2, 4000, 0.25);
        // The fresh engine is the reference for the fade: the expected output is its sample times
        // the fade ratio.
        const auto full = render<double> (fresh, input, 256);
        EXPECT_NEAR (full[0][1000], 0.25, 1e-6);

        render<double> (engine, noise (2, 3000, 0.5), 256); // mid-programme
        engine.reset();
        // The 100-sample blocks make the 240-sample fade cross block boundaries, so the ramp has
        // to carry over between calls.
        const auto out = render<double> (engine, input, 100);
        for (std::size_t i = 0; i < 904; ++i)
            ASSERT_EQ (out[0][i], 0.0) << "bypass " << bypass << ", sample " << i;
        for (std::size_t i = 904; i < out[0].size(); ++i)
        {
            // Sample 904 is the first one that entered after the reset, and it gets 1/240. The
            // fade reaches 1 at sample 1143, so 240 samples, or 5 ms at 48 kHz.
            const double fade = std::min (static_cast<double> (i - 903) / 240.0, 1.0);
            ASSERT_NEAR (out[0][i], full[0][i] * fade, 1e-12) << "bypass " << bypass << ", sample " << i;
        }

        const auto flags = engine.readMeasurements().statusFlags;
        // After the fade, the not-steady flag stays set only in bypass, where the bypassed state
        // itself reports it.
        EXPECT_EQ (flags & EngineStatusFlags::notSteady, bypass ? EngineStatusFlags::notSteady : 0u);
    }
}

// Before a preparation under live audio: the output ramps to silence over
// 5 ms and holds it, processed or bypassed alike, and says so; taken back, the
// request lets the output ramp up again from where it stands.
TEST (LimiterEngineLifecycle, FadeOutRequestRampsToSilenceAndHoldsIt)
{
    for (const bool bypass : { false, true })
    {
        LimiterEngine engine;
        ASSERT_EQ (prepareBypassed (engine, bypass), EngineStatus::ready);

        const auto input = constant (2, 2000, 0.25);
        const auto before = render<double> (engine, input, 256);
        ASSERT_NEAR (before[0].back(), 0.25, 1e-6);
        EXPECT_FALSE (engine.fadedOut.load());

        engine.fadeOutRequested = true;
        const auto out = render<double> (engine, input, 100);
        for (std::size_t i = 0; i < out[0].size(); ++i)
        {
            // Unlike the fade-in, the fade-out starts at once on the output, with no latency wait:
            // sample i is scaled by 1 - (i + 1)/240, so sample 239 is exactly 0.
            const double fade = std::max (1.0 - static_cast<double> (i + 1) / 240.0, 0.0);
            ASSERT_NEAR (out[0][i], 0.25 * fade, 1e-6) << "bypass " << bypass << ", sample " << i;
        }
        EXPECT_EQ (out[0][239], 0.0);
        EXPECT_TRUE (engine.fadedOut.load());
        EXPECT_NE (engine.readMeasurements().statusFlags & EngineStatusFlags::notSteady, 0u);

        engine.fadeOutRequested = false;
        const auto back = render<double> (engine, input, 100);
        EXPECT_FALSE (engine.fadedOut.load());
        // The ramp back up starts from silence, so the first sample gets 1/240 of the level and
        // sample 239 gets the full level.
        EXPECT_NEAR (back[0][0], 0.25 / 240.0, 1e-6);
        EXPECT_NEAR (back[0][239], 0.25, 1e-6);
    }
}

TEST (LimiterEngineLifecycle, CommandsWaitForAPreparedEngine)
{
    LimiterEngine engine;
    // Written before prepare, the commands must survive processing on an unprepared engine. Only
    // commandFlags is checked for that, and the learn value left pending is the last one written.
    engine.commandFlags.exchange (1);
    engine.learnCommand.exchange (1);
    engine.learnCommand.exchange (2); // only the last write counts
    auto block = silence (2, 64);
    render<double> (engine, block, 64);
    EXPECT_EQ (engine.commandFlags.load(), 1);

    ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
    // Set by hand so that the next processed block shows whether the lamp is cleared.
    engine.over = true;
    render<double> (engine, block, 64);
    // The first block after prepare consumes both pending commands. The lamp set by hand is off
    // afterwards and learning is not active.
    EXPECT_EQ (engine.commandFlags.load(), 0);
    EXPECT_EQ (engine.learnCommand.load(), 0);
    EXPECT_FALSE (engine.over);
    EXPECT_FALSE (engine.learning);
}

TEST (LimiterEngineLifecycle, TransportJumpRestartsIntegrationOnlyWhenFollowingTheTransport)
{
    LimiterEngine engine;
    ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
    render<double> (engine, sine (2, 24000, 1000.0, 48000.0, 0.5), 512);
    ASSERT_GT (engine.outputLoudnessMeter.samplesIntegrated, 0u);

    // With the default integration mode, the transport state is recorded but the integrated
    // loudness survives the jump.
    engine.setTransport (true, true, true);
    EXPECT_TRUE (engine.transportAvailable);
    EXPECT_TRUE (engine.transportPlaying);
    EXPECT_FALSE (engine.integrationRestarted);
    EXPECT_GT (engine.outputLoudnessMeter.samplesIntegrated, 0u);

    // In mode 1 the same call restarts integration on both the input meter and the output meter.
    engine.integrationMode.exchange (1);
    engine.setTransport (true, true, true);
    EXPECT_TRUE (engine.integrationRestarted);
    EXPECT_EQ (engine.outputLoudnessMeter.samplesIntegrated, 0u);
    EXPECT_EQ (engine.inputLoudnessMeter.samplesIntegrated, 0u);
}

//==============================================================================
TEST (LimiterEngineProcess, BypassDelaysAnImpulseByTheLatencyAtEveryRateAndFactor)
{
    for (std::size_t k = 0; k < kRates.size(); ++k)
        for (int factor : kFactors)
        {
            LimiterEngine engine;
            EngineSettings s;
            s.bypass = true;
            // The dry path must be an exact delay: the 12 dB input gain must not reach it, and
            // every other sample must be exactly 0.
            s.inputGainDb = 12.0; // must not touch the dry path
            engine.setSettings (s);
            ASSERT_EQ (engine.prepare (configurationFor (kRates[k], factor)), EngineStatus::ready);

            const auto out = impulseResponse (engine, 0.75, static_cast<std::size_t> (kLatencies[k]) + 64);
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], i == static_cast<std::size_t> (kLatencies[k]) ? 0.75 : 0.0)
                    << kRates[k] << " Hz, factor " << factor << ", sample " << i;
        }
}

TEST (LimiterEngineProcess, ProcessedPathHasTheSameDelay)
{
    for (std::size_t k = 0; k < kRates.size(); ++k)
        for (int factor : kFactors)
        {
            LimiterEngine engine;
            // True peak is on for factors 4 and 8 (factor % 4 == 0), so both filter paths are
            // checked against the same latency.
            ASSERT_EQ (engine.prepare (configurationFor (kRates[k], factor, factor % 4 == 0)), EngineStatus::ready);
            const auto out = impulseResponse (engine, 0.5, static_cast<std::size_t> (kLatencies[k]) + 200);
            EXPECT_EQ (indexOfPeak (out), static_cast<std::size_t> (kLatencies[k])) << kRates[k] << " Hz, factor " << factor;
        }
}

TEST (LimiterEngineProcess, UnpreparedOrRefusedEngineOutputsSilence)
{
    LimiterEngine engine;
    auto check = [&engine] (EngineStatus expected, std::uint32_t flags) {
        EXPECT_EQ (engine.status, expected);
        // The output is checked after rendering noise, so a silent result means the engine wrote
        // zeros and did not leave the input in place.
        const auto out = render<float> (engine, noise (2, 300, 0.5), 300);
        EXPECT_EQ (peakOf (out), 0.0);
        EXPECT_EQ (engine.readMeasurements().statusFlags, flags);
    };

    check (EngineStatus::notReady, 0);
    // Three channels are refused, so the status stays notReady and no flag is raised.
    engine.prepare (configurationFor (48000.0, 4, true, 3));
    check (EngineStatus::notReady, 0);
    engine.prepare (configurationFor (100000.0));
    check (EngineStatus::unsupportedSampleRate, EngineStatusFlags::unsupportedSampleRate);

    // All host channels are silenced, even beyond the configured count.
    std::vector<double> a (16, 1.0), b (16, 1.0), c (16, 1.0);
    // A null entry among the host channels is skipped. Every other pointer is zeroed, including
    // the fourth, which lies beyond the two configured channels.
    double* channels[] { a.data(), nullptr, b.data(), c.data() };
    engine.process (channels, 4, 16);
    EXPECT_EQ (a, std::vector<double> (16, 0.0));
    EXPECT_EQ (c, std::vector<double> (16, 0.0));

    ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
    render<float> (engine, silence (2, 10), 10);
    // A later successful prepare clears the unsupported-rate flag.
    EXPECT_FALSE (engine.readMeasurements().statusFlags & EngineStatusFlags::unsupportedSampleRate);
}

TEST (LimiterEngineProcess, EmptyCallsTouchNothing)
{
    LimiterEngine engine;
    ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
    // Taken before the calls, so any measurement publish would show as a change in the sequence.
    const auto sequence = engine.measurementsSequence.load();
    std::vector<double> a (4, 0.5);
    double* channels[] { a.data(), a.data() };
    engine.process (channels, 2, 0);
    // A null channel array with a non-zero length must return without reading it or publishing
    // measurements.
    engine.process (static_cast<double* const*> (nullptr), 2, 4);
    EXPECT_EQ (engine.measurementsSequence.load(), sequence);
    EXPECT_EQ (a, std::vector<double> (4, 0.5));
}

TEST (LimiterEngineProcess, InvalidInputIsReplacedAndClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> raw { nan, inf, -inf, 1e6, -1e6, 0.25 };
    // NaN and both infinities become 0, and finite magnitudes are clamped to 10000. Only the three
    // non-finite values count as invalid; the clamped ones do not.
    const std::vector<double> sanitised { 0.0, 0.0, 0.0, 10000.0, -10000.0, 0.25 };

    for (bool bypass : { true, false })
    {
        LimiterEngine engine;
        ASSERT_EQ (prepareBypassed (engine, bypass), EngineStatus::ready);

        auto input = silence (2, 2000);
        std::copy (raw.begin(), raw.end(), input[0].begin());
        const auto out = render<float> (engine, input, 512);

        EXPECT_EQ (engine.invalidInputCount, 3u);
        EXPECT_TRUE (engine.readMeasurements().statusFlags & EngineStatusFlags::invalidInput);
        EXPECT_TRUE (std::isfinite (peakOf (out)));
        // In bypass the sanitised values arrive unchanged 904 samples later. On the processed path
        // the limiter holds them under the default ceiling of -1 dB, which is about 0.891.
        if (bypass)
            for (std::size_t i = 0; i < raw.size(); ++i)
                EXPECT_EQ (out[0][904 + i], sanitised[i]);
        else
            EXPECT_LE (peakOf (out), std::pow (10.0, -1.0 / 20.0));
    }
}

// Chunking and block boundaries are invisible: any partition of the same
// signal gives the same output and the same history.
TEST (LimiterEngineProcess, BlockSizesDoNotChangeTheResult)
{
    auto input = noise (2, 6000, 2.0, 7);
    std::vector<Channels> outputs;
    std::vector<std::vector<float>> histories;

    // The sizes include one sample, a prime, and a block longer than the whole signal.
    for (int blockSize : { 1000, 256, 1, 97, 4096 })
    {
        LimiterEngine engine;
        ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
        outputs.push_back (render<double> (engine, input, blockSize));

        std::vector<float> peaks;
        HistoryPoint point;
        while (engine.readHistoryPoint (point))
            peaks.push_back (point.outputPeakDb);
        // 6000 samples at one point per 480 give 12 points; the last 240 samples do not complete a
        // point.
        EXPECT_EQ (peaks.size(), 6000u / 480u);
        histories.push_back (peaks);
    }

    for (std::size_t k = 1; k < outputs.size(); ++k)
    {
        EXPECT_EQ (outputs[k], outputs[0]) << "partition " << k;
        EXPECT_EQ (histories[k], histories[0]) << "partition " << k;
    }
}

// The engine and its stages in the portable build and in every faster one
// this processor runs: the same output and measurements to the last bit.
TEST (LimiterEngineProcess, EveryBuildOfTheVectorLoopsGivesTheSameResult)
{
    auto input = noise (2, 6000, 2.0, 11);
    std::vector<Channels> outputs;
    std::vector<std::array<double, 6>> measured;

    for (const auto kernel : availableVectorKernels())
    {
        LimiterEngine engine;
        ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
        auto settings = EngineSettings {};
        // The leveller is enabled at -30 dBFS so that its vector loops run and its readings enter
        // the comparison.
        settings.levellerEnabled = true;
        settings.levellerThresholdDbfs = -30.0;
        engine.setSettings (settings);
        // The kernel is swapped after prepare, on the engine and on every stage that holds its own
        // choice, so each run uses one build throughout.
        engine.kernel = engine.musicalLimiter.kernel = engine.oversamplingChain.kernel = engine.slowLeveller.kernel = kernel;
        engine.inputTruePeakMeter.kernel = engine.outputTruePeakMeter.kernel = kernel;

        outputs.push_back (render<double> (engine, input, 300));
        const auto m = engine.readMeasurements();
        measured.push_back ({ m.inputTruePeakMax, m.outputTruePeakMax, m.musicalGrMaxDb, m.levellerGrMaxDb, m.levellerDetectorDb, m.effectiveReleaseMs });
        EXPECT_GT (m.musicalGrMaxDb, 3.0) << "the musical limiter worked";
    }

    for (std::size_t k = 1; k < outputs.size(); ++k)
    {
        EXPECT_EQ (outputs[k], outputs[0]) << "build " << k;
        EXPECT_EQ (measured[k], measured[0]) << "build " << k;
    }
}

TEST (LimiterEngineProcess, ChannelCountsOfHostAndEngineMayDiffer)
{
    // A mono engine leaves a second host channel untouched.
    {
        LimiterEngine engine;
        ASSERT_EQ (engine.prepare (configurationFor (48000.0, 4, true, 1)), EngineStatus::ready);
        auto input = noise (2, 1500, 0.5);
        const auto out = render<double> (engine, input, 256);
        // The second host channel must be bit-identical to the input, while channel 0 is
        // processed.
        EXPECT_EQ (out[1], input[1]);
        EXPECT_NE (out[0], input[0]);
    }
    // A stereo engine given one channel treats the other as silence.
    {
        LimiterEngine mono, stereo;
        ASSERT_EQ (stereo.prepare (configurationFor (48000.0)), EngineStatus::ready);
        ASSERT_EQ (mono.prepare (configurationFor (48000.0, 4, true, 1)), EngineStatus::ready);
        auto input = noise (1, 3000, 1.5);
        // With one host channel, the stereo engine must give the same output as the mono engine.
        EXPECT_EQ (render<double> (stereo, input, 256), render<double> (mono, input, 256));
    }
}

// The float path's meters see the value the host receives. Audition of the
// input at a dry gain of 2 + 2^-29 turns 0.5 into 1 + 2^-30, which only the
// double path keeps: the float output is exactly 1.0f and not over 0 dBFS.
TEST (LimiterEngineProcess, FloatPathRoundsOutputAndMetersSeeTheRoundedValue)
{
    for (const bool floatSamples : { true, false })
    {
        LimiterEngine engine;
        // 0.5 times (2 + 2^-29) is 1 + 2^-30. The float format keeps only 23 fraction bits, so the
        // float path rounds it to 1.0f. The gain is set before prepare so that no ramp is running.
        engine.matchInputGain = 2.0 + std::ldexp (1.0, -29);
        engine.auditionEnabled.exchange (true);
        engine.auditionInput.exchange (true);
        ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);

        auto input = silence (2, 1000);
        input[0][10] = 0.5;
        const auto out = floatSamples ? render<float> (engine, input, 1000) : render<double> (engine, input, 1000);
        const double expected = floatSamples ? 1.0 : 1.0 + std::ldexp (1.0, -30);
        // Index 914 is the input at 10 plus the 904-sample latency. The sample peak and the
        // channel peak must hold the rounded value, so the over lamp lights only on the double
        // path.
        EXPECT_EQ (out[0][914], expected);
        EXPECT_EQ (engine.outputSamplePeakMax, expected);
        EXPECT_EQ (engine.readMeasurements().outputPeak[0], expected);
        EXPECT_EQ (engine.over, ! floatSamples);
    }
}

TEST (LimiterEngineProcess, BypassCrossfadeTakesExactlyTenMilliseconds)
{
    LimiterEngine engine;
    ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
    EngineSettings s;
    s.bypass = true;
    engine.setSettings (s);

    auto flagsAfter = [&engine] (int samples) {
        render<double> (engine, silence (2, static_cast<std::size_t> (samples)), 128);
        return engine.readMeasurements().statusFlags;
    };

    // 479 samples is one short of 10 ms: the dry mix is still below 1, and the crossfading flag is
    // set with bypassed and not-steady. The 128-sample blocks make the fade cross several calls.
    auto flags = flagsAfter (479);
    EXPECT_LT (engine.dryMix.value, 1.0);
    EXPECT_EQ (flags & (EngineStatusFlags::bypassed | EngineStatusFlags::crossfading | EngineStatusFlags::notSteady),
               EngineStatusFlags::bypassed | EngineStatusFlags::crossfading | EngineStatusFlags::notSteady);

    // The 480th sample brings the mix to exactly 1 and clears the crossfading flag. Bypassed and
    // not-steady remain.
    flags = flagsAfter (1);
    EXPECT_EQ (engine.dryMix.value, 1.0);
    EXPECT_EQ (flags & (EngineStatusFlags::bypassed | EngineStatusFlags::crossfading | EngineStatusFlags::notSteady),
               EngineStatusFlags::bypassed | EngineStatusFlags::notSteady);

    s.bypass = false;
    engine.setSettings (s);
    // The way back also takes exactly 480 samples, ending at a dry mix of exactly 0.
    flagsAfter (480);
    EXPECT_EQ (engine.dryMix.value, 0.0);
}

TEST (LimiterEngineProcess, AuditionOfTheInputPlaysTheMatchedDryInput)
{
    LimiterEngine engine;
    ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
    engine.matchInputGain = 0.5;
    engine.matchProcessedGain = 0.25;
    engine.auditionEnabled.exchange (true);
    engine.auditionInput.exchange (true);

    auto input = noise (2, 3000, 0.5, 3);
    const auto out = render<double> (engine, input, 256);
    // Once the ramps are done (the first chunk, plus 10 ms), y = dry x 0.5.
    for (std::size_t i = 1200; i < out[0].size(); ++i)
        ASSERT_NEAR (out[0][i], 0.5 * input[0][i - 904], 1e-15) << i;

    const auto flags = engine.readMeasurements().statusFlags;
    EXPECT_TRUE (flags & EngineStatusFlags::audition);
    EXPECT_TRUE (flags & EngineStatusFlags::auditionInput);
}

// Over in true-peak mode: after a quick ceiling drop during heavy limiting,
// the interpolated peaks that the meter reports 32 samples late belong to the
// ceiling that applied to them, and nothing was over it.
TEST (LimiterEngineProcess, CeilingDropDuringHeavyLimitingIsNotAnOver)
{
    LimiterEngine engine;
    EngineSettings s;
    s.ceilingDb = 0.0;
    engine.setSettings (s);
    ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);

    const auto input = noise (2, 48000, 4.0, 11);
    // The callback runs before each block and sets the settings every time. From sample 24000 it
    // asks for -12 dB while the input, at an amplitude of 4, keeps the limiter working hard.
    render<double> (engine, input, 256, [&] (int start, int) {
        if (start >= 24000)
            s.ceilingDb = -12.0;
        engine.setSettings (s);
    });

    // The drop had time to finish, so the ceiling in use is within 0.1 dB of -12, and still no
    // over was reported.
    EXPECT_LT (engine.effectiveCeilingDb, -11.9);
    EXPECT_FALSE (engine.over);

    // A real over still lights it: a crossfade to a dry input above 0 dBFS.
    s.bypass = true;
    engine.setSettings (s);
    // Bypass crossfades to the dry noise, whose peaks exceed 0 dBFS, so the over lamp must light.
    render<double> (engine, input, 256);
    EXPECT_TRUE (engine.over);
}

TEST (LimiterEngineProcess, DenormalModeIsRestoredAfterProcessing)
{
    LimiterEngine engine;
    ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready);
    // Volatile keeps the division from being folded at compile time, so it runs with the
    // floating-point mode that processing leaves behind.
    volatile double tiny = 1e-310;
    render<double> (engine, noise (2, 300, 0.5), 300);
    volatile double half = tiny / 2.0;
    // 1e-310 / 2 is still a denormal, not 0. If flush-to-zero were left on after processing, the
    // quotient would be 0.
    EXPECT_NE (half, 0.0);
}

} // namespace
