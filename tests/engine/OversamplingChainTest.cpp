/*
 * Checks the oversampling chain, a cascade of up to three halfband stages that raises the host
 * rate by 2, 4 or 8, holds the top-rate block in levels[stageCount], and brings it back down.
 * runChain drives upsample and downsample over cycled chunk sizes and records both the top level
 * and the output. These are compared with a direct-form convolution of the same cascade and with a
 * per-sample polyphase model built from PerSampleBranch. Further tests pin latency, filter
 * designs, unit gain at DC, reset, mono handling and the prepared block-size limit.
 */
#include "OversamplingChain.h"
#include "VectorKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{

using ozl::OversamplingChain;
using Signal = std::vector<double>;

// Block size passed to prepare, and the single default chunk for runChain.
constexpr int kBlock = 256;

struct RoundTrip
{
    std::vector<Signal> top;    // per channel, what the top level held after each upsample
    std::vector<Signal> output; // per channel, host rate
};

// Runs both channels of `input` through upsample and downsample in chunks
// of the given sizes (cycled), with nothing done at the top rate.
RoundTrip runChain (OversamplingChain& chain, const std::vector<Signal>& input, const std::vector<int>& chunks = { kBlock })
{
    // Both channels are taken to be as long as channel 0.
    const auto length = static_cast<int> (input[0].size());
    // The top record starts empty and grows per chunk; the output is preallocated at host length
    // so downsample can write into it in place.
    RoundTrip result { std::vector<Signal> (2), std::vector<Signal> (2, Signal (input[0].size(), 0.0)) };

    int position = 0;
    for (std::size_t n = 0; position < length; ++n)
    {
        // Chunk sizes cycle; the last one is cut to what remains.
        const int count = std::min (chunks[n % chunks.size()], length - position);
        const double* in[2] = { input[0].data() + position, input[1].data() + position };
        double* out[2] = { result.output[0].data() + position, result.output[1].data() + position };

        chain.upsample (in, count);
        for (int c = 0; c < 2; ++c)
        {
            // After upsample the top level holds count × factor samples per channel; they are
            // copied before downsample reads them back.
            const auto& level = chain.levels[chain.stageCount][c];
            result.top[c].insert (result.top[c].end(), level.begin(), level.begin() + count * chain.factor);
        }
        chain.downsample (out, count);
        position += count;
    }
    return result;
}

Signal noise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    // Seeded uniform noise in [-1, 1), so runs repeat exactly and each seed gives its own signal.
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    Signal s (static_cast<std::size_t> (length));
    for (auto& x : s)
        x = distribution (generator);
    return s;
}

// Direct form of one halfband stage, whole filter on the zero-stuffed signal.
Signal referenceUp (const std::vector<double>& taps, const Signal& x)
{
    // Zero-stuffing puts input sample j at output 2j; the factor 2 restores the level lost to the
    // inserted zeros. The convolution is causal from zero history.
    Signal y (2 * x.size(), 0.0);
    for (std::size_t n = 0; n < y.size(); ++n)
        for (std::size_t k = 0; k < taps.size() && k <= n; ++k)
            if ((n - k) % 2 == 0)
                y[n] += 2.0 * taps[k] * x[(n - k) / 2];
    return y;
}

Signal referenceDown (const std::vector<double>& taps, const Signal& u)
{
    // Full causal convolution evaluated only at even positions, halving the rate.
    Signal y (u.size() / 2, 0.0);
    for (std::size_t m = 0; m < y.size(); ++m)
        for (std::size_t k = 0; k < taps.size() && k <= 2 * m; ++k)
            y[m] += taps[k] * u[2 * m - k];
    return y;
}

// One sample at a time through a mirrored ring, each sum from the oldest
// input up: the order the blocked implementation must reproduce to the bit.
struct PerSampleBranch
{
    std::vector<double> coefficients;
    std::vector<double> history;
    std::vector<double> centre;
    std::size_t index = 0;

