/*
 * Checks the plug-in's parameter table against a fixed reference and then the code built on it: id
 * lookup, clamping, quantising, range mapping, text formatting, the host parameters created from
 * the layout, and the conversions from the value array to engine settings and configuration.
 * kExpectedRows is the single reference that the table tests compare with, and LayoutHolder stands
 * in for the processor so the layout tests can read real host parameters. The value array follows
 * the table order. Indices 0 to 13 hold the sound, 14 holds bypass, and the rest hold
 * configuration, which is the split the settings, setSound and configuration tests rely on.
 */
#include "FactoryPresets.h"
#include "Parameters.h"
#include "../support/CommaLocale.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>

namespace
{

using namespace ozl::plugin;
using Kind = ParameterKind;

// Non-finite inputs for the clamp and quantise cases. In ClampValue, NaN and both infinities fall
// back to the row's default rather than to an end of the range.
constexpr auto kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kInfinity = std::numeric_limits<double>::infinity();

// Looks up a row by id. A missing id fails the current test through EXPECT_TRUE but still returns
// 0, so the caller goes on with the first row instead of reading an empty optional.
std::size_t indexOf (const char* id)
{
    const auto index = parameterIndex (id);
    EXPECT_TRUE (index.has_value()) << id;
    return index.value_or (0);
}

// One row as the table must hold it. Minimum, maximum and default are in the parameter's own
// units, and choices is empty except on choice rows.
struct ExpectedRow
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, defaultValue;
    const char* unit;
    std::vector<std::string> choices;
    bool automatable;
};

// The reference in the order parameterSpecs must return it, so a row's position here is the index
// parameterIndex must give, e.g. bypass at 14. Toggles span 0 to 1, choice rows span 0 to one less
// than their choice count, and only the last four rows are not automatable.
const std::vector<ExpectedRow> kExpectedRows {
    { "input_gain_db", "Input", Kind::linear, -24, 24, 0, "dB", {}, true },
    { "ceiling_db", "Ceiling", Kind::linear, -12, 0, -1, "dB", {}, true },
    { "transient_pct", "Transient", Kind::linear, 0, 100, 50, "%", {}, true },
    { "release_ms", "Release", Kind::logarithmic, 10, 1000, 150, "ms", {}, true },
    { "auto_release", "Auto Release", Kind::toggle, 0, 1, 1, "", {}, true },
    { "sustain_link_pct", "Stereo Link", Kind::linear, 0, 100, 100, "%", {}, true },
    { "peak_link_pct", "Peak Link", Kind::linear, 0, 100, 100, "%", {}, true },
    { "peak_release_ms", "Peak Release", Kind::logarithmic, 2, 100, 10, "ms", {}, true },
    { "guard_release_ms", "True Peak Recovery", Kind::logarithmic, 30, 250, 50, "ms", {}, true },
    { "leveller_enabled", "Leveller", Kind::toggle, 0, 1, 0, "", {}, true },
    { "leveller_threshold_dbfs", "Leveller Threshold", Kind::linear, -36, -6, -18, "dBFS", {}, true },
    { "leveller_max_gr_db", "Leveller Max Reduction", Kind::linear, 0, 6, 3, "dB", {}, true },
    { "leveller_attack_ms", "Leveller Attack", Kind::logarithmic, 100, 2000, 500, "ms", {}, true },
    { "leveller_release_ms", "Leveller Release", Kind::logarithmic, 500, 5000, 2000, "ms", {}, true },
    { "bypass", "Bypass", Kind::toggle, 0, 1, 0, "", {}, true },
    { "peak_lookahead_ms", "Peak Lookahead", Kind::linear, 0.25f, 5, 2, "ms", {}, false },
    { "audio_oversampling", "Audio Oversampling", Kind::choice, 0, 3, 2, "", { "1x", "2x", "4x", "8x" }, false },
    { "true_peak_enabled", "True Peak", Kind::toggle, 0, 1, 1, "", {}, false },
    { "dither_mode", "Dither", Kind::choice, 0, 2, 0, "", { "Off", "TPDF 16-bit", "TPDF 24-bit" }, false },
};

