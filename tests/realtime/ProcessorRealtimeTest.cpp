// The audio road of the processor must neither touch the heap nor take a lock;
// the probe counts both on the thread under test, only around processBlock.

#include "PluginProcessor.h"
#include "../plugin/ScriptedPlayHead.h"
#include "../support/RealtimeProbe.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{

using ozl::testsupport::countRealtimeViolations;

// The counters must see what they are meant to see, or the tests below prove nothing.
TEST (RealtimeCounters, SeeHeapAndLockUse)
{
    // Stored through a volatile so the compiler cannot drop the allocations.
    static void* volatile sink = nullptr;
    juce::CriticalSection lock;
    const auto counts = countRealtimeViolations ([&] {
        auto block = std::make_unique<int[]> (64);
        sink = block.get();
        juce::HeapBlock<float> heap (128);
        sink = heap.get();
        const juce::ScopedLock scope (lock);
    });
    EXPECT_GE (counts.heap, 2);
    EXPECT_GE (counts.locks, 1);
}

template <typename Sample>
void expectLockAndAllocationFree (double rate, const juce::AudioChannelSet& layout)
{
    ozl::plugin::PluginProcessor processor (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                .getChildFile ("ozl-realtime-test-presets"));
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    ASSERT_TRUE (processor.setBusesLayout (buses));

    ozl::test::ScriptedPlayHead head;
    head.playing = true;
    head.time = 48000; // a jump at the start: the engine resets on the audio thread
    processor.setPlayHead (&head);
    processor.prepareToPlay (rate, 512);

    const int channels = layout.size();
    juce::AudioBuffer<Sample> buffer (channels, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);

    auto& bypass = *processor.parameters.getParameter ("bypass");
    auto& ceiling = *processor.parameters.getParameter ("ceiling_db");

    for (int block = 0; block < 40; ++block)
    {
        // Blocks of varying length, loud noise, automation and bypass changes between blocks.
        const int samples = block % 5 == 0 ? 1 : 512 - block;
        buffer.setSize (channels, samples, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, static_cast<Sample> (random.nextFloat() * 8.0f - 4.0f));

        ceiling.setValueNotifyingHost (random.nextFloat());
        bypass.setValueNotifyingHost (block % 10 < 5 ? 0.0f : 1.0f);
        head.playing = block % 16 != 15;
        if (block == 20)
            head.time += 96000; // a loop during playback

        const auto counts = countRealtimeViolations ([&] { processor.processBlock (buffer, midi); });
        ASSERT_EQ (counts.heap, 0) << "block " << block;
        ASSERT_EQ (counts.locks, 0) << "block " << block;

        if (head.playing)
            head.time += samples;
    }

    // Hosts may reset from the audio thread (the VST3 wrapper does so when processing stops).
    const auto counts = countRealtimeViolations ([&] { processor.reset(); });
    EXPECT_EQ (counts.heap, 0);
    EXPECT_EQ (counts.locks, 0);

    processor.setPlayHead (nullptr);
}

TEST (ProcessorAudioRoad, NeitherAllocatesNorLocks)
{
    using Set = juce::AudioChannelSet;
    expectLockAndAllocationFree<float> (48000.0, Set::stereo());
    expectLockAndAllocationFree<double> (96000.0, Set::stereo());
    expectLockAndAllocationFree<float> (44100.0, Set::mono());
    expectLockAndAllocationFree<float> (32000.0, Set::stereo()); // unsupported: the engine is silent
}

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
