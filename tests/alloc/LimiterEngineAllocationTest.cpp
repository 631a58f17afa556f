// Proves that the engine's audio road never touches the heap or takes a lock:
// the probe counts both on this thread, armed only around the calls under test.

#include "LimiterEngine.h"
#include "../support/RealtimeProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace
{

using ozl::EngineSettings;
using ozl::LimiterEngine;

template <typename Sample>
struct StereoBuffer
{
    std::vector<Sample> left, right;
    Sample* channels[2];

    explicit StereoBuffer (int n) : left (static_cast<std::size_t> (n)), right (static_cast<std::size_t> (n)), channels { left.data(), right.data() } {}

    void fill (std::mt19937& random, double amplitude)
    {
        std::uniform_real_distribution<double> uniform (-amplitude, amplitude);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = static_cast<Sample> (uniform (random));
            right[i] = static_cast<Sample> (uniform (random));
        }
    }
};

// The probe must see what it is meant to see, or the test below proves nothing.
TEST (LimiterEngineAllocation, ProbeSeesHeapAndLockUse)
{
    // Stored through a volatile so the compiler cannot drop the allocations.
    static void* volatile sink = nullptr;
    std::mutex mutex;
    const auto counts = ozl::testsupport::countRealtimeViolations ([&] {
        auto block = std::make_unique<int> (3);
        sink = block.get();
        sink = std::malloc (16);
        std::free (sink);
        const std::lock_guard<std::mutex> scope (mutex);
    });
    EXPECT_GE (counts.heap, 2);
    EXPECT_GE (counts.locks, 1);
}

// Everything the audio thread and the editor do after preparation:
// settings, transport, commands, audition, bypass, reset, both sample types,
// odd block sizes, loud and invalid input, and the readers.
TEST (LimiterEngineAllocation, ProcessingAllocatesNothing)
{
    for (const auto dither : { ozl::DitherMode::off, ozl::DitherMode::tpdf16 })
    {
        LimiterEngine engine;
        ozl::EngineConfiguration config;
        config.ditherMode = dither;
        ASSERT_EQ (engine.prepare (config), ozl::EngineStatus::ready);

        StereoBuffer<float> floats (1000);
        StereoBuffer<double> doubles (777);
        std::mt19937 random (1);
        EngineSettings settings;
        settings.levellerEnabled = true;
        ozl::HistoryPoint point;

        ozl::testsupport::armRealtimeProbe();
        for (int block = 0; block < 60; ++block)
        {
            settings.ceilingDb = block % 7 == 0 ? -6.0 : -1.0;
            settings.bypass = block % 20 == 10;
            settings.inputGainDb = block % 3 == 0 ? 24.0 : 0.0;
            engine.setTransport (true, block % 5 != 0, block % 11 == 0);
            engine.setSettings (settings);
            if (block == 5)
                engine.learnCommand.exchange (1);
            if (block == 15)
                engine.commandFlags.exchange (1);
            if (block == 25)
                engine.auditionEnabled.exchange (true);
            if (block == 30)
                engine.integrationMode.exchange (1);
            if (block == 40)
                engine.reset();

            floats.fill (random, 3.0);
            doubles.fill (random, 3.0);
            doubles.left[3] = std::numeric_limits<double>::quiet_NaN();
            engine.process (floats.channels, 2, 1000);
            engine.process (doubles.channels, 2, 777);
            engine.process (doubles.channels, 2, 1);

            (void) engine.readMeasurements();
            (void) engine.takeLevelPeaks();
            while (engine.readHistoryPoint (point))
            {
            }
        }
        const auto counts = ozl::testsupport::disarmRealtimeProbe();

        EXPECT_EQ (counts.heap, 0);
        EXPECT_EQ (counts.locks, 0);
    }
}

} // namespace
