/*
 * Holds the fifteen built-in presets as a compile-time table and serves them in menu order or by
 * name. Each row states only the twelve columns that vary from preset to preset, and makeSettings
 * fills in the fixed ones to give a complete EngineSettings. A row may also suggest a dither mode.
 * That suggestion sits beside the settings, not inside them, because dither belongs to the
 * configuration rather than the sound. Both lookups hand out views into the static table, which
 * lives for the whole program.
 */
#include "FactoryPresets.h"

#include <algorithm>
#include <array>

namespace ozl
{
namespace
{

// The columns that vary between presets; input gain 0 dB, peak link 100 %
// and bypass off are the same for all of them.
struct PresetSound
{
    // Rows give these values by position, in declaration order. A new column must therefore be
    // added here, in makeSettings and in the same place in every row.
    double ceilingDb;
    double transientPct;
    double releaseMs;
    bool autoRelease;
    double sustainLinkPct;
    double peakReleaseMs;
    double guardReleaseMs;
    // Rows with the leveller off still carry the EngineSettings defaults of -18 dBFS, 3 dB, 500 ms
    // and 2000 ms for the four leveller columns after this flag.
    bool levellerEnabled;
    double levellerThresholdDbfs;
    double levellerMaxGrDb;
    double levellerAttackMs;
    double levellerReleaseMs;
};

// This is constexpr, so the whole table is built at compile time. Because the fixed columns are
// set here, every preset from this table has 0 dB input gain, 100 % peak link and bypass off.
constexpr EngineSettings makeSettings (const PresetSound& s) noexcept
{
    EngineSettings settings;
    settings.inputGainDb = 0.0;
    settings.ceilingDb = s.ceilingDb;
    settings.transientPct = s.transientPct;
    settings.releaseMs = s.releaseMs;
    settings.autoRelease = s.autoRelease;
    settings.sustainLinkPct = s.sustainLinkPct;
    settings.peakLinkPct = 100.0;
    settings.peakReleaseMs = s.peakReleaseMs;
    settings.guardReleaseMs = s.guardReleaseMs;
    settings.levellerEnabled = s.levellerEnabled;
    settings.levellerThresholdDbfs = s.levellerThresholdDbfs;
    settings.levellerMaxGrDb = s.levellerMaxGrDb;
    settings.levellerAttackMs = s.levellerAttackMs;
    settings.levellerReleaseMs = s.levellerReleaseMs;
    settings.bypass = false;
    return settings;
}

// Rows of one category stand together in kPresets, and the categories follow in the order they are
// declared here.
constexpr std::string_view kStartingPoints = "Starting Points";
constexpr std::string_view kDelivery = "Delivery";
constexpr std::string_view kMixAndBus = "Mix & Bus";
constexpr std::string_view kCharacter = "Character";

// The first row equals a default-constructed EngineSettings, column for column. Only the 16-bit
// and 24-bit delivery rows suggest a dither mode; every other row carries nullopt.
constexpr std::array<FactoryPreset, 15> kPresets { {
    { "Transparent Start", kStartingPoints,
      "Neutral peak control that leaves macro-dynamics alone; the default state.",
      makeSettings ({ -1.0, 50.0, 150.0, true, 100.0, 10.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
    { "Transient Focus", kStartingPoints,
      "Slower musical attack lets more of each hit through to the sample-safe stage.",
      makeSettings ({ -1.0, 75.0, 200.0, true, 100.0, 10.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
    { "Smooth Sustained", kStartingPoints,
      "Faster attack and slower recovery for sustained material that should not flutter.",
      makeSettings ({ -1.0, 25.0, 300.0, true, 100.0, 30.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
    { "Gentle Peak Control", kStartingPoints,
      "Fixed manual release for predictable, light catching of occasional peaks.",
      makeSettings ({ -1.0, 40.0, 200.0, false, 100.0, 10.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
    { "Slow Levelling", kStartingPoints,
      "Transparent Start with up to 3 dB of slow levelling ahead of the limiter.",
      makeSettings ({ -1.0, 50.0, 150.0, true, 100.0, 10.0, 50.0, true, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
    { "Streaming -1 dBTP", kDelivery,
      "Keeps 1 dB of true-peak headroom for lossy encoding with a slightly longer recovery.",
      makeSettings ({ -1.0, 50.0, 180.0, true, 100.0, 15.0, 60.0, false, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
    { "Lossy Headroom -2 dBTP", kDelivery,
      "Extra true-peak headroom for loud masters that will be encoded at lower bit rates.",
      makeSettings ({ -2.0, 45.0, 200.0, true, 100.0, 20.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
    { "16-bit CD Delivery", kDelivery,
      "Final-stage peak control at -0.3 dBTP; offers TPDF 16-bit only when nothing follows it.",
      makeSettings ({ -0.3, 50.0, 150.0, true, 100.0, 10.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), DitherMode::tpdf16 },
    { "24-bit High-Resolution Delivery", kDelivery,
      "Open transient handling at -0.5 dBTP for high-resolution files; offers TPDF 24-bit.",
      makeSettings ({ -0.5, 55.0, 150.0, true, 100.0, 10.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), DitherMode::tpdf24 },
    { "Broadcast Peak Guard", kDelivery,
      "Conservative -2 dBTP ceiling with gentle levelling; measure programme loudness separately.",
      makeSettings ({ -2.0, 35.0, 250.0, true, 100.0, 10.0, 80.0, true, -20.0, 2.0, 1000.0, 3000.0 }), std::nullopt },
    { "Mix Bus Catch", kMixAndBus,
      "Catches stray mix-bus peaks with a quick manual release and little audible movement.",
      makeSettings ({ -1.0, 60.0, 120.0, false, 100.0, 8.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
    { "Drum Bus Transient Keep", kMixAndBus,
      "Slow musical attack and fast recovery that keep the front of drum hits intact.",
      makeSettings ({ -1.0, 85.0, 80.0, false, 80.0, 5.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
    { "Vocal Peak Rider", kMixAndBus,
      "Light levelling with a fast musical attack for vocals that jump forward on loud phrases.",
      makeSettings ({ -1.0, 30.0, 250.0, true, 100.0, 10.0, 50.0, true, -22.0, 3.0, 300.0, 1500.0 }), std::nullopt },
    { "Low-End Steady", kCharacter,
      "Long releases so gain does not follow individual bass cycles.",
      makeSettings ({ -1.0, 20.0, 400.0, true, 100.0, 40.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
    { "Acoustic Open", kCharacter,
      "Slow attack and unhurried recovery for dynamic acoustic and jazz recordings.",
      makeSettings ({ -1.0, 65.0, 300.0, true, 100.0, 20.0, 50.0, false, -18.0, 3.0, 500.0, 2000.0 }), std::nullopt },
} };

} // namespace

std::span<const FactoryPreset> factoryPresets() noexcept
{
    // The span views the static array, so it stays valid for the lifetime of the program.
    return kPresets;
}

const FactoryPreset* findFactoryPreset (std::string_view name) noexcept
{
    // This is a linear scan over fifteen names, and the first match wins. Every name in the table
    // is distinct.
    const auto found = std::find_if (kPresets.begin(), kPresets.end(),
                                     [name] (const FactoryPreset& preset) { return preset.name == name; });
    // The pointer refers into the static table; it is never owned by the caller and must not be
    // freed.
    return found != kPresets.end() ? &*found : nullptr;
}

} // namespace ozl
