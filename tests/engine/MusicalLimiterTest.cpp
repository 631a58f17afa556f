/*
 * Checks the oversampled peak limiter one frame at a time and in blocks: the attack and
 * adaptive-release time laws, what prepare and reset leave behind, the soft knee, linking of
 * channel targets and mono handling. The small Limiter wrapper prepares one limiter and feeds it
 * stereo frames through processFrame, so each test sets public fields and then reads the envelope,
 * sustain and release state directly. The last test runs processBlock on oversampled material for
 * each vector kernel against ReferenceLimiter, a per-sample model that reads the limiter's own
 * coefficients, and also requires every kernel's output to be bit-identical.
 */
#include "MusicalLimiter.h"
#include "VectorKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{

using ozl::MusicalLimiter;

// Decibels to linear amplitude: 6 dB gives about 1.995 and -20 dB gives 0.1.
double fromDb (double db)
{
    return std::pow (10.0, db / 20.0);
}

struct Limiter
{
    MusicalLimiter limiter;

    // Defaults to 192 kHz stereo, which is 48 kHz at four times oversampling; tests that want
    // round sample counts pass 48 or 96 kHz.
    explicit Limiter (double rate = 192000.0, int channels = 2)
    {
        limiter.prepare (rate, channels);
    }

    // Returns the gain the call reported; the frame is left in `frame`.
    double run (double left, double right, double ceilingDb = -1.0)
    {
        // The returned gain and the scaled samples are checked separately, because a channel whose
        // envelope is 0 must come back bit-exact rather than multiplied by a gain near 1.
        frame = { left, right };
        return limiter.processFrame (frame.data(), ceilingDb);
    }

    // Zero input drives every target to 0, so each call is a pure release step for the envelopes
    // and pulls sustainDb toward 0.
    void runSilence (int frames)
    {
        for (int i = 0; i < frames; ++i)
            run (0.0, 0.0);
    }

    std::array<double, 2> frame {};
};

} // namespace

TEST (MusicalLimiter, AttackTimeFollowsTransient)
{
    // The pairs fit a log-linear law from 0.05 ms at 0 % to 10 ms at 100 %, clamped outside that
    // range: 50 % gives 0.05 × 200^0.5 ≈ 0.7071 ms and 75 % gives 0.05 × 200^0.75 ≈ 2.659 ms.
    const std::array<std::array<double, 2>, 6> cases { { { -5.0, 0.05 }, { 0.0, 0.05 }, { 50.0, 0.7071067811865476 },
                                                         { 75.0, 2.659147948472494 }, { 100.0, 10.0 }, { 150.0, 10.0 } } };
    for (const auto& [percent, ms] : cases)
        EXPECT_NEAR (MusicalLimiter::attackMillisecondsForTransient (percent), ms, ms * 1e-15) << percent;

    Limiter l (96000.0);
    l.limiter.setTransient (100.0);
    EXPECT_EQ (l.limiter.attackMs, MusicalLimiter::attackMillisecondsForTransient (100.0));
    // Coefficients are exp(-1 / (time in seconds × rate)): 10 ms at 96 kHz is 960 samples, so
    // exp(-1/960).
    EXPECT_DOUBLE_EQ (l.limiter.attackCoefficient, std::exp (-1.0 / (0.010 * 96000.0)));
}

TEST (MusicalLimiter, AdaptiveReleaseScalesWithSustainedReduction)
{
    // Each triple is release setting, sustained reduction in dB and expected ms. They fit a factor
    // rising linearly from 0.5 at 0 dB to 4 at 6 dB and clamped there (3 dB gives 2.25, so 337.5
    // ms), with the result held between 20 and 2000 ms: 10 ms at 0 dB becomes 20 rather than 5,
    // and 1000 ms at 6 dB becomes 2000 rather than 4000.
    const std::array<std::array<double, 3>, 9> cases { { { 150, 0, 75 }, { 150, 3, 337.5 }, { 150, 6, 600 }, { 150, 12, 600 },
                                                         { 150, -1, 75 }, { 10, 0, 20 }, { 1000, 6, 2000 }, { 1000, 0, 500 },
                                                         { 10, 6, 40 } } };
    for (const auto& [release, sustained, expected] : cases)
        EXPECT_DOUBLE_EQ (MusicalLimiter::adaptiveReleaseMilliseconds (release, sustained), expected) << release << " ms, " << sustained << " dB";
}

