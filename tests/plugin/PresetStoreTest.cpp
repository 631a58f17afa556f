/*
 * Tests PresetStore against real files in a fresh temporary folder per test. It covers where the
 * default folder lies under XDG_DATA_HOME, how fileFor turns any name into a file directly inside
 * the folder, and how list filters and sorts. It also covers which files load and how save fails
 * without harming what is already there. ScopedEnvironment and FileSizeLimit change process-wide
 * state (an environment variable, the file-size limit and the SIGXFSZ handler) for one scope and
 * restore it in their destructors.
 */
#include "PluginProcessor.h"
#include "PresetStore.h"
#include "../support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace
{

using namespace ozl::plugin;

// Default sound with only transient_pct changed, so saved presets differ from the default by one
// known value.
SoundValues soundWith (float transient)
{
    auto sound = defaultSound();
    sound[parameterIndex ("transient_pct").value()] = transient;
    return sound;
}

// Every store works on a fresh folder below the system's temporary folder.
class PresetStoreTest : public ::testing::Test
{
protected:
    // Stops the test early if the temporary root could not be made; the Presets folder itself is
    // not created here, so the first save has to make it.
    void SetUp() override { ASSERT_TRUE (root.get().isDirectory()); }

    // Names of everything in the folder, hidden files included.
    juce::StringArray folderContents() const
    {
        juce::StringArray names;
        // Direct children only; sorting ignores case so the expected lists below compare in one
        // fixed order.
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (file.getFileName());
        names.sort (true);
        return names;
    }

    void writeFile (const juce::String& name, const juce::String& text) const
    {
        // The store's folder does not exist until something is saved, so it is made before
        // writing.
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText (text));
    }

    static juce::String presetText (const juce::String& name)
    {
        // A valid preset document under the given name; the sound is fixed, so only the name tells
        // files apart.
        return presetToXml ({ name, soundWith (75.0f) })->toString();
    }

    // Members are built in declaration order: root first, then folder from it, then the store on
    // that folder.
    const ozl::test::TemporaryFolder root { "ozl-preset-store" };
    const juce::File folder = root.get().getChildFile ("Presets");
    const PresetStore store { folder };
};

// Sets or unsets an environment variable of this process for a scope and puts
// back what was there before.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const char* value) : name (variableName)
    {
        // The old value is copied now because the pointer getenv returns can be invalidated by the
        // setenv or unsetenv below.
        if (const auto* old = std::getenv (name))
            previous = old;

        // A null value unsets the variable, which lets a case test the setting being absent.
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        // Puts back the saved copy, or unsets when there was none, so the setting does not leak
        // into later tests.
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    // Not copyable, since each copy would restore the variable again when destroyed.
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    // Not owned: the caller's string must outlive this object.
    const char* name;
    std::optional<std::string> previous;
};

// The user data folder of the XDG base directories; a relative or empty
// setting counts as none.
TEST_F (PresetStoreTest, DefaultFolderFollowsTheXdgDataHome)
{
    // An unset, empty, relative or tilde-started setting all fall back to .local/share under the
    // home directory.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto standard = home.getChildFile (".local/share/Quillfen/Ozras Limiter/Presets");
    const auto absolute = root.get().getChildFile ("data home");

    const std::pair<const char*, juce::File> cases[] {
        { nullptr, standard },
        { "", standard },
        { "relative/data", standard },
        { "~/data", standard },
    };
    for (const auto& [setting, expected] : cases)
    {
        const ScopedEnvironment environment ("XDG_DATA_HOME", setting);
        EXPECT_EQ (PresetStore::defaultFolder(), expected) << (setting == nullptr ? "unset" : setting);
    }

    // Only an absolute path counts as the data home, and the same subpath is appended beneath it.
    const auto absolutePath = absolute.getFullPathName().toStdString();
    const ScopedEnvironment environment ("XDG_DATA_HOME", absolutePath.c_str());
    EXPECT_EQ (PresetStore::defaultFolder(), absolute.getChildFile ("Quillfen/Ozras Limiter/Presets"));
    EXPECT_FALSE (absolute.exists()) << "the folder is made by the first save, not here";


    // The processor a host creates keeps its presets there.
    const PluginProcessor processor;
    // A processor built while the variable is set keeps its presets in the same folder.
    EXPECT_EQ (processor.presetStore.folder, absolute.getChildFile ("Quillfen/Ozras Limiter/Presets"));
}

