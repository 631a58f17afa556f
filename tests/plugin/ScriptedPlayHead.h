#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ozl::test
{

// A host transport a test moves by hand; it also counts how often it is asked.
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        ++calls;
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        if (knowsTime)
            info.setTimeInSamples (time);
        return info;
    }

    mutable int calls = 0;
    bool hasPosition = true;
    bool knowsTime = true;
    bool playing = false;
    juce::int64 time = 0;
};

} // namespace ozl::test
