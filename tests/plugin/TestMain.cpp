#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// One message manager for the whole run: parameters, files and timers need it.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