TEST (ParameterTable, RowsInOrder)
{
    const auto& specs = parameterSpecs();
    // ASSERT rather than EXPECT, so the loop below never indexes past the shorter of the two
    // vectors.
    ASSERT_EQ (specs.size(), kExpectedRows.size());

    for (std::size_t i = 0; i < specs.size(); ++i)
    {
        const auto& spec = specs[i];
        const auto& expected = kExpectedRows[i];
        SCOPED_TRACE (expected.id);

        EXPECT_STREQ (spec.id, expected.id);
        EXPECT_STREQ (spec.name, expected.name);
        EXPECT_EQ (spec.kind, expected.kind);
        EXPECT_EQ (spec.minimum, expected.minimum);
        EXPECT_EQ (spec.maximum, expected.maximum);
        EXPECT_EQ (spec.defaultValue, expected.defaultValue);
        // Every row must carry a unit string, empty for toggles and choices but never null. A null
        // unit ends the test here.
        ASSERT_NE (spec.unit, nullptr);
        EXPECT_STREQ (spec.unit, expected.unit);
        // The spec's choices are copied into std::string values, so the comparison is by text
        // whatever container the spec uses.
        EXPECT_EQ (std::vector<std::string> (spec.choices.begin(), spec.choices.end()), expected.choices);
        EXPECT_EQ (spec.automatable, expected.automatable);
        // Each id must map back to its own row position.
        EXPECT_EQ (parameterIndex (spec.id), i);
    }
}

TEST (ParameterTable, IndexMatchesWholeIdExactly)
{
    // Lookup is exact and case-sensitive. Surrounding spaces, a prefix and the empty string all
    // find nothing.
    EXPECT_EQ (parameterIndex ("bypass"), 14u);
    for (const char* miss : { "Bypass", "bypass ", " bypass", "", "bypas" })
        EXPECT_EQ (parameterIndex (miss), std::nullopt) << '"' << miss << '"';
}

struct ClampCase
{
    const char* id;
    double value;
    float expected;
};

