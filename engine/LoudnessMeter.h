#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace ozl
{

// Loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks every 100 ms,
// absolute gate -70 LUFS, relative gate -10 LU) and loudness range after
// EBU Tech 3342 (3 s values, relative gate -20 LU, 10th to 95th percentile).
// Gating runs on histograms of 0.01 LU bins, so programme length costs
// neither memory nor time.
class LoudnessMeter
{
public:
    // Transposed direct form II.
    struct Biquad
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    struct ChannelFilter
    {
        Biquad shelf;
        Biquad highPass;
    };

    struct Histogram
    {
        // Bin b covers -70 + 0.01 b up to -70 + 0.01 (b + 1) LUFS, up to
        // +100 LUFS; the top bin also takes everything louder. That is well
        // above the loudest signal the engine can feed (about +93 LUFS for
        // samples clamped to +-10000), so its gates always work on true bins.
        static constexpr std::int32_t kBins = 17000;

        void prepare();
        void clear() noexcept;
        static std::int32_t binFor (double lufs) noexcept;
        static double centreOf (std::int32_t bin) noexcept;
        void add (double lufs, double meanSquare) noexcept;
        // Loudness of the mean of all values added (the ungated mean).
        double meanLoudness() const noexcept;

        std::vector<std::uint32_t> counts;
        std::vector<double> energies;
        std::uint64_t count = 0;
        double total = 0.0;
        // Highest bin holding a value (0 when empty): gate passes and
        // clearing stop there, as the empty bins above it add nothing.
        std::int32_t highestBin = 0;
    };

    static constexpr std::int32_t kRingSize = 30;

    void prepare (double newSampleRate, std::int32_t numChannels);
    void reset() noexcept;
    void processFrame (const double* frame) noexcept;

    // processFrame over numFrames frames of per-channel buffers (frame i is
    // element i of each channel's buffer), with the same results.
    void processBlock (const double* const* channelData, std::int32_t numFrames) noexcept;

    static double loudnessOf (double meanSquare) noexcept;

    void completeSubBlock() noexcept;
    void updateIntegrated() noexcept;
    void updateLoudnessRange() noexcept;

    std::array<ChannelFilter, 2> channelFilters;
    std::array<double, kRingSize> subBlockEnergies {};
    Histogram blockHistogram;
    Histogram shortTermHistogram;
    double sampleRate = 48000.0;
    std::int32_t channels = 2;
    std::int32_t subBlockSamples = 0;
    std::int32_t samplesInSubBlock = 0;
    double subBlockEnergy = 0.0;
    std::int32_t ringIndex = 0;
    std::uint64_t subBlocksCompleted = 0;
    std::uint64_t gatedBlockCount = 0;
    std::uint64_t samplesIntegrated = 0;
    double momentaryLufs = std::numeric_limits<double>::quiet_NaN();
    double shortTermLufs = std::numeric_limits<double>::quiet_NaN();
    double integratedLufs = std::numeric_limits<double>::quiet_NaN();
    double loudnessRangeLu = std::numeric_limits<double>::quiet_NaN();
};

} // namespace ozl
