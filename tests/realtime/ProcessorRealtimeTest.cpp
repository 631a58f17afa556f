// The audio road of the processor must neither touch the heap nor take a lock:
// malloc and its relatives and pthread_mutex_lock are interposed here, and
// counting is armed only on the thread under test and only around processBlock.

#include "PluginProcessor.h"
#include "../plugin/ScriptedPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

namespace
{

thread_local bool armed = false;
thread_local long heapCalls = 0;
thread_local long lockCalls = 0;

void noteHeap() noexcept
{
    if (armed)
        ++heapCalls;
}

using MutexLock = int (*) (pthread_mutex_t*);

MutexLock realMutexLock() noexcept
{
    static const auto real = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}

} // namespace

// operator new and JUCE's heap blocks both end in these.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size) noexcept
{
    noteHeap();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteHeap();
    return __libc_calloc (count, size);
}

void* realloc (void* block, std::size_t size) noexcept
{
    noteHeap();
    return __libc_realloc (block, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteHeap();
    return __libc_memalign (alignment, size);
}

int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    if (armed)
        ++lockCalls;
    return realMutexLock() (mutex);
}
}

namespace
{

// Counts heap and lock calls made by one piece of work on this thread.
struct Counts
{
    long heap = 0;
    long locks = 0;
};

template <typename Work>
Counts count (Work&& work)
{
    heapCalls = lockCalls = 0;
    armed = true;
    work();
    armed = false;
    return { heapCalls, lockCalls };
}

// The counters must see what they are meant to see, or the tests below prove nothing.
TEST (RealtimeCounters, SeeHeapAndLockUse)
{
    juce::CriticalSection lock;
    const auto counts = count ([&] {
        auto block = std::make_unique<int[]> (64);
        juce::HeapBlock<float> heap (128);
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

        const auto counts = count ([&] { processor.processBlock (buffer, midi); });
        ASSERT_EQ (counts.heap, 0) << "block " << block;
        ASSERT_EQ (counts.locks, 0) << "block " << block;

        if (head.playing)
            head.time += samples;
    }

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
