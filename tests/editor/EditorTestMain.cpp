#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

// CTest lists the tests at build time, where there may be no display: only a
// run that executes tests starts the GUI side of JUCE.
int main (int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp (argv[i], "--gtest_list_tests") == 0;

    ::testing::InitGoogleTest (&argc, argv);

    std::optional<juce::ScopedJuceInitialiser_GUI> gui;
    if (! listing)
        gui.emplace();

    return RUN_ALL_TESTS();
}
