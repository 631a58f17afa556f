#pragma once

#include <array>
#include <cstdint>

namespace ozl
{

// Status bits of EngineMeasurements::statusFlags. Bits 15 to 31 are always 0.
struct EngineStatusFlags
{
    static constexpr std::uint32_t over = 0x1;
    static constexpr std::uint32_t notSteady = 0x2;
    static constexpr std::uint32_t bypassed = 0x4;
    static constexpr std::uint32_t audition = 0x8;
    static constexpr std::uint32_t auditionInput = 0x10;
    static constexpr std::uint32_t learning = 0x20;
    static constexpr std::uint32_t learned = 0x40;
    static constexpr std::uint32_t invalidInput = 0x80;
    static constexpr std::uint32_t guardFault = 0x100;
    static constexpr std::uint32_t unsupportedSampleRate = 0x200;
    static constexpr std::uint32_t paused = 0x400;
    static constexpr std::uint32_t integrationRestarted = 0x800;
    static constexpr std::uint32_t shortIntegration = 0x1000;
    static constexpr std::uint32_t noTransport = 0x2000;
    static constexpr std::uint32_t crossfading = 0x4000;
};

// What the engine publishes at the end of every ready process call. Levels are
// linear unless the name ends in Db; loudness in LUFS and LU, not-a-number
// until the meter has a value. All zero before the first publication.
struct EngineMeasurements
{
    std::array<double, 2> inputPeak {};  // this call's largest input magnitude per channel
    std::array<double, 2> outputPeak {}; // the same for the output as written
    double inputTruePeakMax = 0.0;
    double outputTruePeakMax = 0.0;
    double outputSamplePeakMax = 0.0;
    double momentaryLufs = 0.0;
    double shortTermLufs = 0.0;
    double integratedLufs = 0.0;
    double loudnessRangeLu = 0.0;
    double inputIntegratedLufs = 0.0;
    double levellerGrDb = 0.0;
    double musicalGrDb = 0.0;
    double safePeakGrDb = 0.0;
    double guardGrDb = 0.0;
    double totalGrDb = 0.0;
    double levellerGrMaxDb = 0.0;
    double musicalGrMaxDb = 0.0;
    double safePeakGrMaxDb = 0.0;
    double guardGrMaxDb = 0.0;
    double totalGrMaxDb = 0.0;
    double integrationSeconds = 0.0;
    double effectiveCeilingDb = 0.0;
    double requestedCeilingDb = 0.0;
    double effectiveAttackMs = 0.0;
    double effectiveReleaseMs = 0.0;
    double levellerDetectorDb = 0.0;
    double learnProgress = 0.0;
    double learnedInputLufs = 0.0;
    double learnedProcessedLufs = 0.0;
    double matchInputGainDb = 0.0;
    double matchProcessedGainDb = 0.0;
    std::uint32_t statusFlags = 0;
};

// Maxima over one 10 ms history interval.
struct HistoryPoint
{
    float outputPeakDb = -200.0f; // dBFS, never below -200
    float levellerGrDb = 0.0f;
    float musicalGrDb = 0.0f;
    float safePeakGrDb = 0.0f;
    float guardGrDb = 0.0f;
};

// Highest input and output sample magnitudes per channel since the level
// meters last took them (LimiterEngine::takeLevelPeaks).
struct LevelPeaks
{
    std::array<double, 2> input {};
    std::array<double, 2> output {};
};

} // namespace ozl
