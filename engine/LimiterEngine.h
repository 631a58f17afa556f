#pragma once

#include "BandLimitFilter.h"
#include "DelayLine.h"
#include "DitherQuantizer.h"
#include "EngineMeasurements.h"
#include "EngineRecords.h"
#include "LoudnessMeter.h"
#include "MusicalLimiter.h"
#include "OversamplingChain.h"
#include "SafePeakLimiter.h"
#include "SlowLeveller.h"
#include "TruePeakGuard.h"
#include "TruePeakMeter.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ozl
{

// The whole signal-processing engine. Signal road per host sample:
//   sanitise -> input gain -> SlowLeveller -> OversamplingChain up
//   -> MusicalLimiter (top rate) -> down -> alignDelay -> BandLimitFilter
//   -> SafePeakLimiter -> lookaheadPad -> TruePeakGuard (or guardBypassDelay)
//   -> DitherQuantizer -> bypass/audition crossfade with dryDelay -> fade-in.
// The total delay depends on the sample rate only.
//
// The caller keeps prepare, reset, setSettings, setTransport and process apart;
// other threads touch only the command fields, fadedOut, readMeasurements, the
// history ring's read side, takeLevelPeaks and safePeakLimiter.lookaheadSamples.
class LimiterEngine
{
public:
    // Lowest ceiling the engine accepts; lower ceilings read as this one.
    static constexpr double kMinimumCeilingDb = -12.0;
    static constexpr int kChunkSize = 256;
    static constexpr std::size_t kHistorySize = 1024;

    // A linear ramp of a gain towards a target. The value is computed from the
    // number of samples since the ramp started, so a ramp of n samples lands
    // exactly on its target on the n-th sample.
    struct Ramp
    {
        double value = 0.0;
        double start = 0.0;
        double target = 0.0;
        double samples = 0.0; // samples since the ramp started

        void jumpTo (double newTarget) noexcept;
        // Moves one sample towards newTarget on a ramp of rampLength samples per unit.
        void advance (double newTarget, double rampLength) noexcept;
        // Whether advance towards newTarget would leave the ramp as it is.
        bool settledAt (double newTarget) const noexcept { return newTarget == target && value == target; }
    };

    LimiterEngine();

    LimiterEngine (const LimiterEngine&) = delete;
    LimiterEngine& operator= (const LimiterEngine&) = delete;

    static bool isSupportedSampleRate (double rate) noexcept;
    static int latencyForSampleRate (double rate) noexcept;

    EngineStatus prepare (const EngineConfiguration& config);
    void setSettings (const EngineSettings& newSettings) noexcept;
    void reset() noexcept;
    void setTransport (bool isAvailable, bool isPlaying, bool jumped) noexcept;
    void handleCommands() noexcept;
    double safeCeilingFor (double linearCeiling) const noexcept;
    // The guard's ceiling: the safe ceiling less the margin for what its
    // reconstruction may miss near the top of the band.
    double guardCeilingFor (double linearCeiling) const noexcept;

    // In place; the first min(prepared, numChannels) channels are processed.
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    void process (double* const* channelData, int numChannels, int numSamples) noexcept;

    // Any thread: one complete publication, never a mix of two.
    EngineMeasurements readMeasurements() const noexcept;

    // The history ring's single reader: takes the oldest unread point, or
    // returns false when the ring is empty.
    bool readHistoryPoint (HistoryPoint& point) noexcept;

    // The level meters' single reader: the highest input and output sample
    // magnitudes since its previous call (the published record covers only
    // the last process call, far shorter than a meter's refresh interval).
    LevelPeaks takeLevelPeaks() noexcept;

    EngineConfiguration configuration;
    EngineSettings settings;
    EngineStatus status = EngineStatus::notReady;

    SlowLeveller slowLeveller;
    OversamplingChain oversamplingChain;
    MusicalLimiter musicalLimiter;
    BandLimitFilter bandLimitFilter;
    SafePeakLimiter safePeakLimiter;
    TruePeakGuard truePeakGuard;
    DitherQuantizer ditherQuantizer;

    std::array<DelayLine, 2> alignDelay;       // pads the chain's latency to that of factor 8
    std::array<DelayLine, 2> lookaheadPad;     // pads the peak lookahead to the largest one
    std::array<DelayLine, 2> guardBypassDelay; // the guard's delay when true-peak mode is off
    std::array<DelayLine, 2> dryDelay;         // dry input delayed by the full latency
    DelayLine ceilingToSafe;
    DelayLine ceilingToGuard;
    DelayLine ceilingToOutput;
    DelayLine levellerGrToOutput;
    DelayLine musicalGrToOutput;
    DelayLine safeGrToOutput;
    // The output ceiling of 31 samples ago: the true-peak meter's interpolated
    // points lie 31 to 32 samples back and are judged against their own ceiling.
    DelayLine ceilingToMeter;
    // Whether the output was steady 31 samples ago: the points are judged only
    // when the samples they lie between were both steady.
    DelayLine steadyToMeter;

    std::array<std::vector<double>, 2> dryChunk;
    // The processed signal, in place through the stages; dithered at the end,
    // as Learn measures it.
    std::array<std::vector<double>, 2> wetChunk;
    std::vector<double> ceilingDbChunk;
    std::vector<double> ceilingGainChunk;
    std::vector<double> musicalGrChunk;
    std::vector<double> levellerGrChunk;
    // The output as the meters see it and what the over test needs with the
    // output's true peak, which is measured once the chunk is written.
    std::array<std::vector<double>, 2> outputChunk;
    std::vector<double> truePeakChunk;
    std::vector<double> samplePeakChunk;
    std::vector<double> outputCeilingChunk;
    // 1 where the output was steady, then the same for the samples 31 back.
    std::vector<double> steadyChunk;
    std::vector<double> meterSteadyChunk;
    // The safe peak limiter's and the guard's gains, then their reductions in dB.
    std::vector<double> safeGrChunk;
    std::vector<double> guardGrChunk;
    // The ceiling as the safe peak limiter, the guard and the over test of
    // the true-peak meter (31 samples back) see it.
    std::vector<double> safeCeilingChunk;
    std::vector<double> guardCeilingChunk;
    std::vector<double> meterCeilingChunk;
    // Build of the engine's own chunk loops; prepare picks the fastest the processor runs.
    VectorKernel kernel = VectorKernel::portable;

    LoudnessMeter outputLoudnessMeter;
    LoudnessMeter inputLoudnessMeter;
    LoudnessMeter matchInputMeter;
    LoudnessMeter matchProcessedMeter;
    TruePeakMeter inputTruePeakMeter;
    TruePeakMeter outputTruePeakMeter;

    // History ring: the audio thread alone stores the write index (release,
    // after the entry), the reader alone the read index (release, after its
    // copy). One entry always stays free; a full ring drops new points.
    std::array<HistoryPoint, kHistorySize> history {};
    std::atomic<std::uint64_t> historyWriteIndex { 0 };
    std::atomic<std::uint64_t> historyReadIndex { 0 };

    // The published record, word by word, under the sequence counter
    // measurementsSequence (odd while a publication is being written).
    static constexpr std::size_t kMeasurementWords = sizeof (EngineMeasurements) / sizeof (std::uint64_t);
    std::array<std::atomic<std::uint64_t>, kMeasurementWords> measurements {};
    std::atomic<std::uint64_t> measurementsSequence { 0 };

    // Command fields, written by other threads through atomic exchange.
    std::atomic<std::uint8_t> commandFlags { 0 }; // bit 0: reset measurements
    std::atomic<std::int32_t> learnCommand { 0 }; // 1 start learning, 2 stop
    std::atomic<bool> auditionEnabled { false };
    std::atomic<bool> auditionInput { false };
    std::atomic<std::int32_t> integrationMode { 0 }; // 1: loudness follows the host transport
    // Before the processor re-prepares the engine while audio flows: the
    // output ramps to silence over 5 ms and stays silent while this is set,
    // so that the preparation's restart makes a short gap, not a click.
    std::atomic<bool> fadeOutRequested { false };
    // Written by the audio thread after every call: the output is silent by that request.
    std::atomic<bool> fadedOut { false };

    double preparedSampleRate = 48000.0;
    std::int32_t preparedChannels = 2;
    std::int32_t latencySamples = 0;
    std::int32_t chainLatency = 0;
    std::int32_t maxLookaheadSamples = 0;
    std::int32_t musicalGrDelay = 0;

    double currentInputGainDb = 0.0;
    double inputGainTargetDb = 0.0;
    double inputGain = 1.0;
    double currentCeilingDb = -1.0;
    double ceilingTargetDb = -1.0;
    double lastRequestedCeilingDb = -1.0;
    double cachedCeilingDb = 1e9;
    double ceilingGain = 1.0;
    double outputCeilingGain = 1.0;
    double meterCeilingGain = 1.0; // ceilingToMeter's previous output: the ceiling 32 samples back
    double meterSteady = 1.0;      // steadyToMeter's previous output: steadiness 32 samples back
    double smoothingCoefficient = 0.0;
    double effectiveCeilingDb = -1.0;
    double ditherHeadroom = 0.0;
    double ditherExcursion = 0.0; // ditherHeadroom x the bank's largest L1 norm: the dither's worst reconstructed excursion

    Ramp dryMix { 0.0, 0.0, 0.0, 0.0 };
    Ramp wetGain { 1.0, 1.0, 1.0, 0.0 };
    Ramp dryGain { 1.0, 1.0, 1.0, 0.0 };
    double crossfadeSamples = 1.0; // max(10 ms of samples, 1)
    double matchInputGain = 1.0;
    double matchProcessedGain = 1.0;
    // Fades in after a reset; ramps down instead while a fade-out is requested.
    Ramp fadeIn { 1.0, 1.0, 1.0, 0.0 };
    // Output samples until the first one that entered after a reset arrives:
    // the fade-in starts there, not on the silence of the cleared delays.
    std::int32_t fadeInDelay = 0;
    double fadeInSamples = 1.0; // max(5 ms of samples, 1)

    bool transportAvailable = false;
    bool transportPlaying = true;
    bool integrationRestarted = false;
    bool learning = false;
    bool learned = false;

    // Measurement working state; touched only by the thread running process or prepare.
    std::uint64_t invalidInputCount = 0;
    bool over = false;
    std::array<double, 5> grMaxDb {}; // leveller, musical, safe peak, guard, total
    double inputTruePeakMax = 0.0;
    double outputTruePeakMax = 0.0;
    double outputSamplePeakMax = 0.0;
    std::int32_t historyInterval = 480;
    std::int32_t historyCount = 0;
    HistoryPoint historyAccumulator;
    double historyPeak = 0.0; // linear output peak of the interval; converted to dB once per point
    std::array<double, 2> intervalInputPeak {};
    std::array<double, 2> intervalOutputPeak {};
    std::array<double, 5> currentGrDb {};

    // Peaks since the level meters' last takeLevelPeaks: input left, right, output left, right.
    std::array<std::atomic<double>, 4> levelPeaks {};

private:
    template <typename Sample>
    void processHost (Sample* const* channelData, int numChannels, int numSamples) noexcept;

    // One chunk of at most kChunkSize samples, stage by stage.
    template <typename Sample>
    void processChunk (const std::array<Sample*, 2>& table, int start, int count) noexcept;
    template <typename Sample>
    void readInput (const std::array<Sample*, 2>& table, int start, int count) noexcept;
    void levelAndMeterInput (int count) noexcept;
    void limitOversampled (int count) noexcept;
    void alignAndBandLimit (int count) noexcept;
    void limitSamplePeaks (int count) noexcept;
    void guardTruePeaks (int count) noexcept;
    template <typename Sample>
    void writeOutput (const std::array<Sample*, 2>& table, int start, int count, bool audition, bool auditionOfInput, bool fadeOut) noexcept;
    template <typename Sample>
    void writeSteadyOutput (const std::array<Sample*, 2>& table, int start, int count) noexcept;
    void measureOutput (int count, bool integrate) noexcept;
    void updateHistory (int count) noexcept;
    void completeLearn() noexcept;
    std::array<double*, 2> wetChannels() noexcept;

    void applySettings() noexcept;
    void resetMeasurements() noexcept;
    void publishInterval() noexcept;
    void publish (const EngineMeasurements& record) noexcept;
    void pushHistoryPoint() noexcept;
    void accumulateLevelPeaks() noexcept;
};

} // namespace ozl
