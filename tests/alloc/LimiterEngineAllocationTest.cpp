// Proves that the audio road never touches the heap: global operator new and,
// outside sanitizer builds, malloc and friends are replaced by counting
// versions, and counting is armed only around the calls under test.

#include "LimiterEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <vector>

namespace
{

std::atomic<bool> armed { false };
std::atomic<long> allocations { 0 };

void noteAllocation() noexcept
{
    if (armed.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (std::size_t size)
{
    noteAllocation();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto a = static_cast<std::size_t> (alignment);
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__)
// glibc lets a program replace malloc; forwarding to its own entry points
// keeps every block glibc's, so mixing with its internal callers is safe.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void free (void* p) noexcept
{
    __libc_free (p);
}
}
#endif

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

TEST (LimiterEngineAllocation, CountingIsLive)
{
    armed = true;
    auto* p = new int (3);
    armed = false;
    delete p;
    EXPECT_GE (allocations.exchange (0), 1);

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__)
    armed = true;
    void* q = std::malloc (16);
    armed = false;
    std::free (q);
    EXPECT_EQ (allocations.exchange (0), 1);
#endif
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

        allocations = 0;
        armed = true;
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
        armed = false;

        EXPECT_EQ (allocations.load(), 0);
    }
}

} // namespace
