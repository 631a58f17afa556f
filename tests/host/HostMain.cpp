#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
// A DAW installs its own X error handler: embedding another module's window
// races with that window's teardown (a plug-in may still query a parent the
// host has just destroyed), and Xlib's default handler ends the process on any
// error. JUCE installs one only in its standalone applications, so this host
// does it itself, as DAWs do.
int tolerateXError (Display*, XErrorEvent*) { return 0; }
} // namespace

// The hosting code needs a message manager on the thread that loads plug-ins,
// as a DAW's message thread would provide.
int main (int argc, char** argv)
{
    XSetErrorHandler (tolerateXError);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
