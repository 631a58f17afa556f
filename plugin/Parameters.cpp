/*
 * Describes each of the 19 host parameters in one table and converts their values between the
 * host, stored state, presets, display text and the engine. Outside numbers go through clampValue
 * to become legal row values. The audio side reads them through physicalValue, which quantises
 * them so that tiny float drift does not reach the engine. The first 14 rows form the sound,
 * copied in and out by position. The table order is therefore a contract shared by the row
 * constants, soundFromSettings, toSettings and toConfiguration.
 */
#include "Parameters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace ozl::plugin
{
namespace
{

using Kind = ParameterKind;

// Row order fixes every index used in this file; for each choice row the maximum is the last index
// into its name list (3 for four oversampling names, 2 for three dither names). Every logarithmic
// row has a positive minimum, which the logarithmic range and quantisation need.
constexpr std::array<ParameterSpec, kNumParameters> kSpecs { {
    { "input_gain_db", "Input", Kind::linear, -24.0f, 24.0f, 0.0f, "dB", {}, true },
    { "ceiling_db", "Ceiling", Kind::linear, -12.0f, 0.0f, -1.0f, "dB", {}, true },
    { "transient_pct", "Transient", Kind::linear, 0.0f, 100.0f, 50.0f, "%", {}, true },
    { "release_ms", "Release", Kind::logarithmic, 10.0f, 1000.0f, 150.0f, "ms", {}, true },
    { "auto_release", "Auto Release", Kind::toggle, 0.0f, 1.0f, 1.0f, "", {}, true },
    { "sustain_link_pct", "Stereo Link", Kind::linear, 0.0f, 100.0f, 100.0f, "%", {}, true },
    { "peak_link_pct", "Peak Link", Kind::linear, 0.0f, 100.0f, 100.0f, "%", {}, true },
    { "peak_release_ms", "Peak Release", Kind::logarithmic, 2.0f, 100.0f, 10.0f, "ms", {}, true },
    { "guard_release_ms", "True Peak Recovery", Kind::logarithmic, 30.0f, 250.0f, 50.0f, "ms", {}, true },
    { "leveller_enabled", "Leveller", Kind::toggle, 0.0f, 1.0f, 0.0f, "", {}, true },
    { "leveller_threshold_dbfs", "Leveller Threshold", Kind::linear, -36.0f, -6.0f, -18.0f, "dBFS", {}, true },
    { "leveller_max_gr_db", "Leveller Max Reduction", Kind::linear, 0.0f, 6.0f, 3.0f, "dB", {}, true },
    { "leveller_attack_ms", "Leveller Attack", Kind::logarithmic, 100.0f, 2000.0f, 500.0f, "ms", {}, true },
    { "leveller_release_ms", "Leveller Release", Kind::logarithmic, 500.0f, 5000.0f, 2000.0f, "ms", {}, true },
    { "bypass", "Bypass", Kind::toggle, 0.0f, 1.0f, 0.0f, "", {}, true },
    { "peak_lookahead_ms", "Peak Lookahead", Kind::linear, 0.25f, 5.0f, 2.0f, "ms", {}, false },
    { "audio_oversampling", "Audio Oversampling", Kind::choice, 0.0f, 3.0f, 2.0f, "", kOversamplingNames, false },
    { "true_peak_enabled", "True Peak", Kind::toggle, 0.0f, 1.0f, 1.0f, "", {}, false },
    { "dither_mode", "Dither", Kind::choice, 0.0f, 2.0f, 0.0f, "", kDitherNames, false },
} };

// Rows the conversions address directly.
constexpr std::size_t kAutoRelease = 4;
constexpr std::size_t kLevellerEnabled = 9;
constexpr std::size_t kBypass = 14;
constexpr std::size_t kPeakLookahead = 15;
constexpr std::size_t kOversampling = 16;
constexpr std::size_t kTruePeak = 17;
constexpr std::size_t kDither = 18;

// Anything from 0.5 up counts as on; NaN compares false and so counts as off.
bool isOn (float value) noexcept
{
    return value >= 0.5f;
}

// Nearest choice index, halves away from zero. Values beyond the choices stay
// beyond them (without overflowing); NaN counts as below the first.
int nearestIndex (float value, int last) noexcept
{
    // Clamping to [-1, last + 1] before the cast keeps the int conversion defined: nearestIndex
    // (1e30f, 3) gives 4 and nearestIndex (-7, 3) gives -1, which the callers then clamp or treat
    // as their default.
    const auto v = std::isnan (value) ? -1.0 : std::clamp (static_cast<double> (value), -1.0, last + 1.0);
    return static_cast<int> (std::round (v));
}

} // namespace

const std::array<ParameterSpec, kNumParameters>& parameterSpecs() noexcept
{
    return kSpecs;
}

// A linear search comparing each row id as text; an unknown id gives nullopt.
std::optional<std::size_t> parameterIndex (std::string_view id) noexcept
{
    for (std::size_t i = 0; i < kSpecs.size(); ++i)
        if (id == kSpecs[i].id)
            return i;

    return std::nullopt;
}

// The index is not checked and must be below kNumParameters. NaN and infinities fall back to the
// row default. After clamping, a toggle snaps at 0.5 (0.7 becomes 1) and a choice rounds halves up
// (1.5 becomes 2).
float clampValue (std::size_t index, double value) noexcept
{
    const auto& spec = kSpecs[index];

    if (! std::isfinite (value))
        return spec.defaultValue;

    const auto c = std::clamp (value, static_cast<double> (spec.minimum), static_cast<double> (spec.maximum));

    switch (spec.kind)
    {
        case Kind::toggle: return c >= 0.5 ? 1.0f : 0.0f;
        case Kind::choice: return static_cast<float> (std::round (c));
        case Kind::linear:
        case Kind::logarithmic: break;
    }

    return static_cast<float> (c);
}

// Choices, toggles and non-finite raws pass through unchanged. Other rows are rounded to a decimal
// step, so the engine sees one value for every raw that differs only in float noise.
double physicalValue (std::size_t index, float raw) noexcept
{
    const auto& spec = kSpecs[index];
    const auto v = static_cast<double> (raw);

    if (spec.kind == Kind::choice || spec.kind == Kind::toggle || ! std::isfinite (v))
        return v;

    double scale = 0.0;

    // Only positive values take the significant-digit route, since log10 needs one. For release
    // 150 ms, floor (log10 150) is 2, so the scale is 1000 and the value rounds to 0.001 ms. Other
    // values use the span-based step below.
    if (spec.kind == Kind::logarithmic && raw > 0.0f)
    {
        // Six significant digits.
        scale = std::pow (10.0, 5.0 - std::floor (std::log10 (v)));
    }
    else
    {
        // A step that keeps the span between 1 and 10 at six digits.
        auto span = static_cast<double> (spec.maximum) - static_cast<double> (spec.minimum);
        // Worked spans: input gain spans 48, divided once to 4.8, giving scale 1e5 (steps of
        // 0.00001 dB). Percentages span 100, divided twice to 1.0, giving 1e4. Lookahead spans
        // 4.75, leaving scale at 1e6.
        scale = 1000000.0;

        while (span >= 10.0)
        {
            span /= 10.0;
            scale /= 10.0;
        }

        while (span < 1.0)
        {
            span *= 10.0;
            scale *= 10.0;
        }
    }

    return std::round (v * scale) / scale;
}

// Logarithmic rows map position p to min * (max / min)^p. Both lambdas pin the ends, so positions
// 0 and 1 give the exact bounds. Choices step by whole numbers; linear and toggle rows are
// continuous.
juce::NormalisableRange<float> rangeFor (const ParameterSpec& spec)
{
    switch (spec.kind)
    {
        case Kind::logarithmic:
            return { spec.minimum, spec.maximum,
                     [] (float start, float end, float position)
                     {
                         if (position <= 0.0f)
                             return start;
                         if (position >= 1.0f)
                             return end;
                         return start * std::pow (end / start, position);
                     },
                     [] (float start, float end, float value)
                     {
                         const auto r = std::log (value / start) / std::log (end / start);
                         if (r < 0.0f)
                             return 0.0f;
                         if (r > 1.0f)
                             return 1.0f;
                         return r;
                     } };

        case Kind::choice: return { spec.minimum, spec.maximum, 1.0f, 1.0f };
        case Kind::linear:
        case Kind::toggle: break;
    }

    return { spec.minimum, spec.maximum, 0.0f, 1.0f };
}

// std::to_chars ignores the locale. The 400-byte buffer holds the longest fixed form of a finite
// double, which is about 309 integer digits plus sign, point and the one or two decimals
// formatValue asks for.
juce::String formatNumber (double value, int decimals)
{
    std::array<char, 400> buffer {};
    const auto result = decimals > 0
                          ? std::to_chars (buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals)
                          : std::to_chars (buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 6);
    return { buffer.data(), static_cast<std::size_t> (result.ptr - buffer.data()) };
}

// Decimals follow the unit. For ms, 2.5 gives "2.50", 50 gives "50.0" and 150 gives "150". Percent
// and unitless rows use the general six-digit form, so 50 prints as "50".
juce::String formatValue (std::size_t index, float value, bool withUnit)
{
    const auto& spec = kSpecs[index];
    const juce::String unit (spec.unit);

    int decimals = 0;
    if (unit == "dB")
        decimals = 2;
    else if (unit == "dBFS")
        decimals = 1;
    else if (unit == "ms")
        decimals = value < 10.0f ? 2 : (value < 100.0f ? 1 : 0);

    auto text = formatNumber (value, decimals);

    // The index is compared with an optional, so this holds only for the input gain row. It shows
    // a boost as "+3.00".
    if (unit == "dB" && value > 0.0f && index == parameterIndex ("input_gain_db"))
        text = "+" + text;

    // Percent attaches without a space ("50%"); other units take one ("-1.00 dB").
    if (withUnit && unit.isNotEmpty())
        text << (unit == "%" ? "" : " ") << unit;

    return text;
}

#if JUCE_MODULE_AVAILABLE_juce_audio_processors
// Adds one parameter per row in table order, each with version 1 of its id. Toggle defaults become
// bools, and choice defaults become the int index into labels taken from the row's name span.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (std::size_t index = 0; index < kSpecs.size(); ++index)
    {
        const auto& spec = kSpecs[index];
        const juce::ParameterID id { spec.id, 1 };

        switch (spec.kind)
        {
            case Kind::toggle:
                layout.add (std::make_unique<juce::AudioParameterBool> (
                    id, spec.name, spec.defaultValue >= 0.5f,
                    juce::AudioParameterBoolAttributes().withAutomatable (spec.automatable)));
                break;

            case Kind::choice:
            {
                juce::StringArray labels;
                for (const auto* label : spec.choices)
                    labels.add (label);

                layout.add (std::make_unique<juce::AudioParameterChoice> (
                    id, spec.name, labels, static_cast<int> (spec.defaultValue),
                    juce::AudioParameterChoiceAttributes().withAutomatable (spec.automatable)));
                break;
            }

            case Kind::linear:
            case Kind::logarithmic:
            {
                const auto range = rangeFor (spec);

                // A default the host's default position maps back to exactly.
                auto value = spec.defaultValue;
                // At most four round trips: position to value and back until the position
                // reproduces itself. The stored default then sits exactly where the host's default
                // position lands.
                for (int pass = 0; pass < 4; ++pass)
                {
                    const auto position = range.convertTo0to1 (value);
                    value = range.convertFrom0to1 (position);
                    if (range.convertTo0to1 (value) == position)
                        break;
                }

                // Host text shows the number without the unit, which the label carries. Typed text
                // is trimmed, parsed as a double and passed through clampValue, so an out-of-range
                // entry lands on the nearest bound.
                const auto attributes =
                    juce::AudioParameterFloatAttributes()
                        .withLabel (spec.unit)
                        .withAutomatable (spec.automatable)
                        .withStringFromValueFunction ([index] (float v, int) { return formatValue (index, v, false); })
                        .withValueFromStringFunction ([index] (const juce::String& text)
                                                      { return clampValue (index, text.trim().getDoubleValue()); });

                layout.add (std::make_unique<juce::AudioParameterFloat> (id, spec.name, range, value, attributes));
                break;
            }
        }
    }

    return layout;
}
#endif

