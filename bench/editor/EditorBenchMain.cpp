// The editor benchmarks need JUCE's message manager, as the editor does.
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include "../../tests/support/BareXServer.h"

int main (int argc, char** argv)
{
    // Before JUCE first opens the display: it looks up the window manager's
    // atoms once, and on a bare server they must exist by then, or the first
    // window of the open-window benchmark ends the process when the refresh
    // benchmark has run before it.
    ozl::test::prepareBareXServer();

    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