    PerSampleBranch (const std::vector<double>& taps, double gain, std::size_t centreDelay)
        : history (taps.size() + 1, 0.0), centre (centreDelay, 0.0)
    {
        // c is the centre index; taps at even indices lie an odd distance from it and are the only
        // non-zero ones besides the centre. For 151 taps that is 76 coefficients, stored from
        // index 150 down to 0.
        const std::size_t c = (taps.size() - 1) / 2;
        for (std::size_t k = 0; k <= c; ++k)
            coefficients.push_back (gain * taps[2 * (c - k)]);
        // A ring of twice the branch length keeps the window contiguous.
        history.assign (2 * coefficients.size(), 0.0);
    }

    double convolve (double x)
    {
        const std::size_t n = coefficients.size();
        // Each sample goes into both halves, so after the increment history[index .. index + n −
        // 1] runs from oldest to newest without wrapping.
        history[index] = history[index + n] = x;
        index = (index + 1) % n;
        double acc = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            acc += coefficients[k] * history[index + k];
        return acc;
    }

    double delay (double x)
    {
        // A queue for the centre-tap path: returns the sample pushed centreDelay calls earlier, or
        // 0 while it fills.
        centre.push_back (x);
        const double y = centre.front();
        centre.erase (centre.begin());
        return y;
    }
};

Signal perSampleRoundTrip (const Signal& input, int stageCount, int finalDelay)
{
    Signal top = input;
    for (int s = 0; s < stageCount; ++s)
    {
        const auto taps = OversamplingChain::designForStage (s).taps;
        // Gain 2 doubles the odd-distance taps for zero-stuffing and turns the 0.5 centre tap into
        // a plain delay; (taps − 3) / 4 is 37 for 151 taps, 7 for 31 and 6 for 27.
        PerSampleBranch up (taps, 2.0, (taps.size() - 3) / 4);
        Signal y;
        for (double x : top)
        {
            // Each input gives two outputs: the filtered branch first, then the delayed sample.
            y.push_back (up.convolve (x));
            y.push_back (up.delay (x));
        }
        top = y;
    }
    // The final delay sits at the top rate: zeros in front and the tail cut, so the length is
    // unchanged.
    top.insert (top.begin(), static_cast<std::size_t> (finalDelay), 0.0);
    top.resize (top.size() - static_cast<std::size_t> (finalDelay));

    for (int s = stageCount - 1; s >= 0; --s)
    {
        const auto taps = OversamplingChain::designForStage (s).taps;
        PerSampleBranch down (taps, 1.0, (taps.size() + 1) / 4);
        Signal y;
        for (std::size_t m = 0; m < top.size() / 2; ++m)
        {
            // Down the chain, even samples go through the odd-distance taps and odd samples
            // through the centre path scaled by the 0.5 centre tap, with a delay of (taps + 1) /
            // 4, one more than on the way up.
            const double acc = down.convolve (top[2 * m]);
            y.push_back (0.5 * down.delay (top[2 * m + 1]) + acc);
        }
        top = y;
    }
    return top;
}

double magnitudeDb (const std::vector<double>& taps, double frequency)
{
    std::complex<double> sum = 0.0;
    for (std::size_t k = 0; k < taps.size(); ++k)
        sum += taps[k] * std::polar (1.0, -2.0 * std::numbers::pi * frequency * static_cast<double> (k));
    return 20.0 * std::log10 (std::abs (sum));
}

} // namespace

