/*
 * Checks the factory preset table: its exact order, names, categories and descriptions, which
 * entries suggest a dither mode, and that every preset stays inside the ranges listed here.
 * findFactoryPreset must match names exactly and return the address of the element inside the
 * sequence factoryPresets() gives. For that to hold, factoryPresets must return a view of one
 * stored table rather than a copy of its elements.
 */
#include "FactoryPresets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace
{

// The text each preset must carry, listed in table order.
struct ExpectedPreset
{
    std::string_view name;
    std::string_view category;
    std::string_view description;
};

// Order matters: other tests pick entries 0, 7, 8, 9 and 11 by position.
constexpr ExpectedPreset kExpected[] {
    { "Transparent Start", "Starting Points", "Neutral peak control that leaves macro-dynamics alone; the default state." },
    { "Transient Focus", "Starting Points", "Slower musical attack lets more of each hit through to the sample-safe stage." },
    { "Smooth Sustained", "Starting Points", "Faster attack and slower recovery for sustained material that should not flutter." },
    { "Gentle Peak Control", "Starting Points", "Fixed manual release for predictable, light catching of occasional peaks." },
    { "Slow Levelling", "Starting Points", "Transparent Start with up to 3 dB of slow levelling ahead of the limiter." },
    { "Streaming -1 dBTP", "Delivery", "Keeps 1 dB of true-peak headroom for lossy encoding with a slightly longer recovery." },
    { "Lossy Headroom -2 dBTP", "Delivery", "Extra true-peak headroom for loud masters that will be encoded at lower bit rates." },
    { "16-bit CD Delivery", "Delivery", "Final-stage peak control at -0.3 dBTP; offers TPDF 16-bit only when nothing follows it." },
    { "24-bit High-Resolution Delivery", "Delivery", "Open transient handling at -0.5 dBTP for high-resolution files; offers TPDF 24-bit." },
    { "Broadcast Peak Guard", "Delivery", "Conservative -2 dBTP ceiling with gentle levelling; measure programme loudness separately." },
    { "Mix Bus Catch", "Mix & Bus", "Catches stray mix-bus peaks with a quick manual release and little audible movement." },
    { "Drum Bus Transient Keep", "Mix & Bus", "Slow musical attack and fast recovery that keep the front of drum hits intact." },
    { "Vocal Peak Rider", "Mix & Bus", "Light levelling with a fast musical attack for vocals that jump forward on loud phrases." },
    { "Low-End Steady", "Character", "Long releases so gain does not follow individual bass cycles." },
    { "Acoustic Open", "Character", "Slow attack and unhurried recovery for dynamic acoustic and jazz recordings." },
};

// Compares the listed EngineSettings fields with exact ==. A field added to EngineSettings is not
// compared unless it is also added here.
bool sameSettings (const ozl::EngineSettings& a, const ozl::EngineSettings& b)
{
    return a.inputGainDb == b.inputGainDb && a.ceilingDb == b.ceilingDb && a.transientPct == b.transientPct
        && a.releaseMs == b.releaseMs && a.autoRelease == b.autoRelease && a.sustainLinkPct == b.sustainLinkPct
        && a.peakLinkPct == b.peakLinkPct && a.peakReleaseMs == b.peakReleaseMs && a.guardReleaseMs == b.guardReleaseMs
        && a.levellerEnabled == b.levellerEnabled && a.levellerThresholdDbfs == b.levellerThresholdDbfs
        && a.levellerMaxGrDb == b.levellerMaxGrDb && a.levellerAttackMs == b.levellerAttackMs
        && a.levellerReleaseMs == b.levellerReleaseMs && a.bypass == b.bypass;
}

TEST (FactoryPresets, TableOrderNamesCategoriesAndDescriptions)
{
    const auto presets = ozl::factoryPresets();
    // The sizes must agree before kExpected is indexed by i.
    ASSERT_EQ (presets.size(), std::size (kExpected));

    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (presets[i].name, kExpected[i].name);
        EXPECT_EQ (presets[i].category, kExpected[i].category);
        EXPECT_EQ (presets[i].description, kExpected[i].description);
    }
}