TEST_F (PresetStoreTest, FileNamesStayInsideTheFolder)
{
    // Expected stems. Surrounding whitespace is trimmed, and characters unfit for file names,
    // separators and control characters are dropped. Leading tildes, dots and spaces are stripped,
    // so nothing names home, a parent or a hidden file. Names are cut to 96 characters, and an
    // empty result becomes Preset.
    const std::pair<juce::String, juce::String> cases[] {
        { "Loud", "Loud" },
        { "  Loud \t", "Loud" },
        { "Mix 1.2 (final)", "Mix 1.2 (final)" },
        { "a~b", "a~b" },
        { "   ", "Preset" },
        { "<>:?*|\"", "Preset" },
        { juce::String::repeatedString ("a", 120), juce::String::repeatedString ("a", 96) },
        { "~Loud", "Loud" },
        { "~/Loud", "Loud" },
        { "~root", "root" },
        { "~", "Preset" },
        { "../../Loud", "Loud" },
        { "..", "Preset" },
        { ".hidden", "hidden" },
        { "~ . ~..x", "x" },
        { "/etc/passwd", "etcpasswd" },
        { "a\\b/c", "abc" },
        { "Tab\tNew\nLine\x7f\x01", "TabNewLine" },
    };

    for (const auto& [name, expected] : cases)
    {
        const auto file = store.fileFor (name);
        // The parent check is the containment rule: no name may yield a file in any other
        // directory.
        EXPECT_EQ (file.getParentDirectory(), folder) << name;
        EXPECT_EQ (file.getFileName(), expected + ".ozlpreset") << name;
    }
}

TEST_F (PresetStoreTest, LongMultiByteNamesCanBeSaved)
{
    for (const auto* character : { "ü", "€", "🎚" })
    {
        // 96 characters of 2, 3 and 4 UTF-8 bytes give 192, 288 and 384 bytes. Only the first fits
        // in 200, so the others must be cut further, and the stem stays a prefix of the name
        // without a split character.
        const UserPreset preset { juce::String::repeatedString (juce::String::fromUTF8 (character), 96), soundWith (20.0f) };
        const auto file = store.fileFor (preset.name);

        EXPECT_LE (file.getFileNameWithoutExtension().getNumBytesAsUTF8(), 200u) << character;
        EXPECT_TRUE (preset.name.startsWith (file.getFileNameWithoutExtension())) << character;

        const auto saved = store.save (preset);
        ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();
        // The stem may be shortened, but the document keeps the full name, so load gives back the
        // preset unchanged.
        EXPECT_EQ (store.load (file), preset);
    }
}

TEST_F (PresetStoreTest, HostileNamesAreSavedInsideTheFolder)
{
    // Each of these, used as a path, would leave the folder, point at home or hide the file.
    const juce::String names[] { "~Loud", "~/Home", "../Up", "/tmp/Absolute", ".." };

    for (const auto& name : names)
    {
        const auto saved = store.save ({ name, soundWith (30.0f) });
        ASSERT_TRUE (saved.wasOk()) << name << ": " << saved.getErrorMessage();
        // fileFor reaches the same file again, and the stored name keeps its tilde, slashes or
        // dots.
        EXPECT_EQ (store.load (store.fileFor (name))->name, name);
    }

    EXPECT_EQ (folderContents(), juce::StringArray ({ "Home.ozlpreset", "Loud.ozlpreset", "Preset.ozlpreset",
                                                      "tmpAbsolute.ozlpreset", "Up.ozlpreset" }));
    // The temporary root holds only the Presets folder, so nothing was written beside it or higher
    // up.
    EXPECT_EQ (root.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("~Loud.ozlpreset").exists());
}