TEST (MusicalLimiter, PrepareSetsDefaultsAndKeepsLink)
{
    MusicalLimiter fresh;
    // An unprepared limiter has zero coefficients, so its envelope would take any target in one
    // frame; link already starts at full.
    EXPECT_EQ (fresh.attackCoefficient, 0.0);
    EXPECT_EQ (fresh.releaseCoefficient, 0.0);
    EXPECT_EQ (fresh.link, 1.0);

    Limiter l (48000.0, 5);
    l.limiter.link = 0.3;
    l.limiter.setTransient (0.0);
    l.limiter.setRelease (400.0, false);
    // Leaves non-zero envelope and sustain state, so the checks below show that prepare clears it.
    l.run (1.0, 1.0);
    // A channel count of 0 is raised to 1, and the new rate recomputes every coefficient.
    l.limiter.prepare (96000.0, 0);

    const auto& m = l.limiter;
    EXPECT_EQ (m.channels, 1);
    // link survives prepare while transient and release go back to their defaults: 0.7071 ms is
    // the 50 % setting, not the 0 % set above, and the 400 ms fixed release returns to 150 ms
    // automatic.
    EXPECT_EQ (m.link, 0.3);
    EXPECT_EQ (m.attackMs, 0.7071067811865476);
    EXPECT_DOUBLE_EQ (m.attackCoefficient, std::exp (-1.0 / (0.0007071067811865476 * 96000.0)));
    EXPECT_EQ (m.releaseMs, 150.0);
    EXPECT_EQ (m.effectiveReleaseMs, 150.0);
    EXPECT_DOUBLE_EQ (m.releaseCoefficient, std::exp (-1.0 / (0.15 * 96000.0)));
    // The sustain average has a 0.5 s time constant: 48000 samples at 96 kHz.
    EXPECT_DOUBLE_EQ (m.sustainCoefficient, std::exp (-1.0 / 48000.0));
    EXPECT_TRUE (m.autoRelease);
    EXPECT_EQ (m.envelopeDb, (std::array<double, 2> {}));
    EXPECT_EQ (m.sustainDb, (std::array<double, 2> {}));

    MusicalLimiter zeroRate;
    // A rate of 0 yields coefficients of 0, the instant-response value, for attack and sustain
    // alike.
    zeroRate.prepare (0.0, 2);
    EXPECT_EQ (zeroRate.attackCoefficient, 0.0);
    EXPECT_EQ (zeroRate.sustainCoefficient, 0.0);
}

// With an attack coefficient of 0 the envelope takes the target in one frame,
// which exposes the soft knee directly.
TEST (MusicalLimiter, SoftKneeAroundTheCeiling)
{
    struct Case
    {
        double levelDb; // relative to the ceiling
        double overshootDb;
    };
    // The pairs trace a 3 dB quadratic knee, (over + 1.5)² / 6 between -1.5 and +1.5 dB: at 0 dB,
    // 2.25 / 6 = 0.375; at -0.75 dB, 0.5625 / 6 = 0.09375. Below the knee nothing is taken and
    // above it the full overshoot, so the curve meets both ends.
    const Case cases[] = { { -3.0, 0.0 }, { -1.5, 0.0 }, { -0.75, 0.09375 }, { 0.0, 0.375 },
                           { 0.75, 0.84375 }, { 1.5, 1.5 }, { 4.0, 4.0 } };

    for (double ceiling : { -1.0, -6.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "ceiling " << ceiling << ", level " << c.levelDb);
            Limiter l;
            l.limiter.attackCoefficient = 0.0;
            const double x = fromDb (ceiling + c.levelDb);
            // Opposite signs on the two channels check that detection works on magnitude and that
            // each sample keeps its sign after scaling.
            const double gain = l.run (x, -x, ceiling);

            EXPECT_NEAR (l.limiter.envelopeDb[0], c.overshootDb, 1e-9);
            EXPECT_NEAR (l.limiter.envelopeDb[1], c.overshootDb, 1e-9);
            if (c.overshootDb == 0.0)
            {
                EXPECT_EQ (gain, 1.0);
                EXPECT_EQ (l.frame[0], x);
            }
            else
            {
                EXPECT_NEAR (gain, fromDb (-c.overshootDb), 1e-12);
                // Exact equality: the output is the input times the same gain value the call
                // returns.
                EXPECT_EQ (l.frame[0], x * gain);
                EXPECT_EQ (l.frame[1], -x * gain);
            }
        }
    }
}

