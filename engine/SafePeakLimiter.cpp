/*
 * Applies a lookahead peak limiter to one or two channels. stepGains works out, from each newest
 * input frame, the gain that frame needs and runs it through the per-channel gain computers. The
 * result multiplies that channel's input, read back through a delay of the lookahead length. The
 * ceiling goes through a matching delay so that it stays aligned with the output. prepare must run
 * before the setters and processing, because it sizes every delay for the largest lookahead, and
 * changing the lookahead resets all of this state.
 */
#include "SafePeakLimiter.h"
#include "OnePole.h"

#include <algorithm>
#include <cmath>

namespace ozl
{

void SafePeakLimiter::prepare (double newSampleRate, std::int32_t numChannels, std::int32_t maxLookahead)
{
    sampleRate = newSampleRate;
    // Only two channel states exist, so any other count is clamped into 1..2.
    channels = std::clamp (numChannels, 1, 2);
    maxLookaheadSamples = std::max (maxLookahead, 0);

    // One slot more than the largest delay, so setLookaheadSamples can later choose any delay from
    // 0 to maxLookaheadSamples without reallocating.
    const auto length = static_cast<std::size_t> (maxLookaheadSamples) + 1;
    for (auto& channel : channelStates)
    {
        channel.computer.prepare (maxLookaheadSamples);
        channel.inputDelay.prepare (length, maxLookaheadSamples);
    }
    ceilingDelay.prepare (length, maxLookaheadSamples);
    lookaheadSamples.store (maxLookaheadSamples, std::memory_order_relaxed);

    reset();
}

void SafePeakLimiter::setLookaheadSamples (std::int32_t n)
{
    const auto lookahead = n < 0 ? 0 : std::min (n, maxLookaheadSamples);
    lookaheadSamples.store (lookahead, std::memory_order_relaxed);

    for (auto& channel : channelStates)
    {
        channel.computer.setLookahead (lookahead);
        channel.inputDelay.delay = lookahead;
    }
    ceilingDelay.delay = lookahead;

    // Clearing the delays here means that, after a change, output restarts from silence for the
    // new lookahead.
    reset();
}

void SafePeakLimiter::setReleaseMilliseconds (double ms)
{
    // This reads sampleRate, so it gives the right time only when called after prepare.
    releaseCoefficient = onePoleCoefficient (ms * 0.001, sampleRate);
}

void SafePeakLimiter::reset()
{
    for (auto& channel : channelStates)
    {
        channel.computer.reset();
        channel.inputDelay.reset (0.0);
    }
    // The input delays start from zeros and the ceiling delay starts from 1.0, so the first
    // lookahead frames come out silent, paired with a ceiling of 1.
    ceilingDelay.reset (1.0);
    computersInStep = true;
}

void SafePeakLimiter::stepGains (const double* input, double ceiling, double* gains) noexcept
{
    std::array<double, 2> required { 1.0, 1.0 };
    double rmin = 1.0;

    for (int c = 0; c < channels; ++c)
    {
        const double magnitude = std::abs (input[c]);
        // For example, ceiling 0.5 and sample 0.8 need 0.625. The 1e-30 floor only guards the
        // division when the magnitude is zero.
        required[static_cast<std::size_t> (c)] = ceiling >= magnitude ? 1.0 : ceiling / std::max (1e-30, magnitude);
        rmin = std::min (rmin, required[static_cast<std::size_t> (c)]);
    }

    // Only a partial link needs the logarithm.
    const bool partialLink = link > 0.0 && link < 1.0;
    // lmin is only needed in the log-domain blend below, which runs only for a partial link.
    const double lmin = partialLink ? std::log (std::max (1e-30, rmin)) : 0.0;
    const double release = releaseCoefficient;
    const auto recovery = [release] (double previous, double average) {
        return previous * release + (1.0 - release) * average;
    };

    // With a full link every channel's requirement is rmin, and computers in
    // the same state give the same gain: one is stepped for both.
    if (channels == 2 && link >= 1.0 && computersInStep)
    {
        // Channel 1's computer is left unstepped, which is why it has to be copied before the
        // first frame that takes the other path.
        gains[0] = gains[1] = channelStates[0].computer.step (rmin, recovery);
        return;
    }

    if (computersInStep)
    {
        // Same sizes on both sides: the copy reuses channel 1's storage.
        channelStates[1].computer = channelStates[0].computer;
        computersInStep = false;
    }

    for (int c = 0; c < channels; ++c)
    {
        const double r = required[static_cast<std::size_t> (c)];
        // With a partial link, g is r^(1 - link) x rmin^link, capped at r. For example, r = 0.8,
        // rmin = 0.4 and link 0.5 give about 0.566.
        double g = r;

        // Stereo link in the log domain: move each channel's reduction towards
        // the largest one by the fraction link.
        if (r > rmin && link > 0.0)
            g = link >= 1.0 ? rmin : std::min (std::exp ((1.0 - link) * std::log (r) + link * lmin), r);

        gains[c] = channelStates[static_cast<std::size_t> (c)].computer.step (g, recovery);
    }
}

void SafePeakLimiter::processFrame (const double* input, double ceiling, double* output, double& delayedCeiling, double* gains) noexcept
{
    // The gain stepped from the newest frame scales the sample that the delay returns from
    // lookahead frames earlier.
    stepGains (input, ceiling, gains);
    for (int c = 0; c < channels; ++c)
        output[c] = channelStates[static_cast<std::size_t> (c)].inputDelay.process (input[c]) * gains[c];
    delayedCeiling = ceilingDelay.process (ceiling);
}

void SafePeakLimiter::processBlock (const double* const* input, const double* ceilings, double* const* output, double* smallestGains, std::int32_t numFrames) noexcept
{
    // The gains need only the input, so the delays run over the whole run
    // afterwards.
    const auto channelCount = static_cast<std::size_t> (channels);
    for (std::int32_t start = 0; start < numFrames; start += kRunFrames)
    {
        // Runs are capped at kRunFrames because runGains and runCeilings hold only that many
        // frames.
        const auto n = static_cast<std::size_t> (std::min (kRunFrames, numFrames - start));
        for (std::size_t i = 0; i < n; ++i)
        {
            std::array<double, 2> frame {};
            std::array<double, 2> gains { 1.0, 1.0 };
            for (std::size_t c = 0; c < channelCount; ++c)
                frame[c] = input[c][static_cast<std::size_t> (start) + i];
            stepGains (frame.data(), ceilings[static_cast<std::size_t> (start) + i], gains.data());

            double smallest = 1.0;
            for (std::size_t c = 0; c < channelCount; ++c)
            {
                runGains[c][i] = gains[c];
                smallest = std::min (smallest, gains[c]);
            }
            smallestGains[static_cast<std::size_t> (start) + i] = smallest;
        }

        // Every gain of the run has already read its input, so the delay may write output even
        // when output is the input buffer.
        for (std::size_t c = 0; c < channelCount; ++c)
        {
            double* out = output[c] + start;
            channelStates[c].inputDelay.processBlock (input[c] + start, 1, out, 1, static_cast<int> (n));
            for (std::size_t i = 0; i < n; ++i)
                out[i] = out[i] * runGains[c][i];
        }
        // The ceilings are still passed through the delay so that it stays aligned with the frames
        // for later processFrame calls. Its output is overwritten by each run.
        ceilingDelay.processBlock (ceilings + start, 1, runCeilings.data(), 1, static_cast<int> (n));
    }
}

} // namespace ozl
