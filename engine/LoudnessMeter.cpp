/*
 * Measures K-weighted loudness for one or two channels: momentary, short-term, integrated and
 * loudness range. prepare derives the filter coefficients and the 100 ms sub-block length,
 * allocates both histograms and then calls reset; until prepare has run, processBlock does
 * nothing. processBlock filters each sample through the shelf and then the high-pass and adds its
 * squared output to the running sub-block energy. completeSubBlock stores each finished sub-block
 * in a 30-slot ring and forms the 4-block and 30-block means from it. Values above the absolute
 * gate go into the two histograms, from which updateIntegrated and updateLoudnessRange recompute
 * their results by walking the bins.
 */
#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace ozl
{

namespace
{
    constexpr double kAbsoluteGateLufs = -70.0;
    constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

    // Bilinear K-weighting stages, prewarped so that any rate reproduces the
    // BS.1770 filters (exactly its table at 48 kHz).
    LoudnessMeter::Biquad shelfFor (double fs) noexcept
    {
        // Coefficients come from the bilinear transform with k = tan of a fixed constant over fs,
        // normalised by a0 so that a0 itself is 1.
        const double k = std::tan (5284.078578647628 / fs);
        const double vh = 1.5848647011308556;
        const double vb = 1.2587209302325617;
        const double q = 0.7071752369554196;
        const double a0 = 1.0 + k / q + k * k;

        LoudnessMeter::Biquad shelf;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
        return shelf;
    }

    LoudnessMeter::Biquad highPassFor (double fs) noexcept
    {
        // The numerator stays at 1, -2, 1 and is not divided by a0; only the feedback terms are
        // normalised.
        const double k = std::tan (119.8061151453059 / fs);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;

        LoudnessMeter::Biquad highPass;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
        return highPass;
    }
} // namespace

// --- Histogram ---------------------------------------------------------------------------------

void LoudnessMeter::Histogram::prepare()
{
    // Allocates every bin, so clear and add can index up to kBins - 1 without growing the vectors.
    counts.assign (static_cast<std::size_t> (kBins), 0);
    energies.assign (static_cast<std::size_t> (kBins), 0.0);
    count = 0;
    total = 0.0;
    highestBin = 0;
}

void LoudnessMeter::Histogram::clear() noexcept
{
    // Nothing above the highest bin was ever written.
    const auto used = std::min (static_cast<std::size_t> (highestBin) + 1, counts.size());
    std::fill_n (counts.begin(), used, 0u);
    std::fill_n (energies.begin(), used, 0.0);
    count = 0;
    total = 0.0;
    highestBin = 0;
}

std::int32_t LoudnessMeter::Histogram::binFor (double lufs) noexcept
{
    // Limited before the conversion, so any loudness, even an infinite one,
    // has a bin.
    const double bin = std::floor ((lufs - kAbsoluteGateLufs) / 0.01);
    // A NaN or anything at or below -70 fails bin > 0 and lands in bin 0, and +infinity is capped
    // at 16999. For example, -23 LUFS gives about 4700.
    return bin > 0.0 ? static_cast<std::int32_t> (std::min (bin, static_cast<double> (kBins - 1))) : 0;
}

double LoudnessMeter::Histogram::centreOf (std::int32_t bin) noexcept
{
    return bin * 0.01 + kAbsoluteGateLufs + 0.005;
}

double LoudnessMeter::Histogram::meanLoudness() const noexcept
{
    // Dividing by count has no guard, so callers must check that count is nonzero first, as both
    // update methods do.
    return loudnessOf (total / static_cast<double> (count));
}

void LoudnessMeter::Histogram::add (double lufs, double meanSquare) noexcept
{
    const auto bin = binFor (lufs);
    counts[static_cast<std::size_t> (bin)] += 1;
    energies[static_cast<std::size_t> (bin)] += meanSquare;
    count += 1;
    total += meanSquare;
    highestBin = std::max (highestBin, bin);
}

// --- Meter -------------------------------------------------------------------------------------

void LoudnessMeter::prepare (double newSampleRate, std::int32_t numChannels)
{
    sampleRate = newSampleRate;
    // Zero, negative or 1 becomes mono; anything above 2 is measured on its first two channels
    // only.
    channels = numChannels < 2 ? 1 : 2;
    // At 48000 Hz this gives 4800 samples per sub-block, and at 44100 Hz it gives 4410. A rate
    // below 5 Hz rounds to 0 and disables processing.
    subBlockSamples = static_cast<std::int32_t> (std::lround (0.1 * sampleRate));

    for (auto& filter : channelFilters)
    {
        filter.shelf = shelfFor (sampleRate);
        filter.highPass = highPassFor (sampleRate);
    }

    blockHistogram.prepare();
    shortTermHistogram.prepare();
    reset();
}

void LoudnessMeter::reset() noexcept
{
    // Only filter state is cleared; coefficients from prepare are kept, so reset alone never
    // changes the rate.
    for (auto& filter : channelFilters)
        for (auto* biquad : { &filter.shelf, &filter.highPass })
            biquad->z1 = biquad->z2 = 0.0;

    subBlockEnergies.fill (0.0);
    blockHistogram.clear();
    shortTermHistogram.clear();
    samplesInSubBlock = 0;
    subBlockEnergy = 0.0;
    ringIndex = 0;
    subBlocksCompleted = 0;
    gatedBlockCount = 0;
    samplesIntegrated = 0;
    momentaryLufs = kNotANumber;
    shortTermLufs = kNotANumber;
    integratedLufs = kNotANumber;
    loudnessRangeLu = kNotANumber;
}

double LoudnessMeter::loudnessOf (double meanSquare) noexcept
{
    // The 1e-30 floor turns silence into about -300.7 rather than -infinity, which the absolute
    // gate then rejects.
    return 10.0 * std::log10 (std::max (meanSquare, 1e-30)) - 0.691;
}

void LoudnessMeter::processFrame (const double* frame) noexcept
{
    // Treats the frame as interleaved, with channel 1 next to channel 0; mono processing reads
    // only the first sample.
    const double* const channelData[2] { frame, frame + 1 };
    processBlock (channelData, 1);
}

void LoudnessMeter::processBlock (const double* const* channelData, std::int32_t numFrames) noexcept
{
    // Not prepared (or prepared for no rate): there are no blocks to fill.
    if (subBlockSamples <= 0)
        return;

    // Up to each sub-block's end, with the filters and the energy held in
    // locals: kept in members, every step of the recursions would pass
    // through memory.
    const auto filterRun = [this]<std::int32_t Channels> (const double* const* data, std::int32_t offset, std::int32_t count) {
        auto filters = channelFilters;
        double energy = subBlockEnergy;
        for (std::int32_t i = offset; i < offset + count; ++i)
        {
            double sum = 0.0;
            for (std::size_t c = 0; c < Channels; ++c)
            {
                // Channel energies are summed unweighted into one total.
                const double y = filters[c].highPass.process (filters[c].shelf.process (data[c][i]));
                sum += y * y;
            }
            energy += sum;
        }
        channelFilters = filters;
        subBlockEnergy = energy;
    };

    for (std::int32_t offset = 0; offset < numFrames;)
    {
        // Keeps each filter run inside one sub-block. With 4800 per sub-block, 4000 already in,
        // and 2048 frames, it runs 800 frames, completes the sub-block, then runs the remaining
        // 1248.
        const std::int32_t count = std::min (numFrames - offset, subBlockSamples - samplesInSubBlock);
        if (channels == 2)
            filterRun.template operator()<2> (channelData, offset, count);
        else
            filterRun.template operator()<1> (channelData, offset, count);

        offset += count;
        samplesIntegrated += static_cast<std::uint64_t> (count);
        samplesInSubBlock += count;
        if (samplesInSubBlock == subBlockSamples)
            completeSubBlock();
    }
}

void LoudnessMeter::completeSubBlock() noexcept
{
    // The slot is written before ringIndex advances, so inside newestSum the index ringIndex - 1
    // is always the newest entry. From ringIndex 0 it wraps to slot 29.
    subBlockEnergies[static_cast<std::size_t> (ringIndex)] = subBlockEnergy;
    ringIndex = (ringIndex + 1) % kRingSize;
    subBlockEnergy = 0.0;
    samplesInSubBlock = 0;
    subBlocksCompleted += 1;

    // Sum of the newest sub-blocks, newest first.
    const auto newestSum = [this] (std::int32_t n) {
        double sum = 0.0;
        for (std::int32_t i = 1; i <= n; ++i)
            sum += subBlockEnergies[static_cast<std::size_t> ((ringIndex - i + kRingSize) % kRingSize)];
        return sum;
    };

    // The first momentary value needs 4 sub-blocks (400 ms), and the first short-term value needs
    // all 30 (3 s).
    if (subBlocksCompleted < 4)
        return;

    // Mean square per frame over the last 4 sub-blocks, with channels summed.
    const double momentary = newestSum (4) / (4.0 * subBlockSamples);
    momentaryLufs = loudnessOf (momentary);
    // The absolute gate is strict, so a block at exactly -70 LUFS is not counted.
    if (momentaryLufs > kAbsoluteGateLufs)
    {
        blockHistogram.add (momentaryLufs, momentary);
        gatedBlockCount += 1;
        updateIntegrated();
    }

    if (subBlocksCompleted < static_cast<std::uint64_t> (kRingSize))
        return;

    const double shortTerm = newestSum (kRingSize) / (static_cast<double> (kRingSize) * subBlockSamples);
    shortTermLufs = loudnessOf (shortTerm);
    if (shortTermLufs > kAbsoluteGateLufs)
    {
        shortTermHistogram.add (shortTermLufs, shortTerm);
        updateLoudnessRange();
    }
}

void LoudnessMeter::updateIntegrated() noexcept
{
    const auto& h = blockHistogram;
    if (h.count == 0)
        return;

    const double gate = h.meanLoudness() - 10.0;
    const auto g = Histogram::binFor (gate);

    // The gate's own bin counts when the gate lies in its lower half. The top
    // bin also holds everything louder than its range, so it always counts:
    // any programme, however loud, gets a value.
    std::uint64_t gatedCount = 0;
    double gatedEnergy = 0.0;
    const bool lastBin = g == Histogram::kBins - 1;
    // Summing stops at highestBin, and results are exact only to bin resolution, since whole bins
    // pass or fail together.
    for (auto b = (lastBin || gate < Histogram::centreOf (g)) ? g : g + 1; b <= h.highestBin; ++b)
    {
        gatedCount += h.counts[static_cast<std::size_t> (b)];
        gatedEnergy += h.energies[static_cast<std::size_t> (b)];
    }

    if (gatedCount != 0)
        integratedLufs = loudnessOf (gatedEnergy / static_cast<double> (gatedCount));
}

void LoudnessMeter::updateLoudnessRange() noexcept
{
    const auto& h = shortTermHistogram;
    if (h.count == 0)
        return;

    // Unlike the integrated gate, the relative gate here includes its own bin in full, whichever
    // half it falls in.
    const auto g = Histogram::binFor (h.meanLoudness() - 20.0);
    std::uint64_t n = 0;
    for (auto b = g; b <= h.highestBin; ++b)
        n += h.counts[static_cast<std::size_t> (b)];
    if (n == 0)
        return;

    // Ranks are zero-based positions in ascending loudness. For n = 100, highRank is 94 and
    // lowRank is 9, so low is the bin holding the 10th-quietest value.
    const auto highRank = static_cast<std::uint64_t> (std::floor (0.95 * static_cast<double> (n - 1)));
    const auto lowRank = static_cast<std::uint64_t> (std::floor (0.1 * static_cast<double> (n - 1)));

    double low = 0.0;
    double high = 0.0;
    bool lowFound = false;
    std::uint64_t running = 0;
    for (auto b = g; b <= h.highestBin; ++b)
    {
        running += h.counts[static_cast<std::size_t> (b)];
        if (! lowFound && running > lowRank)
        {
            low = Histogram::centreOf (b);
            lowFound = true;
        }
        if (running > highRank)
        {
            high = Histogram::centreOf (b);
            break;
        }
    }

    // Because lowRank never exceeds highRank, low is found no later than high, so the range is a
    // non-negative difference of bin centres.
    loudnessRangeLu = high - low;
}

} // namespace ozl
