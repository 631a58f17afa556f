#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "../support/BareXServer.h"

// CTest lists the tests at build time, where there may be no display: only a
// run that executes tests needs one. Without it JUCE's GUI side cannot start
// (it would crash the window tests and fail the others), so the run ends with
// one clear message instead.
int main (int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp (argv[i], "--gtest_list_tests") == 0;

    ::testing::InitGoogleTest (&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    if (! ozl::test::prepareBareXServer())
    {
        std::fprintf (stderr, "The editor tests need an X display: run them under xvfb-run, as scripts/test.sh does.\n");
        return 1;
    }

    // The dialog tests open real windows on a server that other test
    // processes share; this program stands where the host would.
    ozl::test::tolerateXErrors();
    const juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