TEST (OversamplingChain, LatencyAndShapeForEveryFactor)
{
    struct Case
    {
        int requested, factor, stageCount, latency, finalDelay;
    };
    // Only 2, 4 and 8 oversample; 0, 3, 16 and negative requests fall back to factor 1 with no
    // stages and no latency.
    const Case cases[] = {
        { 1, 1, 0, 0, 0 }, { 2, 2, 1, 75, 0 }, { 4, 4, 2, 83, 2 }, { 8, 8, 3, 86, 2 },
        { 0, 1, 0, 0, 0 }, { 3, 1, 0, 0, 0 }, { 16, 1, 0, 0, 0 }, { -2, 1, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        // The latencies add up from the designs: 151 taps delay 75 samples at 2× each way, 75 host
        // samples; 31 taps add 15 at 4× each way, 7.5, and a final delay of 2 at 4× adds 0.5,
        // giving 83; 27 taps add 13 at 8× each way, 3.25, and the final delay of 2 at 8× is 0.25,
        // so 75 + 7.5 + 3.25 + 0.25 = 86.
        EXPECT_EQ (OversamplingChain::latencyForFactor (c.requested), c.latency);

        OversamplingChain chain;
        chain.prepare (2, c.requested, kBlock);
        EXPECT_EQ (chain.factor, c.factor);
        EXPECT_EQ (chain.stageCount, c.stageCount);
        EXPECT_EQ (chain.latency, c.latency);
        EXPECT_EQ (chain.finalDelay[0].delay, c.finalDelay);
        EXPECT_EQ (chain.finalDelay[1].delay, c.finalDelay);
        // The top level is sized for a full block: kBlock × factor samples per channel.
        EXPECT_EQ (chain.levels[chain.stageCount][1].size(), static_cast<std::size_t> (kBlock * c.factor));
    }
}

TEST (OversamplingChain, HalfbandDesignsHaveTheirStructureAndResponse)
{
    struct Case
    {
        int length;
        double passbandEdge, stopbandEdge, minimumAttenuationDb;
    };
    // Edges as fractions of the stage's higher rate.
    const Case cases[] = { { 151, 0.2, 0.3, 113.0 }, { 31, 0.1, 0.4, 109.0 }, { 27, 0.1, 0.4, 105.0 } };

    for (int stage = 0; stage < 3; ++stage)
    {
        SCOPED_TRACE (stage);
        const auto& expected = cases[stage];
        const auto design = OversamplingChain::designForStage (stage);
        ASSERT_EQ (design.length, expected.length);
        ASSERT_EQ (design.taps.size(), static_cast<std::size_t> (expected.length));

        const int centre = (design.length - 1) / 2;
        double sum = 0.0;
        double oddSum = 0.0;
        for (int i = 0; i < design.length; ++i)
        {
            const double tap = design.taps[static_cast<std::size_t> (i)];
            sum += tap;
            const int distance = std::abs (i - centre);
            // Halfband structure: every tap at an even non-zero distance from the centre is
            // exactly 0 and the centre is exactly 0.5, so the odd-distance taps must sum to 0.5
            // for unit DC gain.
            if (distance % 2 == 1)
            {
                oddSum += tap;
            }
            else if (distance != 0)
            {
                EXPECT_EQ (tap, 0.0) << "tap " << i;
            }
            // Symmetric taps give linear phase, which the symmetric impulse response checked later
            // relies on.
            EXPECT_NEAR (tap, design.taps[static_cast<std::size_t> (design.length - 1 - i)], 1e-16) << "tap " << i;
        }
        EXPECT_EQ (design.taps[static_cast<std::size_t> (centre)], 0.5);
        EXPECT_NEAR (sum, 1.0, 1e-15);
        EXPECT_NEAR (oddSum, 0.5, 1e-15);

        double ripple = 0.0;
        double attenuation = 1e9;
        // 4001 points from 0 to Nyquist of the stage's higher rate.
        for (int i = 0; i <= 4000; ++i)
        {
            const double f = 0.5 * i / 4000.0;
            const double db = magnitudeDb (design.taps, f);
            if (f <= expected.passbandEdge)
                ripple = std::max (ripple, std::abs (db));
            if (f >= expected.stopbandEdge)
                attenuation = std::min (attenuation, -db);
        }
        EXPECT_LT (ripple, 0.0001);
        EXPECT_GT (attenuation, expected.minimumAttenuationDb);
        EXPECT_GT (attenuation, 105.0);
        // A halfband filter passes exactly half amplitude, about -6.02 dB, at a quarter of the
        // rate.
        EXPECT_NEAR (magnitudeDb (design.taps, 0.25), 20.0 * std::log10 (0.5), 1e-12);
    }

    // Stages outside 0 to 2 return no taps.
    EXPECT_TRUE (OversamplingChain::designForStage (3).taps.empty());
    EXPECT_TRUE (OversamplingChain::designForStage (-1).taps.empty());
}

TEST (OversamplingChain, ImpulseReturnsCentredOnTheLatency)
{
    for (int factor : { 2, 4, 8 })
    {
        SCOPED_TRACE (factor);
        OversamplingChain chain;
        chain.prepare (2, factor, kBlock);

        Signal impulse (512, 0.0);
        impulse[0] = 1.0;
        const auto result = runChain (chain, { impulse, impulse });
        const auto& out = result.output[0];
        const int latency = OversamplingChain::latencyForFactor (factor);

        const auto peak = std::max_element (out.begin(), out.end()) - out.begin();
        // The round trip's impulse response must peak at exactly the reported latency and be
        // symmetric around it to 1e-15, with the peak value fixed to 1e-5.
        EXPECT_EQ (peak, latency);
        EXPECT_NEAR (out[latency], 0.98455, 1e-5);
        for (int k = 1; k <= latency; ++k)
            EXPECT_NEAR (out[latency - k], out[latency + k], 1e-15) << "distance " << k;
        // Both channels got the same impulse and must come out identical.
        EXPECT_EQ (result.output[1], out);
    }
}

// The polyphase stages, the block-wise convolution and the final delay must
// agree with the plain zero-stuffed convolution of the cascade, whatever the
// chunking, on both the top level and the way back down.
TEST (OversamplingChain, MatchesDirectConvolutionInAnyChunking)
{
    const int length = 700;
    const std::vector<Signal> input { noise (length, 1), noise (length, 2) };

    for (int factor : { 2, 4, 8 })
    {
        SCOPED_TRACE (factor);
        OversamplingChain chain;
        chain.prepare (2, factor, kBlock);
        // Sizes such as 1, 3 and 37 put chunk boundaries at many offsets inside the filter
        // histories.
        const auto result = runChain (chain, input, { 256, 1, 37, 5, 200, 16, 3 });

        const int finalDelay = chain.finalDelay[0].delay;
        for (int c = 0; c < 2; ++c)
        {
            Signal top = input[c];
            for (int s = 0; s < chain.stageCount; ++s)
                top = referenceUp (OversamplingChain::designForStage (s).taps, top);
            // Same final-delay placement as the chain: at the top rate, between the up and down
            // cascades.
            top.insert (top.begin(), static_cast<std::size_t> (finalDelay), 0.0);
            top.resize (top.size() - static_cast<std::size_t> (finalDelay));

            Signal down = top;
            for (int s = chain.stageCount - 1; s >= 0; --s)
                down = referenceDown (OversamplingChain::designForStage (s).taps, down);

            // The 1e-13 tolerance allows for the direct form's different summation order; the
            // per-sample model below must match exactly.
            ASSERT_EQ (result.top[c].size(), top.size());
            for (std::size_t i = 0; i < top.size(); ++i)
                ASSERT_NEAR (result.top[c][i], top[i], 1e-13) << "channel " << c << " top sample " << i;
            for (std::size_t i = 0; i < down.size(); ++i)
                ASSERT_NEAR (result.output[c][i], down[i], 1e-13) << "channel " << c << " sample " << i;
        }

        // Chunking changes no bit, nor does summing several outputs side by
        // side, in any build of the convolution.
        for (const auto kernel : availableVectorKernels())
        {
            OversamplingChain whole;
            whole.prepare (2, factor, kBlock);
            whole.kernel = kernel;
            const auto wholeResult = runChain (whole, input);
            // Whole 256-frame blocks in each kernel must match the cycled chunking above bit for
            // bit.
            EXPECT_EQ (wholeResult.output, result.output) << "kernel " << static_cast<int> (kernel);
            EXPECT_EQ (wholeResult.top, result.top) << "kernel " << static_cast<int> (kernel);
        }
        // Bit-exact against the per-sample polyphase model on channel 1.
        EXPECT_EQ (result.output[1], perSampleRoundTrip (input[1], chain.stageCount, finalDelay));
    }
}

TEST (OversamplingChain, WithoutOversamplingPassesSamplesThroughExactly)
{
    const std::vector<Signal> input { noise (600, 3), noise (600, 4) };
    // 3 is not a supported factor, so it too falls back to a bit-exact pass-through, with the top
    // level equal to the input.
    for (int factor : { 1, 3 })
    {
        OversamplingChain chain;
        chain.prepare (2, factor, kBlock);
        const auto result = runChain (chain, input, { 256, 7 });
        EXPECT_EQ (result.output, input);
        EXPECT_EQ (result.top, input);
    }
}

TEST (OversamplingChain, ConstantComesBackAtUnitGain)
{
    for (int factor : { 2, 4, 8 })
    {
        SCOPED_TRACE (factor);
        OversamplingChain chain;
        chain.prepare (2, factor, kBlock);
        const Signal ones (1024, 1.0);
        const auto result = runChain (chain, { ones, ones });
        // Skips the first 400 samples, past the 86-sample largest latency and the filters'
        // start-up; after that DC must come back to 1 within 1e-14.
        for (std::size_t i = 400; i < ones.size(); ++i)
            ASSERT_NEAR (result.output[0][i], 1.0, 1e-14) << i;
    }
}

TEST (OversamplingChain, ResetMakesARerunIdentical)
{
    const std::vector<Signal> input { noise (800, 5), noise (800, 6) };
    OversamplingChain chain;
    chain.prepare (2, 8, kBlock);

    const auto first = runChain (chain, input, { 256, 13 });
    // reset clears the filter histories and delays so the second run starts from silence like the
    // first.
    chain.reset();
    const auto second = runChain (chain, input, { 256, 13 });
    EXPECT_EQ (first.output, second.output);
    EXPECT_EQ (first.top, second.top);

    // prepare again also starts from silence.
    chain.prepare (2, 8, kBlock);
    // Preparing again with the same settings reproduces the first run.
    EXPECT_EQ (runChain (chain, input, { 256, 13 }).output, first.output);
}

TEST (OversamplingChain, MonoTouchesOnlyTheFirstChannel)
{
    for (int requested : { 1, 0, -3 })
    {
        OversamplingChain chain;
        chain.prepare (requested, 4, kBlock);
        // Any request below 2 gives one channel, so only the first input and output are used.
        EXPECT_EQ (chain.channels, 1);

        const Signal in = noise (kBlock, 7);
        // A sentinel value shows that the second output buffer is never written.
        const Signal untouched (kBlock, 12345.0);
        Signal out0 (kBlock, 0.0);
        Signal out1 = untouched;
        const double* input[2] = { in.data(), untouched.data() };
        double* output[2] = { out0.data(), out1.data() };

        chain.upsample (input, kBlock);
        chain.downsample (output, kBlock);
        EXPECT_EQ (out1, untouched);
        EXPECT_NE (out0, Signal (kBlock, 0.0));
        // Channel 1 of the top level stays zero throughout.
        for (double x : chain.levels[chain.stageCount][1])
            ASSERT_EQ (x, 0.0);
    }

    OversamplingChain stereo;
    // A request for 3 channels gives 2.
    stereo.prepare (3, 2, kBlock);
    EXPECT_EQ (stereo.channels, 2);
}

TEST (OversamplingChain, NeverRunsPastItsPreparedBlockSize)
{
    OversamplingChain unprepared;
    Signal in (64, 1.0);
    Signal out (64, 0.0);
    const double* input[2] = { in.data(), in.data() };
    double* output[2] = { out.data(), out.data() };
    // An unprepared chain writes nothing, so the output keeps its zeros.
    unprepared.upsample (input, 64);
    unprepared.downsample (output, 64);
    EXPECT_EQ (out, Signal (64, 0.0));

    OversamplingChain chain;
    chain.prepare (2, 8, 16);
    // 64 frames into a chain prepared for 16: only 16 are processed, within the 16 × 8 =
    // 128-sample top level.
    chain.upsample (input, 64);
    chain.downsample (output, 64);
    EXPECT_EQ (chain.levels[3][0].size(), 128u);
    EXPECT_EQ (out[16], 0.0); // only the first 16 samples were written

    // An empty call changes nothing.
    const auto before = chain.stages[0].up[0].history;
    // Calls with zero frames must leave the filter history as it was.
    chain.upsample (input, 0);
    chain.downsample (output, 0);
    EXPECT_EQ (chain.stages[0].up[0].history, before);
}
