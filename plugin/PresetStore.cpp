#include "PresetStore.h"
#include "RandomBits.h"

#include <algorithm>
#include <cstdlib>

namespace ozl::plugin
{
namespace
{

constexpr auto kExtension = ".ozlpreset";
constexpr auto kTemporaryExtension = ".ozlpreset-partial";
constexpr juce::int64 kMaximumFileBytes = 65536;
constexpr int kMaximumNameCharacters = 96;

// File systems allow 255 bytes per name; the temporary file beside the preset
// adds "_temp", eight hex digits, perhaps a number to make it unique, and the
// extension.
constexpr std::size_t kMaximumNameBytes = 200;

juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String result;
    for (const auto c : text)
        if (c >= 0x20 && c != 0x7f)
            result << c;
    return result;
}

// A leading "~" would make the name a path of its own, and a leading "." a
// hidden file or a step out of the folder.
juce::String withoutLeadingPathCharacters (juce::String name)
{
    for (;;)
    {
        auto stripped = name.trimStart().trimCharactersAtStart ("~.");
        if (stripped == name)
            return name;
        name = std::move (stripped);
    }
}

// Writes all of the data and makes it durable. The stream does not report a
// short write when it flushes, so the size on disk is checked as well.
bool writeCompletely (const juce::File& file, const juce::MemoryOutputStream& data)
{
    bool written = false;
    {
        juce::FileOutputStream out (file);
        written = out.openedOk() && out.write (data.getData(), data.getDataSize());
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    return written && file.getSize() == static_cast<juce::int64> (data.getDataSize());
}

} // namespace

PresetStore::PresetStore (juce::File presetFolder) : folder (std::move (presetFolder)) {}

juce::File PresetStore::defaultFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

#if JUCE_MAC
    return home.getChildFile ("Library/Audio/Presets").getChildFile ("Quillfen").getChildFile ("Ozras Limiter");
#else
    // The XDG base directories: a relative or empty XDG_DATA_HOME is to be
    // ignored, as if it were not set.
    const auto configured = juce::String::fromUTF8 (std::getenv ("XDG_DATA_HOME"));
    const auto dataHome = configured.startsWithChar ('/') ? juce::File (configured) : home.getChildFile (".local/share");
    return dataHome.getChildFile ("Quillfen").getChildFile ("Ozras Limiter").getChildFile ("Presets");
#endif
}

juce::Array<juce::File> PresetStore::list() const
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + kExtension);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileNameWithoutExtension().compareIgnoreCase (b.getFileNameWithoutExtension()) < 0; });
    return files;
}

std::optional<UserPreset> PresetStore::load (const juce::File& file) const
{
    if (! file.existsAsFile() || file.getSize() > kMaximumFileBytes)
        return std::nullopt;

    const auto root = parseDocument (file.loadFileAsString());
    if (root == nullptr)
        return std::nullopt;

    return presetFromXml (*root);
}

juce::File PresetStore::fileFor (const juce::String& name) const
{
    auto fileName = juce::File::createLegalFileName (name.trim());
    fileName = withoutLeadingPathCharacters (withoutControlCharacters (fileName)).substring (0, kMaximumNameCharacters);

    while (fileName.getNumBytesAsUTF8() > kMaximumNameBytes)
        fileName = fileName.dropLastCharacters (1);

    if (fileName.isEmpty())
        fileName = "Preset";

    return folder.getChildFile (fileName + kExtension);
}

juce::Result PresetStore::save (const UserPreset& preset) const
{
    if (preset.name.trim().isEmpty())
        return juce::Result::fail ("The preset needs a name.");

    if (const auto created = folder.createDirectory(); created.failed())
        return created;

    const auto target = fileFor (preset.name);
    if (target.getParentDirectory() != folder)
        return juce::Result::fail ("Could not write " + target.getFullPathName());

    // The temporary file has an extension of its own: left behind by a crash
    // mid-save, it must not be listed as a preset.
    const juce::TemporaryFile temporary (
        target, folder.getNonexistentChildFile (target.getFileNameWithoutExtension() + "_temp"
                                                    + juce::String::toHexString (static_cast<int> (freshRandomBits())),
                                                kTemporaryExtension, false));
    juce::MemoryOutputStream text;
    presetToXml (preset)->writeTo (text);

    if (! writeCompletely (temporary.getFile(), text))
        return juce::Result::fail ("Could not write " + temporary.getFile().getFullPathName());

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Could not replace " + target.getFullPathName());

    return juce::Result::ok();
}

} // namespace ozl::plugin
