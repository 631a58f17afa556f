#pragma once

#include "OzlBundlePath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace ozl::hosttest
{

// The bundle folder ("Ozra's Limiter.vst3") of the plug-in binary this build made.
inline juce::File bundleFolder()
{
    return juce::File (OZL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline juce::OwnedArray<juce::PluginDescription> describeBundle (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundleFolder().getFullPathName());
    return found;
}

// Loads the built bundle through JUCE's VST3 hosting, as a DAW does.
inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    auto found = describeBundle (format);
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The plug-in's VST3 component, as the host holds it.
inline Steinberg::Vst::IComponent* componentOf (const juce::AudioPluginInstance& plugin)
{
    struct Finder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

        Steinberg::Vst::IComponent* component = nullptr;
    };

    Finder finder;
    plugin.getExtensions (finder);
    return finder.component;
}

// A hosted parameter by the name the plug-in gives it.
inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

} // namespace ozl::hosttest
