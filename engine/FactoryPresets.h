#pragma once

#include "EngineRecords.h"

#include <optional>
#include <span>
#include <string_view>

namespace ozl
{

// One built-in preset: a complete sound plus the text the editor shows for it.
struct FactoryPreset
{
    std::string_view name;
    std::string_view category;
    std::string_view description;
    EngineSettings settings;
    std::optional<DitherMode> suggestedDither;
};

// The fifteen presets in menu order; presets of one category stand together.
std::span<const FactoryPreset> factoryPresets() noexcept;

// Exact, case-sensitive lookup; null when no preset has this name.
const FactoryPreset* findFactoryPreset (std::string_view name) noexcept;

} // namespace ozl
