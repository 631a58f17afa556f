#pragma once

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace ozl::plugin
{

// Where the current preset came from.
enum class PresetOrigin : int
{
    factory = 0,
    user = 1,
    session = 2,
};

// The editor's settings, kept by the processor and saved with the state.
struct InterfaceState
{
    int scale = 100;
    int integration = 0;
    int graphRange = 12;
    bool lowMotion = false;
    bool highContrast = false;
    bool advanced = false;

    bool operator== (const InterfaceState&) const = default;
};

// Everything the plug-in restores from the host's project.
struct PluginState
{
    ParameterValues values = defaultValues();
    std::array<SoundValues, 2> snapshots { defaultSound(), defaultSound() };
    int activeSnapshot = 0;
    juce::String presetName { "Transparent Start" };
    PresetOrigin presetOrigin = PresetOrigin::factory;
    std::optional<SoundValues> presetSound;
    std::uint64_t ditherSeed = EngineConfiguration {}.ditherSeed;
    InterfaceState interface;

    bool operator== (const PluginState&) const = default;
};

// A named sound, stored as one preset file.
struct UserPreset
{
    juce::String name;
    SoundValues sound = defaultSound();

    bool operator== (const UserPreset&) const = default;
};

std::unique_ptr<juce::XmlElement> stateToXml (const PluginState& state);
void writeState (const PluginState& state, juce::MemoryBlock& destination);
std::optional<PluginState> readState (const void* data, int size);
std::optional<PluginState> stateFromXml (const juce::XmlElement& root);

std::unique_ptr<juce::XmlElement> presetToXml (const UserPreset& preset);
std::optional<UserPreset> presetFromXml (const juce::XmlElement& root);

// Deepest element nesting a readable document may have.
inline constexpr int kMaximumXmlNesting = 32;

// The framework's XML parser recurses once per nesting level, accepts any size,
// trusts its text to be valid UTF-8 and can loop forever on odd markup, so
// outside text goes through this: it refuses oversized, damaged (not UTF-8) or
// too deeply nested text, anything but plain well-formed XML (no document
// type, no processing instruction inside the root element), and whatever the
// parser reports as an error.
std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text);

int clampScale (int scale) noexcept;
int snapGraphRange (int range) noexcept;

} // namespace ozl::plugin
