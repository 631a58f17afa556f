/*
 * Checks a fixed FIR filter that runs either as its tap table or as a pure delay of kDelay frames,
 * depending on the public active flag. Each test prepares a filter through makeFilter and feeds it
 * single frames through run or processFrame, or runs through processBlock. Outputs are compared
 * with the shared table from taps() or with delayed input. Tests also read the ring state
 * (channels, history, writeIndex) directly, so they depend on prepare sizing both histories to
 * twice kTaps and on reset returning writeIndex to 0. The block test requires every available
 * vector kernel to match frame-by-frame processing bit for bit.
 */
#include "BandLimitFilter.h"
#include "VectorKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kTaps = ozl::BandLimitFilter::kTaps;
constexpr int kDelay = ozl::BandLimitFilter::kDelay;

// prepare is called before active is set, so the flag chosen here is the one in force from the
// first frame.
ozl::BandLimitFilter makeFilter (int channels, bool active)
{
    ozl::BandLimitFilter filter;
    filter.prepare (channels);
    filter.active = active;
    return filter;
}

// Left channel of each frame of `input`; the right channel is fed `right`.
std::vector<double> run (ozl::BandLimitFilter& filter, const std::vector<double>& input, double right = 0.0)
{
    std::vector<double> output;
    for (double x : input)
    {
        // The frame is rebuilt every step, so the right channel is always the constant `right` and
        // never the filter's previous right output.
        std::array<double, 2> frame { x, right };
        filter.processFrame (frame.data());
        output.push_back (frame[0]);
    }
    return output;
}

std::vector<double> impulse (int length)
{
    // A unit sample at frame 0 followed by length - 1 zeros; length must be at least 1 or x[0] is
    // out of range.
    std::vector<double> x (static_cast<size_t> (length), 0.0);
    x[0] = 1.0;
    return x;
}

// Evaluates the sum of h[k] times e^(-j omega k) over the tap table and returns its magnitude in
// dB. omega is in radians per sample, so pi is the Nyquist frequency.
double responseDb (double omega)
{
    const auto& h = ozl::BandLimitFilter::taps();
    std::complex<double> sum;
    for (int k = 0; k < kTaps; ++k)
        sum += h[static_cast<size_t> (k)] * std::polar (1.0, -omega * k);
    return 20.0 * std::log10 (std::abs (sum));
}

TEST (BandLimitFilter, TableIsSymmetricWithUnitDcGain)
{
    const auto& h = ozl::BandLimitFilter::taps();

    // The DC gain is the sum of the taps; a sum of 1 is what lets constant input settle to itself
    // in ConstantInputSettles.
    EXPECT_NEAR (std::accumulate (h.begin(), h.end(), 0.0), 1.0, 1e-14);
    // Exact equality rather than a tolerance, so the table must be built so that mirrored taps
    // come out bit-identical.
    for (size_t k = 0; k < kTaps; ++k)
        EXPECT_EQ (h[k], h[kTaps - 1 - k]) << "tap " << k;

    EXPECT_EQ (std::max_element (h.begin(), h.end()) - h.begin(), kDelay);
    EXPECT_NEAR (h[kDelay], 0.95351, 1e-5);
    EXPECT_EQ (&h, &ozl::BandLimitFilter::taps()) << "one table for the whole process";
}

TEST (BandLimitFilter, FrequencyResponse)
{
    constexpr double pi = std::numbers::pi;
    // The passband must stay within 0.03 dB of unity from 0 up to about 0.92 pi, in steps of 0.01
    // pi.
    for (double f = 0.0; f <= 0.92; f += 0.01)
        EXPECT_LT (std::abs (responseDb (f * pi)), 0.03) << "passband at " << f << " pi";

    // The response must pass -6 dB at this frequency and fall to about -88 dB at Nyquist.
    EXPECT_NEAR (responseDb (2.9955548998514923), -6.0, 0.1);
    EXPECT_NEAR (responseDb (pi), -88.0, 1.0);
}

