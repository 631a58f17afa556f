#pragma once

#include "StateSchema.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace ozl::plugin
{

// The user-preset files: one preset per file in one folder. Every call looks at
// the file system afresh; message thread only.
class PresetStore
{
public:
    explicit PresetStore (juce::File presetFolder);

    // Where users look for application data: the user data folder of the XDG
    // base directories on Linux, the audio presets of the user's Library on macOS.
    // Not created here.
    static juce::File defaultFolder();

    // The preset files, sorted by name without regard to letter case.
    juce::Array<juce::File> list() const;

    std::optional<UserPreset> load (const juce::File& file) const;

    // The file a preset of this name is saved to; always a child of the folder.
    juce::File fileFor (const juce::String& name) const;

    // Writes through a temporary file, so a failure leaves any older file intact.
    juce::Result save (const UserPreset& preset) const;

    // Set at construction and never changed, so any thread may read it.
    const juce::File folder;
};

} // namespace ozl::plugin