// The reference all default sound and default state starts from.
ParameterValues defaultValues() noexcept
{
    ParameterValues values {};
    for (std::size_t i = 0; i < kSpecs.size(); ++i)
        values[i] = kSpecs[i].defaultValue;
    return values;
}

SoundValues defaultSound() noexcept
{
    return soundOf (defaultValues());
}

// Copies the first 14 values by position, which is correct only because the sound rows lead the
// table.
SoundValues soundOf (const ParameterValues& values) noexcept
{
    SoundValues sound {};
    std::copy_n (values.begin(), sound.size(), sound.begin());
    return sound;
}

// Writes only rows 0 to 13, leaving bypass and the configuration rows as they were.
void setSound (ParameterValues& values, const SoundValues& sound) noexcept
{
    std::copy (sound.begin(), sound.end(), values.begin());
}

// The array order must follow rows 0 to 13 exactly. Booleans become 1 or 0, and each value is
// clamped to its row, so a non-finite setting becomes that row's default.
SoundValues soundFromSettings (const EngineSettings& settings) noexcept
{
    const auto flag = [] (bool on) { return on ? 1.0 : 0.0; };
    const std::array<double, kNumSoundParameters> raw {
        settings.inputGainDb,           settings.ceilingDb,       settings.transientPct,
        settings.releaseMs,             flag (settings.autoRelease), settings.sustainLinkPct,
        settings.peakLinkPct,           settings.peakReleaseMs,   settings.guardReleaseMs,
        flag (settings.levellerEnabled), settings.levellerThresholdDbfs, settings.levellerMaxGrDb,
        settings.levellerAttackMs,      settings.levellerReleaseMs,
    };

    SoundValues sound {};
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = clampValue (i, static_cast<float> (raw[i]));
    return sound;
}