TEST (MusicalLimiter, SingleOvershootAttacksThenReleasesToExactlyZero)
{
    Limiter l (48000.0);
    const double overshoot = 3.0;
    // fromDb(2) is 3 dB over the default -1 dB ceiling; the right channel is silent but with full
    // link takes the same 3 dB target.
    const double gain = l.run (fromDb (-1.0 + overshoot), 0.0);

    const double attack = l.limiter.attackCoefficient;
    // From a zero envelope one attack step reaches (1 − coefficient) of the target.
    EXPECT_NEAR (l.limiter.envelopeDb[0], (1.0 - attack) * overshoot, 1e-12);
    EXPECT_NEAR (gain, fromDb (-l.limiter.envelopeDb[0]), 1e-15);

    // The first release runs at about half the setting: little has been sustained yet.
    const double before = l.limiter.envelopeDb[0];
    l.run (0.0, 0.0);
    EXPECT_EQ (l.limiter.effectiveReleaseMs, MusicalLimiter::adaptiveReleaseMilliseconds (150.0, l.limiter.sustainDb[0]));
    EXPECT_NEAR (l.limiter.effectiveReleaseMs, 75.0, 0.05);
    // With a target of 0 the release step is a pure multiply by exp(-1 / (rate × ms / 1000)),
    // using the adaptive time just computed.
    EXPECT_DOUBLE_EQ (l.limiter.envelopeDb[0], before * std::exp (-1.0 / (48000.0 * l.limiter.effectiveReleaseMs * 0.001)));

    // Three seconds is many release time constants, enough for the envelope to fall under the
    // 1e-12 floor where it is snapped to exactly 0.
    l.runSilence (3 * 48000);
    EXPECT_EQ (l.limiter.envelopeDb, (std::array<double, 2> {}));
    EXPECT_EQ (l.run (0.5, -0.5), 1.0);
    EXPECT_EQ (l.frame, (std::array<double, 2> { 0.5, -0.5 }));
}

TEST (MusicalLimiter, FixedReleaseUsesTheSetting)
{
    Limiter l (48000.0);
    // With automatic release off, effectiveReleaseMs takes the setting at once rather than waiting
    // for a release step.
    l.limiter.setRelease (200.0, false);
    EXPECT_EQ (l.limiter.effectiveReleaseMs, 200.0);

    l.run (fromDb (5.0), 0.0);
    const double before = l.limiter.envelopeDb[0];
    l.run (0.0, 0.0);
    // Exact equality holds because the fixed path multiplies by the stored releaseCoefficient and
    // the zero target adds nothing.
    EXPECT_EQ (l.limiter.envelopeDb[0], before * l.limiter.releaseCoefficient);
    EXPECT_DOUBLE_EQ (l.limiter.releaseCoefficient, std::exp (-1.0 / (0.2 * 48000.0)));
    EXPECT_EQ (l.limiter.effectiveReleaseMs, 200.0);
}

TEST (MusicalLimiter, SustainedReductionLengthensTheRelease)
{
    Limiter l (48000.0);
    // One second 9 dB over the ceiling: the 500 ms average passes 6 dB.
    for (int i = 0; i < 48000; ++i)
        l.run (fromDb (8.0), 0.0);
    // With a 0.5 s average, one second at a 9 dB target reaches about 9 × (1 − e^-2) ≈ 7.8 dB.
    EXPECT_GT (l.limiter.sustainDb[0], 6.0);

    l.run (0.0, 0.0);
    // Above 6 dB the factor is clamped at 4, so 150 ms becomes 600.
    EXPECT_EQ (l.limiter.effectiveReleaseMs, 600.0);

    // Changing the setting keeps the adaptive value until the next release.
    l.limiter.setRelease (300.0, true);
    EXPECT_EQ (l.limiter.effectiveReleaseMs, 600.0);
    l.run (0.0, 0.0);
    // The next release uses the new 300 ms setting with the same clamped factor: 4 × 300 = 1200.
    EXPECT_EQ (l.limiter.effectiveReleaseMs, 1200.0);

    // reset clears envelope and sustain and sets the effective release back to the setting without
    // changing the setting.
    l.limiter.reset();
    EXPECT_EQ (l.limiter.effectiveReleaseMs, 300.0);
    EXPECT_EQ (l.limiter.envelopeDb, (std::array<double, 2> {}));
    EXPECT_EQ (l.limiter.sustainDb, (std::array<double, 2> {}));
}

