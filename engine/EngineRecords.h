#pragma once

#include <cstdint>

namespace ozl
{

// Dither and word length of the output. Values are stored in saved states.
enum class DitherMode : std::uint32_t
{
    off = 0,
    tpdf16 = 1,
    tpdf24 = 2,
};

// Result of LimiterEngine::prepare and the engine's stored state.
enum class EngineStatus : std::int32_t
{
    ready = 0,
    unsupportedSampleRate = 1,
    notReady = 2,
};

// Everything that needs a full re-preparation of the engine.
struct EngineConfiguration
{
    double sampleRate = 48000.0;
    std::int32_t channels = 2;
    std::int32_t oversampling = 4;
    bool truePeakEnabled = true;
    double peakLookaheadMs = 2.0;
    DitherMode ditherMode = DitherMode::off;
    std::uint64_t ditherSeed = 0x6f7a6c696d697465ULL;
};

// The per-block sound settings. Kept raw; each value is clamped where it is used.
struct EngineSettings
{
    double inputGainDb = 0.0;
    double ceilingDb = -1.0;
    double transientPct = 50.0;
    double releaseMs = 150.0;
    bool autoRelease = true;
    double sustainLinkPct = 100.0;
    double peakLinkPct = 100.0;
    double peakReleaseMs = 10.0;
    double guardReleaseMs = 50.0;
    bool levellerEnabled = false;
    double levellerThresholdDbfs = -18.0;
    double levellerMaxGrDb = 3.0;
    double levellerAttackMs = 500.0;
    double levellerReleaseMs = 2000.0;
    bool bypass = false;
};

} // namespace ozl