TEST (ParameterTable, ClampValue)
{
    // Linear and logarithmic rows clamp into their range, e.g. ceiling_db 5.0 becomes 0.0, and a
    // non-finite value takes the default. Toggles round at 0.5 and cap at 1. Choices round half up
    // and cap at the last index, e.g. oversampling 1.5 becomes 2, 2.5 becomes 3 and 7.0 becomes 3,
    // while NaN takes the default index 2.
    const ClampCase cases[] {
        { "ceiling_db", 5.0, 0.0f },
        { "ceiling_db", -20.0, -12.0f },
        { "ceiling_db", kNaN, -1.0f },
        { "ceiling_db", -kInfinity, -1.0f },
        { "ceiling_db", kInfinity, -1.0f },
        { "ceiling_db", -3.25, -3.25f },
        { "release_ms", 5.0, 10.0f },
        { "auto_release", 0.5, 1.0f },
        { "auto_release", 0.49, 0.0f },
        { "auto_release", 7.0, 1.0f },
        { "audio_oversampling", 1.5, 2.0f },
        { "audio_oversampling", 2.5, 3.0f },
        { "audio_oversampling", 7.0, 3.0f },
        { "audio_oversampling", -0.4, 0.0f },
        { "audio_oversampling", kNaN, 2.0f },
        { "dither_mode", 0.5, 1.0f },
        { "dither_mode", 1.49, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (clampValue (indexOf (c.id), c.value), c.expected) << c.id << " " << c.value;
}

struct PhysicalCase
{
    const char* id;
    float raw;
    double expected;
};

TEST (ParameterTable, PhysicalValueQuantises)
{
    // Most cases land on six significant digits, e.g. 150.1234567 becomes 150.123 and 4999.996
    // becomes 5000.0, which also strips float noise such as 2.5000004 becoming 2.5. Toggle and
    // choice values pass through unrounded, as the exact double of the float.
    const PhysicalCase cases[] {
        { "input_gain_db", 1.234567f, 1.23457 },
        { "ceiling_db", -0.3f, -0.3 },
        { "transient_pct", 33.333333f, 33.3333 },
        { "leveller_max_gr_db", 2.5000004f, 2.5 },
        { "peak_lookahead_ms", 2.0000004f, 2.0 },
        { "release_ms", 150.1234567f, 150.123 },
        { "leveller_release_ms", 4999.996f, 5000.0 },
        { "peak_release_ms", 9.8765432f, 9.87654 },
        { "release_ms", -5.00004f, -5.0 }, // not positive: the span rule, steps of 0.0001
        { "auto_release", 0.7f, static_cast<double> (0.7f) },
        { "audio_oversampling", 2.6f, static_cast<double> (2.6f) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (physicalValue (indexOf (c.id), c.raw), c.expected) << c.id << " " << c.raw;

    // Non-finite raw values are not quantised or replaced: infinity stays infinity and NaN stays
    // NaN.
    EXPECT_EQ (physicalValue (indexOf ("release_ms"), std::numeric_limits<float>::infinity()), kInfinity);
    EXPECT_TRUE (std::isnan (physicalValue (indexOf ("ceiling_db"), std::numeric_limits<float>::quiet_NaN())));
}

TEST (ParameterTable, LogarithmicRangeMapsEndsAndClamps)
{
    // release_ms spans 10 to 1000 on a logarithmic scale, so the normalised midpoint 0.5 maps to
    // the geometric mean, the square root of 10 × 1000, which is 100. Normalised or physical
    // values outside the range clamp to the ends.
    const auto range = rangeFor (parameterSpecs()[indexOf ("release_ms")]);

    EXPECT_EQ (range.convertFrom0to1 (0.0f), 10.0f);
    EXPECT_EQ (range.convertFrom0to1 (1.0f), 1000.0f);
    EXPECT_EQ (range.convertFrom0to1 (-0.5f), 10.0f);
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 100.0f, 1e-3f);
    EXPECT_EQ (range.convertTo0to1 (5.0f), 0.0f);
    EXPECT_EQ (range.convertTo0to1 (2000.0f), 1.0f);
    EXPECT_NEAR (range.convertTo0to1 (100.0f), 0.5f, 1e-6f);

    const auto choice = rangeFor (parameterSpecs()[indexOf ("dither_mode")]);
    // Choice ranges step by whole indices, so 1.4 snaps to 1. Linear ranges have interval 0,
    // meaning continuous, and map 0.5 to the middle of -12 to 0, which is -6.
    EXPECT_EQ (choice.interval, 1.0f);
    EXPECT_EQ (choice.snapToLegalValue (1.4f), 1.0f);

    const auto linear = rangeFor (parameterSpecs()[indexOf ("ceiling_db")]);
    EXPECT_EQ (linear.interval, 0.0f);
    EXPECT_EQ (linear.convertFrom0to1 (0.5f), -6.0f);
}

struct FormatCase
{
    const char* id;
    float value;
    bool withUnit;
    const char* expected;
};

TEST (ParameterTable, FormatValue)
{
    // Decimals depend on the row and the magnitude. dB rows show two decimals, with a + only on
    // input gain; dBFS shows one decimal; percentages show none unless the value is fractional.
    // Peak release shows two decimals below 10, where 9.999 still reads "10.00", one decimal from
    // 10, and none at 100. Toggles and choices show the bare index with no unit.
    const FormatCase cases[] {
        { "input_gain_db", 3.5f, true, "+3.50 dB" },
        { "input_gain_db", 3.5f, false, "+3.50" },
        { "input_gain_db", 0.0f, true, "0.00 dB" },
        { "input_gain_db", -3.0f, true, "-3.00 dB" },
        { "ceiling_db", -1.0f, true, "-1.00 dB" },
        { "leveller_max_gr_db", 3.0f, true, "3.00 dB" },
        { "leveller_threshold_dbfs", -18.0f, true, "-18.0 dBFS" },
        { "transient_pct", 50.0f, true, "50%" },
        { "transient_pct", 33.3333f, true, "33.3333%" },
        { "release_ms", 150.0f, true, "150 ms" },
        { "release_ms", 150.123f, false, "150.123" },
        { "leveller_release_ms", 2000.0f, true, "2000 ms" },
        { "peak_release_ms", 10.0f, true, "10.0 ms" },
        { "peak_release_ms", 9.5f, true, "9.50 ms" },
        { "peak_release_ms", 9.999f, true, "10.00 ms" },
        { "peak_release_ms", 100.0f, true, "100 ms" },
        { "auto_release", 1.0f, true, "1" },
        { "dither_mode", 2.0f, true, "2" },
    };

    // Captures the case table so the same checks can run once under the default locale and once
    // under the comma locale.
    const auto expectCases = [&cases]
    {
        for (const auto& c : cases)
            EXPECT_EQ (formatValue (indexOf (c.id), c.value, c.withUnit), juce::String (c.expected)) << c.id << " " << c.value;
    };

    expectCases();

    // The same text whatever the process locale says about numbers.
    const ozl::test::ScopedCommaLocale comma;
    // Proves the comma locale really took effect, with a dot for grouping and a comma for
    // decimals, before the second run. If that locale is unavailable, the ASSERT stops the test
    // instead of repeating the first run unchanged.
    std::ostringstream probe;
    probe << 1234.5;
    ASSERT_EQ (probe.str(), "1.234,5");
    expectCases();
}

//==============================================================================
// Holds the host parameters of the layout, as the plug-in's processor does.
struct LayoutHolder final : juce::AudioProcessor
{
    // The value tree takes this processor, no undo manager, the state id and the layout, and adds
    // the layout's parameters to the processor. getParameters then returns them in layout order.
    LayoutHolder() : tree (*this, nullptr, "OZL_STATE", createParameterLayout()) {}

    // The remaining overrides are the minimum a concrete AudioProcessor needs. None of them is
    // exercised by these tests.
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Dereferences getParameter's result, which is null for an unknown id, so callers pass only
    // ids from the table.
    juce::RangedAudioParameter& parameter (const char* id) { return *tree.getParameter (id); }

    juce::AudioProcessorValueTreeState tree;
};

TEST (ParameterLayout, HostParametersFollowTheTable)
{
    LayoutHolder holder;
    const auto& parameters = holder.getParameters();
    // The count of rows in kExpectedRows.
    ASSERT_EQ (parameters.size(), 19);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& spec = parameterSpecs()[static_cast<std::size_t> (i)];
        SCOPED_TRACE (spec.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), juce::String (spec.id));
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // A length limit of 100 lets the whole name be compared without truncation.
        EXPECT_EQ (parameter->getName (100), juce::String (spec.name));
        EXPECT_EQ (parameter->isAutomatable(), spec.automatable);
        EXPECT_EQ (parameter->getLabel(), juce::String (spec.unit));

        // Toggles must become bool parameters, choices must become choice parameters with one
        // entry per table choice, and both numeric kinds must become float parameters.
        switch (spec.kind)
        {
            case Kind::toggle: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr); break;
            case Kind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
                ASSERT_NE (choice, nullptr);
                EXPECT_EQ (choice->choices.size(), static_cast<int> (spec.choices.size()));
                break;
            }
            case Kind::linear:
            case Kind::logarithmic: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr); break;
        }

        // The host's default position maps back to itself, close to the table default.
        const auto position = parameter->getDefaultValue();
        const auto value = parameter->convertFrom0to1 (position);
        // The tolerance is relative, at least 1e-6. For example, the release default of 150 allows
        // 1.5e-4.
        EXPECT_NEAR (value, spec.defaultValue, 1e-6f * std::max (1.0f, std::abs (spec.defaultValue)));
        // Converting the recovered value back must land on exactly the default position.
        EXPECT_EQ (parameter->convertTo0to1 (value), position);
    }
}