TEST (MusicalLimiter, LinkBlendsTheChannelTargets)
{
    const double loud = fromDb (5.0); // 6 dB over a -1 dB ceiling
    // 0.1 is -20 dB, far under the knee, so its own overshoot is 0 and any reduction comes through
    // the link.
    const double quiet = 0.1;

    struct Case
    {
        double link, quietTarget;
    };
    // Expected quiet target is (1 − link) × its own 0 dB plus link × the loud channel's 6 dB, so a
    // link of 0.5 gives 3 dB.
    for (const auto& c : { Case { 1.0, 6.0 }, Case { 0.5, 3.0 }, Case { 0.0, 0.0 } })
    {
        SCOPED_TRACE (c.link);
        Limiter l;
        l.limiter.link = c.link;
        l.limiter.attackCoefficient = 0.0;

        // Attack is instant and the targets constant, so every frame must show the same envelopes,
        // not just the last.
        for (int i = 0; i < 100; ++i)
        {
            l.run (quiet, loud);
            EXPECT_NEAR (l.limiter.envelopeDb[1], 6.0, 1e-9);
            EXPECT_NEAR (l.limiter.envelopeDb[0], c.quietTarget, 1e-9);
        }
        if (c.link == 0.0)
            EXPECT_EQ (l.frame[0], quiet);
        else
            EXPECT_NEAR (l.frame[0], quiet * fromDb (-c.quietTarget), 1e-12);
    }
}

TEST (MusicalLimiter, MonoReadsAndWritesOneSample)
{
    // With one channel processFrame reads only frame[0] and leaves frame[1] alone, even when it
    // holds a value far over the ceiling.
    Limiter l (48000.0, 1);
    l.limiter.attackCoefficient = 0.0;
    std::array<double, 2> frame { 0.1, 4.0 };
    EXPECT_EQ (l.limiter.processFrame (frame.data(), -1.0), 1.0);
    EXPECT_EQ (frame[1], 4.0);

    frame[0] = 4.0;
    EXPECT_LT (l.limiter.processFrame (frame.data(), -1.0), 1.0);
    // The second envelope slot stays 0, so no state builds up for an absent channel.
    EXPECT_EQ (l.limiter.envelopeDb[1], 0.0);
}

namespace
{

// The limiter as first written: one frame at a time, with the C library's
// logarithm and exponentials, on the coefficients of a prepared limiter. The
// block loops must follow it to within 1e-12.
struct ReferenceLimiter
{
    // Keeps a reference, not a copy, so link changes made on the limiter between blocks reach the
    // model too; the limiter must outlive it.
    explicit ReferenceLimiter (const MusicalLimiter& prepared) : m (prepared) {}

