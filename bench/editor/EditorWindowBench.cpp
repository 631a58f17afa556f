// The editor's cost while audio plays: the plug-in's window at 100 % embedded
// in a host's window as a DAW embeds it (software rendering; run under
// xvfb-run), while another thread plays programme through the processor in
// real time. Three cases in one run: no editor (the reference), the window
// shown (its view refreshing at 30 Hz) and the window hidden with the editor
// kept alive (as Ardour does when its plug-in window is closed). Reports each
// thread's CPU time as a share of one core and the process's wakeups.
#include "../../tests/support/MessageLoop.h"
#include "../../tests/support/TemporaryFolder.h"
#include "PluginEditor.h"
#include "../../tests/support/BareXServer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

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

// Times any thread of the process gave up the processor to wait: each is a
// wakeup later.
double processWakeups()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_nvcsw);
}

// The message loop as a host's message thread runs it: timers, repaints, X events.
// It sleeps until the next event, as a host's loop polls its descriptors: the
// wakeups counted are those the events cause (the processor's own timer ends
// the wait at least 20 times a second).
void runMessages (Clock::duration length)
{
    const auto end = Clock::now() + length;
    while (Clock::now() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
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

enum class Editor
{
    none,
    shown,
    hidden
};

void editorWhileAudioPlays (benchmark::State& state, Editor mode)
{
    if (! ozl::test::prepareBareXServer())
    {
        state.SkipWithError ("needs an X display (run under xvfb-run)");
        return;
    }

    const ozl::test::TemporaryFolder folder { "ozl-editor-window-bench" };
    PluginProcessor processor (folder.get());
    processor.prepareToPlay (48000.0, 512);

    // The host's window holds the editor's as a native child, as a DAW embeds it.
    juce::Component host;
    host.setBounds (0, 0, 1200, 750);
    host.addToDesktop (0);
    host.setVisible (true);

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (mode != Editor::none)
    {
        editor.reset (processor.createEditor());
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0, host.getWindowHandle());
        editor->setVisible (true);
    }

    RealTimeAudio audio (processor);
    runMessages (std::chrono::seconds (1)); // first paints fill the caches
    if (mode == Editor::hidden)
    {
        host.setVisible (false);
        runMessages (std::chrono::milliseconds (500));
    }

    for (auto _ : state)
    {
        const auto wallStart = Clock::now();
        const auto messageStart = threadSeconds();
        const auto processStart = processSeconds();
        const auto wakeupsStart = processWakeups();
        const auto audioStart = audio.cpuSeconds.load();

        runMessages (std::chrono::seconds (3));

        const auto wall = std::chrono::duration<double> (Clock::now() - wallStart).count();
        state.SetIterationTime (wall);
        state.counters["editor_core_pct"] = 100.0 * (threadSeconds() - messageStart) / wall;
        state.counters["audio_core_pct"] = 100.0 * (audio.cpuSeconds.load() - audioStart) / wall;
        state.counters["process_core_pct"] = 100.0 * (processSeconds() - processStart) / wall;
        state.counters["wakeups_per_s"] = (processWakeups() - wakeupsStart) / wall;
    }

    editor.reset();
    host.removeFromDesktop();
}

// The best of the repetitions: the machine's noise only ever adds.
double least (const std::vector<double>& values) { return *std::min_element (values.begin(), values.end()); }

BENCHMARK_CAPTURE (editorWhileAudioPlays, noEditor, Editor::none)
    ->Iterations (1)->Repetitions (5)->ComputeStatistics ("best", least)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (editorWhileAudioPlays, shown, Editor::shown)
    ->Iterations (1)->Repetitions (5)->ComputeStatistics ("best", least)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (editorWhileAudioPlays, hidden, Editor::hidden)
    ->Iterations (1)->Repetitions (5)->ComputeStatistics ("best", least)->UseManualTime()->Unit (benchmark::kSecond);

} // namespace