TEST_F (PresetStoreTest, ListsPresetFilesSortedIgnoringCase)
{
    // A folder not yet created lists as empty rather than failing.
    EXPECT_TRUE (store.list().isEmpty());

    // Files with another extension and presets in a subfolder are left out of the list.
    for (const auto* name : { "b.ozlpreset", "A.ozlpreset", "C.ozlpreset", "other.txt" })
        writeFile (name, presetText (name));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("sub/d.ozlpreset").replaceWithText (presetText ("d")));

    juce::StringArray names;
    for (const auto& file : store.list())
        names.add (file.getFileName());
    // Order ignores case: A, b, C rather than A, C, b.
    EXPECT_EQ (names, juce::StringArray ({ "A.ozlpreset", "b.ozlpreset", "C.ozlpreset" }));
}

TEST_F (PresetStoreTest, LoadsOnlySmallValidPresetFiles)
{
    const auto document = presetText ("Padded");

    // The same document is padded with spaces to exactly 65536 bytes and to one byte more; the
    // spaces do not change the parsed preset, so only the size decides.
    writeFile ("exact.ozlpreset", document + juce::String::repeatedString (" ", 65536 - document.getNumBytesAsUTF8()));
    writeFile ("over.ozlpreset", document + juce::String::repeatedString (" ", 65537 - document.getNumBytesAsUTF8()));
    ASSERT_EQ (folder.getChildFile ("exact.ozlpreset").getSize(), 65536);
    ASSERT_EQ (folder.getChildFile ("over.ozlpreset").getSize(), 65537);

    EXPECT_EQ (store.load (folder.getChildFile ("exact.ozlpreset")), (UserPreset { "Padded", soundWith (75.0f) }));
    EXPECT_FALSE (store.load (folder.getChildFile ("over.ozlpreset")).has_value());

    // The framework's text decoding: UTF-16 with a byte-order mark reads too.
    juce::MemoryOutputStream utf16;
    // A byte-order mark, then one 16-bit unit per character of an ASCII document.
    utf16.writeShort (static_cast<short> (0xfeff));
    for (auto c : presetText ("Sixteen"))
        utf16.writeShort (static_cast<short> (c));
    ASSERT_TRUE (folder.getChildFile ("utf16.ozlpreset").replaceWithData (utf16.getData(), utf16.getDataSize()));
    EXPECT_EQ (store.load (folder.getChildFile ("utf16.ozlpreset"))->name, "Sixteen");

    // Plain text, a state document, 20000 nested open tags, a truncated document, a directory with
    // the preset extension and a missing file all give no preset.
    writeFile ("text.ozlpreset", "not a preset");
    writeFile ("state.ozlpreset", R"(<OzrasLimiterState schema="quillfen.ozraslimiter.state" version="2"/>)");
    writeFile ("deep.ozlpreset", juce::String::repeatedString ("<a>", 20000));
    writeFile ("broken.ozlpreset", document.dropLastCharacters (10));
    ASSERT_TRUE (folder.getChildFile ("folder.ozlpreset").createDirectory().wasOk());

    for (const auto* name : { "text", "state", "deep", "broken", "folder", "missing" })
        EXPECT_FALSE (store.load (folder.getChildFile (juce::String (name) + ".ozlpreset")).has_value()) << name;
}

TEST_F (PresetStoreTest, SaveNeedsANameAndAFolder)
{
    // A blank name is refused before anything touches the disk, so the folder is still not
    // created.
    const auto blank = store.save ({ " \t ", defaultSound() });
    EXPECT_EQ (blank.getErrorMessage(), "The preset needs a name.");
    EXPECT_FALSE (folder.exists());

    // A plain file at the folder's path makes creating the folder fail, and save passes that
    // failure's own message through.
    ASSERT_TRUE (folder.replaceWithText ("a file where the folder belongs"));
    const auto occupied = store.save ({ "Loud", defaultSound() });
    EXPECT_TRUE (occupied.failed());
    EXPECT_TRUE (occupied.getErrorMessage().isNotEmpty());
    EXPECT_EQ (occupied.getErrorMessage(), folder.createDirectory().getErrorMessage());
}

