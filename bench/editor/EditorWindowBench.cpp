// The open editor's cost while audio plays: the plug-in's window at 100 % on
// the desktop (software rendering; run under xvfb-run), its view refreshing
// at 30 Hz, while another thread plays programme through the processor in
// real time. Reports each thread's CPU time as a share of one core.
#include "PluginEditor.h"
#include "../../tests/support/BareXServer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace juce
{
// JUCE's own message pump step; this build permits no modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

using namespace ozl::plugin;
using Clock = std::chrono::steady_clock;

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

double processSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return static_cast<double> (t.tv_sec) + 1e-6 * static_cast<double> (t.tv_usec); };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// The message loop as a host's message thread runs it: timers, repaints, X events.
void runMessages (Clock::duration length)
{
    const auto end = Clock::now() + length;
    while (Clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Plays loud, beating programme in 512-sample blocks at the pace of 48 kHz.
class RealTimeAudio
{
public:
    explicit RealTimeAudio (PluginProcessor& processorToPlay) : processor (processorToPlay)
    {
        thread = std::thread ([this] { run(); });
    }

    ~RealTimeAudio()
    {
        stop = true;
        thread.join();
    }

    std::atomic<double> cpuSeconds { 0.0 };

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (512.0 / 48000.0));
        auto next = Clock::now();
        double n = 0.0;
        const auto start = threadSeconds();
        while (! stop.load())
        {
            for (int i = 0; i < 512; ++i, n += 1.0)
            {
                const auto v = static_cast<float> ((0.8 + 0.6 * std::sin (n * 0.0004)) * std::sin (n * 0.061));
                block.setSample (0, i, v);
                block.setSample (1, i, 0.9f * v);
            }
            processor.processBlock (block, midi);
            cpuSeconds = threadSeconds() - start;
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    PluginProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

void openEditorWhileAudioPlays (benchmark::State& state)
{
    if (! ozl::test::prepareBareXServer())
    {
        state.SkipWithError ("needs an X display (run under xvfb-run)");
        return;
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("ozl-editor-window-bench", "", false);
    {
        PluginProcessor processor (folder);
        processor.prepareToPlay (48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        RealTimeAudio audio (processor);
        runMessages (std::chrono::seconds (1)); // first paints fill the caches

        for (auto _ : state)
        {
            const auto wallStart = Clock::now();
            const auto messageStart = threadSeconds();
            const auto processStart = processSeconds();
            const auto audioStart = audio.cpuSeconds.load();

            runMessages (std::chrono::seconds (3));

            const auto wall = std::chrono::duration<double> (Clock::now() - wallStart).count();
            state.SetIterationTime (wall);
            state.counters["editor_core_pct"] = 100.0 * (threadSeconds() - messageStart) / wall;
            state.counters["audio_core_pct"] = 100.0 * (audio.cpuSeconds.load() - audioStart) / wall;
            state.counters["process_core_pct"] = 100.0 * (processSeconds() - processStart) / wall;
        }
        state.counters["window_width"] = editor->getWidth();
    }
    folder.deleteRecursively();
}

BENCHMARK (openEditorWhileAudioPlays)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

} // namespace