    double processFrame (double* frame, double ceilingDb)
    {
        // Linear threshold 1.5 dB under the ceiling: magnitudes at or below it take no reduction,
        // so the logarithm is skipped for them.
        const double kneeStart = std::pow (10.0, (ceilingDb - 1.5) / 20.0);
        std::array<double, 2> overshootDb {};
        double largest = 0.0;
        for (int i = 0; i < m.channels; ++i)
        {
            const double magnitude = std::abs (frame[i]);
            if (magnitude <= kneeStart)
                continue;
            // The 1e-30 floor keeps log10 away from zero.
            const double over = 20.0 * std::log10 (std::max (magnitude, 1e-30)) - ceilingDb;
            double d = 0.0;
            if (over >= 1.5)
                d = over;
            else if (over > -1.5)
                d = (over + 1.5) * (over + 1.5) / 6.0;
            overshootDb[i] = d;
            largest = std::max (largest, d);
        }

        double minimumGain = 1.0;
        for (int i = 0; i < m.channels; ++i)
        {
            // Blend of the channel's own overshoot and the largest over all channels, found before
            // either envelope moves.
            const double target = (1.0 - m.link) * overshootDb[i] + m.link * largest;
            // The sustain average runs on every frame, attack or release, and feeds the adaptive
            // release below.
            sustainDb[i] = m.sustainCoefficient * sustainDb[i] + (1.0 - m.sustainCoefficient) * target;
            double& envelope = envelopeDb[i];
            // Attack only when the target rises above the envelope; an envelope at 0 with a target
            // of 0 skips both branches and stays exactly 0.
            if (target > envelope)
            {
                envelope = envelope * m.attackCoefficient + target * (1.0 - m.attackCoefficient);
            }
            else if (envelope > 0.0)
            {
                double coefficient = m.releaseCoefficient;
                if (m.autoRelease)
                {
                    effectiveReleaseMs = MusicalLimiter::adaptiveReleaseMilliseconds (m.releaseMs, sustainDb[i]);
                    // Recomputed per channel per frame, so effectiveReleaseMs ends as the last
                    // released channel's value.
                    coefficient = std::exp (-1.0 / (m.sampleRate * effectiveReleaseMs * 0.001));
                }
                envelope = envelope * coefficient + target * (1.0 - coefficient);
                if (envelope < 1e-12)
                    envelope = 0.0;
            }
            if (envelope > 0.0)
            {
                // Only a positive envelope touches the sample, so unreduced channels pass
                // bit-exact and leave minimumGain at 1.
                const double g = std::pow (10.0, -envelope / 20.0);
                frame[i] *= g;
                minimumGain = std::min (g, minimumGain);
            }
        }
        return minimumGain;
    }

    const MusicalLimiter& m;
    std::array<double, 2> envelopeDb {};
    std::array<double, 2> sustainDb {};
    // Starts at the 150 ms default and changes only on automatic release steps, which is why the
    // test compares it only then.
    double effectiveReleaseMs = 150.0;
};

// Oversampling factor: each host frame holds four top-rate samples per channel.
constexpr int kFactor = 4;

// Top-rate material, per channel: a kick every 250 ms, a bass line and noise
// (music-like), or plain noise, both well over the ceiling much of the time.
std::array<std::vector<double>, 2> material (bool musicLike, int frames)
{
    // Fixed seed so every kernel and case sees the same input; one generator runs through channel
    // 0 then channel 1, so their noise differs.
    std::mt19937 rng (5);
    std::normal_distribution<double> gaussian (0.0, musicLike ? 0.4 : 1.2);
    const double rate = 48000.0 * kFactor;
    std::array<std::vector<double>, 2> channels;
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            // Time within the current 250 ms beat; the kick is a 55 Hz sine decaying with a 100 ms
            // time constant from each beat start.
            const double beat = std::fmod (t, 0.25);
            const double kick = 1.6 * std::sin (2.0 * std::numbers::pi * 55.0 * beat) * std::exp (-beat / 0.1);
            // Channel 1's bass sits 20 Hz higher, so the two channels carry different signals.
            const double bass = 0.5 * std::sin (2.0 * std::numbers::pi * (82.4 + 20.0 * c) * t);
            // Quiet stretches let the envelopes release to 0 now and then.
            const double gate = std::fmod (t, 0.4) < 0.3 ? 1.0 : 0.05;
            // Plain noise uses a wider spread, 1.2 against 0.4, to go well over the ceiling
            // without the kick and bass.
            channels[c].push_back (musicLike ? gate * (kick + bass + gaussian (rng)) : gaussian (rng));
        }
    }
    return channels;
}

} // namespace

