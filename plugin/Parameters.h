#pragma once

#include "EngineRecords.h"

#include <juce_core/juce_core.h>

// The state and preset readers are also built on juce_core alone (the fuzz
// target); only the host parameters need the processor module.
#if JUCE_MODULE_AVAILABLE_juce_audio_processors
 #include <juce_audio_processors/juce_audio_processors.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ozl::plugin
{

enum class ParameterKind : int
{
    linear = 0,
    logarithmic = 1,
    choice = 2,
    toggle = 3,
};

// One row of the parameter table. Values are in the row's own unit.
struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float minimum;
    float maximum;
    float defaultValue;
    const char* unit;
    std::span<const char* const> choices;
    bool automatable;
};

inline constexpr std::size_t kNumParameters = 19;
inline constexpr std::size_t kNumSoundParameters = 14;

inline constexpr std::array<const char*, 4> kOversamplingNames { "1x", "2x", "4x", "8x" };
inline constexpr std::array<const char*, 3> kDitherNames { "Off", "TPDF 16-bit", "TPDF 24-bit" };

// The 19 values in table order, each in its row's unit.
using ParameterValues = std::array<float, kNumParameters>;

// The sound: rows 0 to 13. Bypass and the configuration rows stay outside it.
using SoundValues = std::array<float, kNumSoundParameters>;

const std::array<ParameterSpec, kNumParameters>& parameterSpecs() noexcept;
std::optional<std::size_t> parameterIndex (std::string_view id) noexcept;

// Any number from outside (state, presets, host text) as a legal value of the row.
float clampValue (std::size_t index, double value) noexcept;

// The quantised value the engine works with; runs on the audio thread.
double physicalValue (std::size_t index, float raw) noexcept;

juce::NormalisableRange<float> rangeFor (const ParameterSpec& spec);
juce::String formatValue (std::size_t index, float value, bool withUnit);

// A number as text whatever the process locale: with 0 decimals in general
// notation (six significant digits, exponent form below 1e-4 and from 1e6),
// otherwise in fixed notation with that many digits after the point.
juce::String formatNumber (double value, int decimals);

#if JUCE_MODULE_AVAILABLE_juce_audio_processors
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
#endif

ParameterValues defaultValues() noexcept;
SoundValues defaultSound() noexcept;
SoundValues soundOf (const ParameterValues& values) noexcept;
void setSound (ParameterValues& values, const SoundValues& sound) noexcept;
SoundValues soundFromSettings (const EngineSettings& settings) noexcept;

// Runs on the audio thread for every block.
EngineSettings toSettings (const ParameterValues& values) noexcept;
EngineConfiguration toConfiguration (const ParameterValues& values, double sampleRate, int channels,
                                     std::uint64_t seed) noexcept;
int oversamplingFactor (const ParameterValues& values) noexcept;
DitherMode ditherMode (const ParameterValues& values) noexcept;
float ditherIndex (DitherMode mode) noexcept;

} // namespace ozl::plugin
