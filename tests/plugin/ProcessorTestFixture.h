#pragma once

#include "PluginProcessor.h"
#include "../support/TemporaryFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <memory>

namespace ozl::plugin::test
{

// Counts what the processor tells its host: non-parameter state changes,
// latency changes, parameter changes and gestures; keeps the last value it
// heard of each parameter, as a host's own copy. Atomic, since some tests
// change parameters from two threads at once.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        ++parameterChanges;
        if (index >= 0 && index < static_cast<int> (values.size()))
            values[static_cast<std::size_t> (index)] = newValue;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
        if (details.latencyChanged)
            ++latencyChanges;
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }

    void clear() { parameterChanges = stateChanges = latencyChanges = gestures = 0; }

    std::atomic<int> parameterChanges = 0;
    std::atomic<int> stateChanges = 0;
    std::atomic<int> latencyChanges = 0;
    std::atomic<int> gestures = 0;
    std::array<std::atomic<float>, kNumParameters> values {};
};

// Holds the first parameter change it hears of, on whatever thread, until
// resumed: a change of the processor can be stopped halfway.
class PauseOnFirstChange : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged (int, float) override
    {
        if (armed.exchange (false))
        {
            reached.set_value();
            resume.get_future().wait();
        }
    }
    void parameterGestureChanged (int, bool) override {}

    std::atomic<bool> armed { true };
    std::promise<void> reached, resume;
};

// A processor with its own empty preset folder, so no test touches the
// user's presets, and a recorder of what it tells the host.
class ProcessorFixture : public ::testing::Test
{
protected:
    ProcessorFixture()
    {
        processor = std::make_unique<PluginProcessor> (presetFolder);
        processor->addListener (&host);
    }

    ~ProcessorFixture() override
    {
        processor->removeListener (&host);
        processor.reset();
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor->parameters.getParameter (id); }

    // Sets a value in the parameter's own unit, as host automation would.
    void set (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // A user edit: the value change inside one gesture.
    void edit (const char* id, float value)
    {
        auto& p = parameter (id);
        p.beginChangeGesture();
        set (id, value);
        p.endChangeGesture();
    }

    float value (const char* id) const { return processor->currentValues()[*parameterIndex (id)]; }

    // The configuration timer's ticks while audio flows with the transport
    // stopped: the output fades out over the next blocks, then a pending
    // change applies.
    void serviceWhileAudioFlows()
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        for (int round = 0; round < 16 && processor->configurationPending(); ++round)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            processor->serviceConfiguration();
        }
    }

    const ozl::test::TemporaryFolder root { "ozl-processor-test" };
    const juce::File presetFolder = root.get().getChildFile ("Presets");
    HostRecorder host;
    std::unique_ptr<PluginProcessor> processor;
};

} // namespace ozl::plugin::test