// Block processing in any chunking, in every build, against the frame-by-frame
// reference: link full, partial and off (also changed on the way), automatic
// and fixed release, stereo and mono, a steady and a moving ceiling.
TEST (MusicalLimiter, BlocksFollowTheReferenceInEveryBuild)
{
    struct Case
    {
        double link;
        bool autoRelease;
        int channels;
        bool musicLike;
        double linkLater; // link from the middle on
    };
    // The mono case still gets two input channels; channel 1 is left as the reference leaves it,
    // so output and expected must both keep it unchanged.
    const Case cases[] = { { 1.0, true, 2, true, 1.0 },  { 1.0, true, 2, false, 1.0 }, { 0.35, true, 2, true, 0.35 },
                           { 0.0, false, 2, true, 0.0 }, { 1.0, false, 1, true, 1.0 }, { 0.5, true, 2, true, 1.0 } };
    const int hostFrames = 12000;
    // Cycled chunk sizes, including single frames and odd counts, put block boundaries at many
    // offsets.
    const std::vector<int> chunks { 256, 1, 37, 256, 100, 7 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "link " << c.link << " then " << c.linkLater << ", auto " << c.autoRelease << ", channels " << c.channels
                                         << (c.musicLike ? ", music" : ", noise"));
        const auto input = material (c.musicLike, hostFrames * kFactor);

        // The ceiling: -1 dB, then a smoothed drop to -6 dB, then back.
        std::vector<double> ceilingDb (hostFrames, -1.0);
        // One-pole glide toward -6 dB from frame 4000 and back toward -1 dB from 8000, each step
        // closing 0.2 % of the gap, a time constant of about 500 frames.
        for (int i = 4000; i < hostFrames; ++i)
            ceilingDb[i] = (i < 8000 ? -6.0 : -1.0) + (ceilingDb[i - 1] - (i < 8000 ? -6.0 : -1.0)) * 0.998;

        std::vector<std::array<std::vector<double>, 2>> outputs;
        for (const auto kernel : availableVectorKernels())
        {
            SCOPED_TRACE (static_cast<int> (kernel));
            MusicalLimiter limiter;
            limiter.prepare (kFactor * 48000.0, c.channels);
            limiter.kernel = kernel;
            limiter.setTransient (30.0);
            limiter.setRelease (120.0, c.autoRelease);
            limiter.link = c.link;
            // Built after the parameters are set; it reads coefficients and link through the
            // reference at each call.
            ReferenceLimiter reference (limiter);

            auto output = input;
            auto expected = input;
            std::vector<double> gains (hostFrames);
            for (int start = 0, k = 0; start < hostFrames; ++k)
            {
                const int count = std::min (chunks[k % chunks.size()], hostFrames - start);
                // From the half-way frame on, the new link reaches both limiter and reference
                // because the reference reads it live.
                if (start >= hostFrames / 2)
                    limiter.link = c.linkLater;
                double* data[2] { output[0].data() + start * kFactor, output[1].data() + start * kFactor };
                // One call covers count host frames: count × kFactor samples per channel from each
                // pointer, one ceiling per host frame and one gain written per host frame.
                limiter.processBlock (data, count, kFactor, ceilingDb.data() + start, gains.data() + start);

                for (int i = start; i < start + count; ++i)
                {
                    double smallest = 1.0;
                    for (int s = i * kFactor; s < (i + 1) * kFactor; ++s)
                    {
                        std::array<double, 2> frame { expected[0][s], expected[1][s] };
                        // The block's gain for a host frame must equal the smallest per-sample
                        // gain the reference reports within it; all four samples use that host
                        // frame's ceiling.
                        smallest = std::min (reference.processFrame (frame.data(), ceilingDb[i]), smallest);
                        expected[0][s] = frame[0];
                        expected[1][s] = frame[1];
                    }
                    ASSERT_TRUE (closeTo (gains[i], smallest)) << "host frame " << i << ": " << gains[i] << " vs " << smallest;
                }
                start += count;
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                for (std::size_t s = 0; s < expected[ch].size(); ++s)
                    ASSERT_TRUE (closeTo (output[ch][s], expected[ch][s])) << "channel " << ch << ", sample " << s;
                // Envelope and sustain must match too, so a following block would start alike.
                EXPECT_TRUE (closeTo (limiter.envelopeDb[ch], reference.envelopeDb[ch]));
                EXPECT_TRUE (closeTo (limiter.sustainDb[ch], reference.sustainDb[ch]));
            }
            if (c.autoRelease)
            {
                EXPECT_TRUE (closeTo (limiter.effectiveReleaseMs, reference.effectiveReleaseMs));
            }
            // Gains stay positive but fall under 0.5, more than 6 dB of reduction, so the
            // comparison covers heavy limiting and not only the knee.
            EXPECT_GT (*std::min_element (gains.begin(), gains.end()), 0.0);
            EXPECT_LT (*std::min_element (gains.begin(), gains.end()), 0.5) << "the material is limited hard";

            outputs.push_back (output);
            // Each kernel's output is compared with the first kernel's for exact equality, not
            // within tolerance.
            EXPECT_EQ (output, outputs.front()) << "every build gives the same bits";
        }
    }
}

