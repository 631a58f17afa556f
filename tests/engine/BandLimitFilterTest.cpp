#include "BandLimitFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <vector>

namespace
{

constexpr int kTaps = ozl::BandLimitFilter::kTaps;
constexpr int kDelay = ozl::BandLimitFilter::kDelay;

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
        std::array<double, 2> frame { x, right };
        filter.processFrame (frame.data());
        output.push_back (frame[0]);
    }
    return output;
}

std::vector<double> impulse (int length)
{
    std::vector<double> x (static_cast<size_t> (length), 0.0);
    x[0] = 1.0;
    return x;
}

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

    EXPECT_NEAR (std::accumulate (h.begin(), h.end(), 0.0), 1.0, 1e-14);
    for (size_t k = 0; k < kTaps; ++k)
        EXPECT_EQ (h[k], h[kTaps - 1 - k]) << "tap " << k;

    EXPECT_EQ (std::max_element (h.begin(), h.end()) - h.begin(), kDelay);
    EXPECT_NEAR (h[kDelay], 0.95351, 1e-5);
    EXPECT_EQ (&h, &ozl::BandLimitFilter::taps()) << "one table for the whole process";
}

TEST (BandLimitFilter, FrequencyResponse)
{
    constexpr double pi = std::numbers::pi;
    for (double f = 0.0; f <= 0.92; f += 0.01)
        EXPECT_LT (std::abs (responseDb (f * pi)), 0.03) << "passband at " << f << " pi";

    EXPECT_NEAR (responseDb (2.9955548998514923), -6.0, 0.1);
    EXPECT_NEAR (responseDb (pi), -88.0, 1.0);
}

TEST (BandLimitFilter, ImpulseComesOutAsTheTableOrDelayed)
{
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
    for (const auto& c : { Case { -4, 1 }, Case { 0, 1 }, Case { 1, 1 }, Case { 2, 2 }, Case { 3, 2 } })
    {
        auto filter = makeFilter (c.requested, true);
        EXPECT_EQ (filter.channels, c.expected) << "requested " << c.requested;
        EXPECT_EQ (filter.history[0].size(), 2u * kTaps);
        EXPECT_EQ (filter.history[1].size(), 2u * kTaps);
    }

    auto mono = makeFilter (1, true);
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
    ozl::BandLimitFilter filter;
    std::array<double, 2> frame { 0.25, -0.5 };
    for (int i = 0; i < kTaps + 3; ++i)
        filter.processFrame (frame.data());

    EXPECT_EQ (frame[0], 0.25);
    EXPECT_EQ (frame[1], -0.5);
    EXPECT_EQ (filter.writeIndex, 3);
}

} // namespace