TEST (ParameterLayout, HostTextIsFormattedAndClamped)
{
    LayoutHolder holder;
    auto& ceiling = holder.parameter ("ceiling_db");
    auto& release = holder.parameter ("release_ms");

    const auto valueOf = [] (juce::RangedAudioParameter& p, const char* text)
    { return p.convertFrom0to1 (p.getValueForText (text)); };

    // Parsing accepts surrounding spaces and a unit, and clamps out-of-range text, so "12" becomes
    // 0. Unparsable text gives the minimum, 10, while "nan" gives the default, 150.
    EXPECT_FLOAT_EQ (valueOf (ceiling, " -3.5 dB "), -3.5f);
    EXPECT_EQ (valueOf (ceiling, "12"), 0.0f);
    EXPECT_EQ (valueOf (release, "fast"), 10.0f);
    EXPECT_FLOAT_EQ (valueOf (release, "nan"), 150.0f);

    // Host text omits the unit and matches formatValue without the unit, e.g. "-1.00" and "1000".
    EXPECT_EQ (ceiling.getText (ceiling.convertTo0to1 (-1.0f), 0), "-1.00");
    EXPECT_EQ (release.getText (release.convertTo0to1 (1000.0f), 0), "1000");
}

//==============================================================================
auto fieldsOf (const ozl::EngineSettings& s)
{
    // The fifteen sound and bypass fields in table order, packed into one tuple so that whole
    // settings compare in a single EXPECT_EQ.
    return std::tuple (s.inputGainDb, s.ceilingDb, s.transientPct, s.releaseMs, s.autoRelease, s.sustainLinkPct,
                       s.peakLinkPct, s.peakReleaseMs, s.guardReleaseMs, s.levellerEnabled, s.levellerThresholdDbfs,
                       s.levellerMaxGrDb, s.levellerAttackMs, s.levellerReleaseMs, s.bypass);
}