TEST (BandLimitFilter, ImpulseComesOutAsTheTableOrDelayed)
{
    // With active set, an impulse reproduces the taps frame by frame and then zeros. With it
    // cleared, the same impulse comes out as a single 1 at frame kDelay, which is the index of the
    // largest tap.
    auto filter = makeFilter (2, true);
    const auto filtered = run (filter, impulse (kTaps + 10));
    const auto& h = ozl::BandLimitFilter::taps();
    for (size_t i = 0; i < filtered.size(); ++i)
        EXPECT_EQ (filtered[i], i < kTaps ? h[i] : 0.0) << "frame " << i;

    auto delay = makeFilter (2, false);
    const auto delayed = run (delay, impulse (kTaps + 10));
    for (size_t i = 0; i < delayed.size(); ++i)
        EXPECT_EQ (delayed[i], i == kDelay ? 1.0 : 0.0) << "frame " << i;
}

TEST (BandLimitFilter, ConstantInputSettles)
{
    const std::vector<double> ones (3 * kTaps, 1.0);

    auto filter = makeFilter (1, true);
    const auto filtered = run (filter, ones);
    // From frame kTaps - 1 onward every tap sees a 1, so the output equals the tap sum and must be
    // 1 within 1e-14.
    for (size_t i = kTaps - 1; i < filtered.size(); ++i)
        EXPECT_NEAR (filtered[i], 1.0, 1e-14) << "frame " << i;

    auto delay = makeFilter (1, false);
    const auto delayed = run (delay, ones);
    for (size_t i = 0; i < delayed.size(); ++i)
        EXPECT_EQ (delayed[i], i < kDelay ? 0.0 : 1.0) << "frame " << i;
}

TEST (BandLimitFilter, ChannelCountIsClamped)
{
    struct Case
    {
        int requested;
        int expected;
    };
    // Requests below 1 become 1 and requests above 2 become 2. Both history rings are sized 2 *
    // kTaps whatever the channel count.
    for (const auto& c : { Case { -4, 1 }, Case { 0, 1 }, Case { 1, 1 }, Case { 2, 2 }, Case { 3, 2 } })
    {
        auto filter = makeFilter (c.requested, true);
        EXPECT_EQ (filter.channels, c.expected) << "requested " << c.requested;
        EXPECT_EQ (filter.history[0].size(), 2u * kTaps);
        EXPECT_EQ (filter.history[1].size(), 2u * kTaps);
    }

    auto mono = makeFilter (1, true);
    // Five frames, not just one, so a mono filter is shown to leave frame[1] alone as its state
    // fills.
    for (int i = 0; i < 5; ++i)
    {
        std::array<double, 2> frame { 0.5, 0.75 };
        mono.processFrame (frame.data());
        EXPECT_EQ (frame[1], 0.75) << "the second channel of a mono filter is not touched";
    }
}

TEST (BandLimitFilter, ChannelsAreIndependent)
{
    auto filter = makeFilter (2, true);
    const auto& h = ozl::BandLimitFilter::taps();
    for (int i = 0; i < 5; ++i)
    {
        // Only the right channel gets an impulse of -2. The left must stay exactly 0 while the
        // right traces -2 times each tap, so no state crosses between channels.
        std::array<double, 2> frame { 0.0, i == 0 ? -2.0 : 0.0 };
        filter.processFrame (frame.data());
        EXPECT_EQ (frame[0], 0.0);
        EXPECT_EQ (frame[1], -2.0 * h[static_cast<size_t> (i)]);
    }
}

