#pragma once

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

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

// Deepest element nesting a readable document may have, the root included.
inline constexpr int kMaximumXmlNesting = 32;

// Parses outside text (UTF-8) into an element tree, or refuses it: oversized
// text (above 1 MiB), anything that is not well-formed XML, a document type
// (so no entities beyond the predefined five), and nesting beyond the limit.
// Only elements and their attributes are kept; what follows the root element
// is ignored.
std::unique_ptr<juce::XmlElement> parseDocument (std::string_view text);
std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text);

int clampScale (int scale) noexcept;
int snapGraphRange (int range) noexcept;

} // namespace ozl::plugin
