#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>
#include <string>

namespace ozl::test
{

// A folder of its own for one test, created atomically under a random name
// (CTest runs test cases as parallel processes), removed with its contents
// when the object goes.
class TemporaryFolder
{
public:
    explicit TemporaryFolder (const char* prefix)
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (juce::String (prefix) + "-XXXXXX")
                           .getFullPathName()
                           .toStdString();

        if (mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);
    }

    ~TemporaryFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    // Empty when the folder could not be made.
    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};

} // namespace ozl::test
