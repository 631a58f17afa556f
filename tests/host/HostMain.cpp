#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "../support/BareXServer.h"

// The hosting code needs a message manager on the thread that loads plug-ins,
// as a DAW's message thread would provide. A DAW also installs its own X error
// handler: embedding another module's window races with that window's teardown
// (a plug-in may still query a parent the host has just destroyed).
int main (int argc, char** argv)
{
    ozl::test::tolerateXErrors();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