TEST (FactoryPresets, OnlyTheWordLengthDeliveriesSuggestDither)
{
    const auto presets = ozl::factoryPresets();
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        // Only entries 7 and 8, the 16-bit and 24-bit deliveries, suggest dither. Every other
        // preset must carry nullopt.
        const auto expected = i == 7 ? std::optional (ozl::DitherMode::tpdf16)
                            : i == 8 ? std::optional (ozl::DitherMode::tpdf24)
                                     : std::nullopt;
        EXPECT_EQ (presets[i].suggestedDither, expected);
    }
}

TEST (FactoryPresets, FirstIsTheDefaultSoundAndAllStayInRange)
{
    const auto presets = ozl::factoryPresets();
    // Preset 0 must equal a default-constructed EngineSettings in every compared field.
    EXPECT_TRUE (sameSettings (presets[0].settings, ozl::EngineSettings {}));

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        const auto& s = preset.settings;
        // Input gain 0, full peak link and no bypass are shared by every preset.
        EXPECT_EQ (s.inputGainDb, 0.0);
        EXPECT_EQ (s.peakLinkPct, 100.0);
        EXPECT_FALSE (s.bypass);
        EXPECT_TRUE (s.ceilingDb >= -12.0 && s.ceilingDb <= 0.0);
        EXPECT_TRUE (s.transientPct >= 0.0 && s.transientPct <= 100.0);
        EXPECT_TRUE (s.releaseMs >= 10.0 && s.releaseMs <= 1000.0);
        EXPECT_TRUE (s.sustainLinkPct >= 0.0 && s.sustainLinkPct <= 100.0);
        EXPECT_TRUE (s.peakReleaseMs >= 2.0 && s.peakReleaseMs <= 100.0);
        EXPECT_TRUE (s.guardReleaseMs >= 30.0 && s.guardReleaseMs <= 250.0);
        EXPECT_TRUE (s.levellerThresholdDbfs >= -36.0 && s.levellerThresholdDbfs <= -6.0);
        EXPECT_TRUE (s.levellerMaxGrDb >= 0.0 && s.levellerMaxGrDb <= 6.0);
        EXPECT_TRUE (s.levellerAttackMs >= 100.0 && s.levellerAttackMs <= 2000.0);
        EXPECT_TRUE (s.levellerReleaseMs >= 500.0 && s.levellerReleaseMs <= 5000.0);
    }

    // A preset whose values differ in several columns at once.
    const auto& broadcast = presets[9].settings;
    EXPECT_EQ (broadcast.ceilingDb, -2.0);
    EXPECT_EQ (broadcast.guardReleaseMs, 80.0);
    EXPECT_TRUE (broadcast.levellerEnabled);
    EXPECT_EQ (broadcast.levellerThresholdDbfs, -20.0);
    EXPECT_EQ (broadcast.levellerMaxGrDb, 2.0);
    EXPECT_EQ (broadcast.levellerAttackMs, 1000.0);
    EXPECT_EQ (broadcast.levellerReleaseMs, 3000.0);
    // Entry 11 uses 80% sustain link with a manual release.
    EXPECT_EQ (presets[11].settings.sustainLinkPct, 80.0);
    EXPECT_FALSE (presets[11].settings.autoRelease);
}

TEST (FactoryPresets, FindIsExactAndCaseSensitive)
{
    const auto presets = ozl::factoryPresets();
    // Each name must resolve to that very element, not just to an equal one.
    for (const auto& preset : presets)
        EXPECT_EQ (ozl::findFactoryPreset (preset.name), &preset) << preset.name;

    // A change of case, an added space at either end, a prefix and the empty string must all miss.
    for (std::string_view miss : { "transparent start", "Transparent Start ", " Transparent Start", "Transparent", "" })
        EXPECT_EQ (ozl::findFactoryPreset (miss), nullptr) << '"' << miss << '"';

    using namespace std::string_view_literals;
    // The literal's length includes the trailing NUL, so the lookup must compare the full length
    // rather than stop at the terminator.
    EXPECT_EQ (ozl::findFactoryPreset ("Mix Bus Catch\0"sv), nullptr);
}

} // namespace