TEST (ParameterConversions, DefaultsAreTheTableDefaultsAndTheEngineDefaults)
{
    const auto values = defaultValues();
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (values[i], parameterSpecs()[i].defaultValue) << i;

    EXPECT_EQ (soundOf (values), defaultSound());
    EXPECT_EQ (fieldsOf (toSettings (values)), fieldsOf (ozl::EngineSettings {}));

    // Passes the engine's own default seed. Only the four configuration fields that come from
    // table rows are compared.
    const auto configuration = toConfiguration (values, 48000.0, 2, ozl::EngineConfiguration {}.ditherSeed);
    const ozl::EngineConfiguration engineDefaults;
    EXPECT_EQ (configuration.oversampling, engineDefaults.oversampling);
    EXPECT_EQ (configuration.truePeakEnabled, engineDefaults.truePeakEnabled);
    EXPECT_EQ (configuration.peakLookaheadMs, engineDefaults.peakLookaheadMs);
    EXPECT_EQ (configuration.ditherMode, engineDefaults.ditherMode);
}

TEST (ParameterConversions, SettingsTakeEachRowInItsField)
{
    auto values = defaultValues();
    // Fourteen sound values in row order, each differing from its default.
    const float sound[] { -6.5f, -2.25f, 12.5f, 480.0f, 0.0f, 35.0f, 65.0f, 4.5f, 120.0f, 1.0f, -27.5f, 4.75f, 750.0f, 3500.0f };
    std::copy (std::begin (sound), std::end (sound), values.begin());
    // Bypass at exactly 0.5 must already count as on.
    values[14] = 0.5f;

    EXPECT_EQ (fieldsOf (toSettings (values)),
               std::tuple (-6.5, -2.25, 12.5, 480.0, false, 35.0, 65.0, 4.5, 120.0, true, -27.5, 4.75, 750.0, 3500.0, true));

    // The toggle threshold is 0.5: 0.49 reads as off and 0.5 reads as on, for each of the three
    // toggles.
    values[4] = 0.49f;
    values[9] = 0.5f;
    values[14] = 0.49f;
    const auto flags = toSettings (values);
    EXPECT_FALSE (flags.autoRelease);
    EXPECT_TRUE (flags.levellerEnabled);
    EXPECT_FALSE (flags.bypass);
}

TEST (ParameterConversions, FactoryPresetsPassUnchanged)
{
    for (const auto& preset : ozl::factoryPresets())
    {
        auto values = defaultValues();
        // A preset goes into the values array through its sound and must come back from toSettings
        // with every field equal.
        setSound (values, soundFromSettings (preset.settings));
        EXPECT_EQ (fieldsOf (toSettings (values)), fieldsOf (preset.settings)) << preset.name;
    }
}

TEST (ParameterConversions, SoundFromSettingsMakesALegalSound)
{
    ozl::EngineSettings settings;
    settings.ceilingDb = 3.0;
    settings.releaseMs = kNaN;
    settings.bypass = true;
    settings.levellerEnabled = true;

    // The settings are made legal: the ceiling of 3 is clamped to 0, and the NaN release takes its
    // default of 150.
    const auto sound = soundFromSettings (settings);
    EXPECT_EQ (sound[indexOf ("ceiling_db")], 0.0f);
    EXPECT_EQ (sound[indexOf ("release_ms")], 150.0f);
    EXPECT_EQ (sound[indexOf ("leveller_enabled")], 1.0f);
    EXPECT_EQ (sound[indexOf ("auto_release")], 1.0f);

    settings.bypass = false;
    // Bypass is not part of the sound, so changing it leaves the sound identical.
    EXPECT_EQ (soundFromSettings (settings), sound);
}