TEST_F (PresetStoreTest, SaveReplacesAnExistingPresetAndNothingElse)
{
    ASSERT_TRUE (store.save ({ "Loud", soundWith (10.0f) }).wasOk());
    ASSERT_TRUE (store.save ({ "Other", soundWith (20.0f) }).wasOk());
    const auto other = store.fileFor ("Other").loadFileAsString();

    // A name that trims to an existing one overwrites that file only; the other file stays
    // byte-identical and no temporary file remains.
    ASSERT_TRUE (store.save ({ "  Loud ", soundWith (90.0f) }).wasOk());

    EXPECT_EQ (store.load (store.fileFor ("Loud")), (UserPreset { "Loud", soundWith (90.0f) }));
    EXPECT_EQ (store.fileFor ("Other").loadFileAsString(), other);
    EXPECT_EQ (folderContents(), juce::StringArray ({ "Loud.ozlpreset", "Other.ozlpreset" }));
}

// Limits the size of files this process may write (root included) while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        // The old limit and handler are kept for the destructor; ignoring SIGXFSZ makes an
        // over-limit write fail with an error instead of ending the process.
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        // Only the soft limit changes; active is false if setrlimit refuses, and the test then
        // stops rather than pass without a limit.
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool active = false;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

TEST_F (PresetStoreTest, FailedWriteKeepsTheOldFile)
{
    ASSERT_TRUE (store.save ({ "Keep", soundWith (10.0f) }).wasOk());
    const auto before = store.fileFor ("Keep").loadFileAsString();

    juce::Result result = juce::Result::ok();
    {
        // 64 bytes is less than a preset document, so the write fails partway; the scope ends,
        // restoring the limit, before any check reads a file.
        const FileSizeLimit limit (64);
        ASSERT_TRUE (limit.active);
        result = store.save ({ "Keep", soundWith (90.0f) });
    }

    // Save writes a Keep_temp file beside the target first and names it in the error, so the
    // target keeps its old text and the failed temporary file is not left in the folder.
    EXPECT_TRUE (result.getErrorMessage().startsWith ("Could not write " + folder.getChildFile ("Keep_temp").getFullPathName()))
        << result.getErrorMessage();
    EXPECT_EQ (store.fileFor ("Keep").loadFileAsString(), before);
    EXPECT_EQ (folderContents(), juce::StringArray ({ "Keep.ozlpreset" }));

    // A temporary file left behind (a crash mid-save) is not listed as a preset.
    const juce::File leftover (result.getErrorMessage().fromFirstOccurrenceOf ("Could not write ", false, false));
    // Writing a valid document at the temporary path mimics a save cut off after the write; list
    // still shows only files with the preset extension.
    ASSERT_TRUE (leftover.replaceWithText (presetText ("Half")));
    EXPECT_EQ (store.list(), juce::Array<juce::File> ({ store.fileFor ("Keep") }));
}

TEST_F (PresetStoreTest, FailedReplaceKeepsTheOldFile)
{
    // A folder in the way of the preset file cannot be replaced by a file.
    const auto target = store.fileFor ("Blocked");
    // A directory with a file inside sits at the preset's path, so replacing it fails and the
    // error names the target.
    ASSERT_TRUE (target.getChildFile ("inside").create().wasOk());

    const auto result = store.save ({ "Blocked", defaultSound() });

    EXPECT_EQ (result.getErrorMessage(), "Could not replace " + target.getFullPathName());
    EXPECT_TRUE (target.getChildFile ("inside").existsAsFile());
    // The directory and its content stay, and no temporary file is left beside it.
    EXPECT_EQ (folderContents(), juce::StringArray ({ "Blocked.ozlpreset" }));
}

} // namespace