// The literal indices follow the table rows. Toggles go through isOn rather than physicalValue, so
// any value from 0.5 up enables them.
EngineSettings toSettings (const ParameterValues& values) noexcept
{
    const auto physical = [&values] (std::size_t index) { return physicalValue (index, values[index]); };

    EngineSettings settings;
    settings.inputGainDb = physical (0);
    settings.ceilingDb = physical (1);
    settings.transientPct = physical (2);
    settings.releaseMs = physical (3);
    settings.autoRelease = isOn (values[kAutoRelease]);
    settings.sustainLinkPct = physical (5);
    settings.peakLinkPct = physical (6);
    settings.peakReleaseMs = physical (7);
    settings.guardReleaseMs = physical (8);
    settings.levellerEnabled = isOn (values[kLevellerEnabled]);
    settings.levellerThresholdDbfs = physical (10);
    settings.levellerMaxGrDb = physical (11);
    settings.levellerAttackMs = physical (12);
    settings.levellerReleaseMs = physical (13);
    settings.bypass = isOn (values[kBypass]);
    return settings;
}

// Only the configuration rows are read here. Rate, channel count and dither seed come from the
// caller unchanged.
EngineConfiguration toConfiguration (const ParameterValues& values, double sampleRate, int channels,
                                     std::uint64_t seed) noexcept
{
    EngineConfiguration configuration;
    configuration.sampleRate = sampleRate;
    configuration.channels = channels;
    configuration.oversampling = oversamplingFactor (values);
    configuration.truePeakEnabled = isOn (values[kTruePeak]);
    configuration.peakLookaheadMs = physicalValue (kPeakLookahead, values[kPeakLookahead]);
    configuration.ditherMode = ditherMode (values);
    configuration.ditherSeed = seed;
    return configuration;
}

int oversamplingFactor (const ParameterValues& values) noexcept
{
    // The index picks a power of two. Index 2 gives 4x, NaN becomes -1 and clamps to 1x, and 1e30
    // becomes 4 and clamps to 8x.
    return 1 << std::clamp (nearestIndex (values[kOversampling], 3), 0, 3);
}

DitherMode ditherMode (const ParameterValues& values) noexcept
{
    // Any value that rounds to something other than 1 or 2, NaN included, selects no dither.
    switch (nearestIndex (values[kDither], 2))
    {
        case 1: return DitherMode::tpdf16;
        case 2: return DitherMode::tpdf24;
        default: return DitherMode::off;
    }
}

// Returns each mode's position in kDitherNames, so ditherMode of a value array holding this index
// gives back the same mode.
float ditherIndex (DitherMode mode) noexcept
{
    switch (mode)
    {
        case DitherMode::tpdf16: return 1.0f;
        case DitherMode::tpdf24: return 2.0f;
        case DitherMode::off: break;
    }

    return 0.0f;
}

} // namespace ozl::plugin