TEST (ParameterConversions, SetSoundLeavesBypassAndConfiguration)
{
    auto values = defaultValues();
    // Indices 14 and up are bypass and configuration. They are set to 1 so that any write by
    // setSound would show.
    for (std::size_t i = 14; i < values.size(); ++i)
        values[i] = 1.0f;

    SoundValues sound {};
    sound.fill (0.0f);
    setSound (values, sound);

    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (values[i], i < 14 ? 0.0f : 1.0f) << i;
}

struct ConfigurationCase
{
    const char* id;
    float value;
    int oversampling;
    ozl::DitherMode dither;
    bool truePeak;
};

TEST (ParameterConversions, Configuration)
{
    using ozl::DitherMode;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Each case changes one row from the defaults, so the other columns show the default 4x, off
    // and true peak on. The oversampling index rounds half up to a factor, with 2.4 giving 4x and
    // 2.5 giving 8x, and it clamps at both ends; NaN gives 1x here, unlike clampValue. Dither
    // rounds half up too, but any value past the last index gives off rather than the last mode.
    const ConfigurationCase cases[] {
        { "audio_oversampling", 2.4f, 4, DitherMode::off, true },
        { "audio_oversampling", 2.5f, 8, DitherMode::off, true },
        { "audio_oversampling", 3.7f, 8, DitherMode::off, true },
        { "audio_oversampling", -1.0f, 1, DitherMode::off, true },
        { "audio_oversampling", 1e30f, 8, DitherMode::off, true },
        { "audio_oversampling", nan, 1, DitherMode::off, true },
        { "dither_mode", 1.49f, 4, DitherMode::tpdf16, true },
        { "dither_mode", 1.5f, 4, DitherMode::tpdf24, true },
        { "dither_mode", 2.5f, 4, DitherMode::off, true },
        { "dither_mode", 7.0f, 4, DitherMode::off, true },
        { "dither_mode", -1e30f, 4, DitherMode::off, true },
        { "true_peak_enabled", 0.5f, 4, DitherMode::off, true },
        { "true_peak_enabled", 0.49f, 4, DitherMode::off, false },
    };

    for (const auto& c : cases)
    {
        auto values = defaultValues();
        values[indexOf (c.id)] = c.value;
        // The rate, channel count and seed must pass through into the configuration untouched.
        const auto configuration = toConfiguration (values, 44100.0, 1, 1234u);

        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.value));
        EXPECT_EQ (configuration.oversampling, c.oversampling);
        EXPECT_EQ (oversamplingFactor (values), c.oversampling);
        EXPECT_EQ (configuration.ditherMode, c.dither);
        EXPECT_EQ (ditherMode (values), c.dither);
        EXPECT_EQ (configuration.truePeakEnabled, c.truePeak);
        EXPECT_EQ (configuration.sampleRate, 44100.0);
        EXPECT_EQ (configuration.channels, 1);
        EXPECT_EQ (configuration.ditherSeed, 1234u);
    }

    auto values = defaultValues();
    // The lookahead is quantised like physicalValue, so float noise disappears.
    values[indexOf ("peak_lookahead_ms")] = 2.0000004f;
    EXPECT_EQ (toConfiguration (values, 48000.0, 2, 0).peakLookaheadMs, 2.0);
    values[indexOf ("peak_lookahead_ms")] = 9.0f; // the engine clamps the lookahead, not the conversion
    EXPECT_EQ (toConfiguration (values, 48000.0, 2, 0).peakLookaheadMs, 9.0);
}

TEST (ParameterConversions, DitherIndexNamesTheMode)
{
    // The mode maps to its choice index. An unknown mode value falls back to 0, and the index
    // selects the matching name in kDitherNames.
    EXPECT_EQ (ditherIndex (ozl::DitherMode::off), 0.0f);
    EXPECT_EQ (ditherIndex (ozl::DitherMode::tpdf16), 1.0f);
    EXPECT_EQ (ditherIndex (ozl::DitherMode::tpdf24), 2.0f);
    EXPECT_EQ (ditherIndex (static_cast<ozl::DitherMode> (9)), 0.0f);
    EXPECT_STREQ (kDitherNames[static_cast<std::size_t> (ditherIndex (ozl::DitherMode::tpdf24))], "TPDF 24-bit");
}

} // namespace