TEST (BandLimitFilter, ResetStartsFromSilence)
{
    for (const bool active : { true, false })
    {
        auto filter = makeFilter (2, active);
        // Fifty frames of 0.8 fill the history. After reset, an impulse must give exactly what a
        // freshly prepared filter gives, in both modes.
        run (filter, std::vector<double> (50, 0.8));
        filter.reset();
        EXPECT_EQ (filter.writeIndex, 0);

        const auto afterReset = run (filter, impulse (kTaps));
        auto fresh = makeFilter (2, active);
        EXPECT_EQ (afterReset, run (fresh, impulse (kTaps))) << "active " << active;
    }
}

TEST (BandLimitFilter, UnpreparedFilterChangesNothing)
{
    // With no prepare call, processFrame must pass the frame through unchanged. After kTaps + 3
    // frames writeIndex is 3, so the index still advances and wraps at kTaps.
    ozl::BandLimitFilter filter;
    std::array<double, 2> frame { 0.25, -0.5 };
    for (int i = 0; i < kTaps + 3; ++i)
        filter.processFrame (frame.data());

    EXPECT_EQ (frame[0], 0.25);
    EXPECT_EQ (frame[1], -0.5);
    EXPECT_EQ (filter.writeIndex, 3);
}


// Runs of every length, longer than one pass, empty, and with single frames
// in between, give what frame-by-frame filtering gives, bit for bit, in every
// kernel and both forms; the ring is left as the frames would leave it.
TEST (BandLimitFilter, BlocksMatchFrameByFrame)
{
    // A fixed seed makes the 1200 random frames the same on every run.
    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    std::array<std::vector<double>, 2> input;
    for (auto& channel : input)
        for (int i = 0; i < 1200; ++i)
            channel.push_back (unit (random));

    // Apart from kTaps, the runs add up to 1063. With kTaps and the four single frames after runs
    // 1, 4, 7 and 10 they must reach exactly 1200, which the assertion on start checks.
    const std::vector<int> runs { 1, 7, 300, 0, kTaps, 64, 5, 1, 256, 9, 31, 389 };

    for (const auto kernel : availableVectorKernels())
        for (const bool active : { true, false })
            for (const int channels : { 1, 2 })
            {
                auto reference = makeFilter (channels, active);
                auto filter = makeFilter (channels, active);
                filter.kernel = kernel;

                auto expected = input;
                for (size_t i = 0; i < input[0].size(); ++i)
                {
                    std::array<double, 2> frame { expected[0][i], expected[1][i] };
                    reference.processFrame (frame.data());
                    expected[0][i] = frame[0];
                    expected[1][i] = frame[1];
                }

                auto actual = input;
                size_t start = 0;
                for (size_t r = 0; r < runs.size(); ++r)
                {
                    // A mono filter gets no second channel at all.
                    double* const data[2] { actual[0].data() + start, channels == 2 ? actual[1].data() + start : nullptr };
                    filter.processBlock (data, runs[r]);
                    start += static_cast<size_t> (runs[r]);
                    // A single processFrame after runs 1, 4, 7 and 10 forces the block and frame
                    // paths to share one ring position. The right value is written back for mono
                    // as well, where processFrame leaves it as it was.
                    if (r % 3 == 1)
                    {
                        std::array<double, 2> frame { actual[0][start], actual[1][start] };
                        filter.processFrame (frame.data());
                        actual[0][start] = frame[0];
                        actual[1][start] = frame[1];
                        ++start;
                    }
                }
                ASSERT_EQ (start, input[0].size());

                const auto name = "kernel " + std::to_string (static_cast<int> (kernel)) + ", active " + std::to_string (active) + ", channels " + std::to_string (channels);
                // The ring itself must match, not only the output, so that any later call would
                // continue identically.
                EXPECT_EQ (filter.writeIndex, reference.writeIndex) << name;
                EXPECT_EQ (filter.history, reference.history) << name;
                for (int c = 0; c < 2; ++c)
                    for (size_t i = 0; i < input[0].size(); ++i)
                        ASSERT_EQ (actual[static_cast<size_t> (c)][i], expected[static_cast<size_t> (c)][i]) << name << ", channel " << c << ", frame " << i;
            }
}

} // namespace
