#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// The hosting code needs a message manager on the thread that loads plug-ins,
// as a DAW's message thread would provide.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
