#include "MainViewTestFixture.h"

#include "../support/BareXServer.h"
#include "FactoryPresets.h"

namespace ozl::plugin::test
{
namespace
{

// The dialogs are real windows: under xvfb-run the server needs the atoms a
// window manager would have made, before JUCE first connects.
const bool bareXServerPrepared = ozl::test::prepareBareXServer();

class PresetBar : public MainViewFixture
{
protected:
    struct MenuShape
    {
        juce::StringArray headings;
        juce::StringArray items;
        juce::Array<int> ids;
    };

    MenuShape menu()
    {
        MenuShape shape;
        for (juce::PopupMenu::MenuItemIterator it (*view->presetBox.getRootMenu()); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                shape.headings.add (item.text);
            else
            {
                shape.items.add (item.text);
                shape.ids.add (item.itemID);
            }
        }
        return shape;
    }

    juce::File savedPreset (const juce::String& name)
    {
        EXPECT_TRUE (processor->saveUserPreset (name).wasOk());
        return processor->presetStore.fileFor (name);
    }

    std::size_t indexOf (const juce::String& name) const
    {
        const auto& entries = view->presetEntries;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name)
                return i;
        ADD_FAILURE() << name;
        return entries.size();
    }

    static juce::String fromView (std::string_view text) { return juce::String (std::string (text)); }

    // The dialog the view opened last (asynchronous, so it is modal by now).
    static juce::AlertWindow* openDialog()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        const int n = manager->getNumModalComponents();
        return n > 0 ? dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0)) : nullptr;
    }

    // Ends the open dialog as its button would, and runs its callback.
    static void answer (int result)
    {
        auto* dialog = openDialog();
        ASSERT_NE (dialog, nullptr);
        dialog->exitModalState (result);
        pumpMessages();
    }
};

TEST_F (PresetBar, ListsTheFactoryPresetsUnderTheirHeadingsThenTheUserFiles)
{
    auto shape = menu();
    EXPECT_EQ (shape.headings, juce::StringArray ({ "Starting Points", "Delivery", "Mix & Bus", "Character" }));
    ASSERT_EQ (shape.items.size(), 15);
    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ (shape.items[i], fromView (factoryPresets()[(std::size_t) i].name));
        EXPECT_EQ (shape.ids[i], i + 1);
    }

    savedPreset ("zeta");
    savedPreset ("Alpha");
    view->rebuildPresetMenu();
    shape = menu();
    EXPECT_EQ (shape.headings[4], "User");
    EXPECT_EQ (shape.items[15], "Alpha");
    EXPECT_EQ (shape.items[16], "zeta");
    EXPECT_EQ (shape.ids[16], 17);
    EXPECT_EQ (view->presetEntries[16].file, processor->presetStore.fileFor ("zeta"));
    EXPECT_EQ (view->presetEntries[16].factory, nullptr);
    EXPECT_EQ (view->presetEntries[0].factory, &factoryPresets()[0]);
}

TEST_F (PresetBar, ChoosingAnItemLoadsItsEntryAndNoSelectionLoadsNothing)
{
    view->presetBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (processor->presetName(), fromView (factoryPresets()[2].name));
    EXPECT_EQ (view->presetBox.getText(), processor->presetName());
    EXPECT_EQ (view->hintLabel.getText(), fromView (factoryPresets()[2].description));

    view->presetBox.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (processor->presetName(), fromView (factoryPresets()[2].name));
    view->loadPreset (99); // a stale item
    EXPECT_EQ (processor->presetName(), fromView (factoryPresets()[2].name));
}

TEST_F (PresetBar, ArrowsStepAndWrapAroundBothWays)
{
    const auto first = fromView (factoryPresets().front().name);
    const auto last = fromView (factoryPresets().back().name);

    click (view->previousButton); // from the first entry
    EXPECT_EQ (processor->presetName(), last);
    click (view->nextButton);
    EXPECT_EQ (processor->presetName(), first);
    click (view->nextButton);
    EXPECT_EQ (processor->presetName(), fromView (factoryPresets()[1].name));
}

TEST_F (PresetBar, StepsFromTheLastMatchingEntryOrFromAnEnd)
{
    // A user file named like a factory preset: the user entry is the current one.
    savedPreset (fromView (factoryPresets()[0].name));
    savedPreset ("Zz Other");
    view->loadPreset (0);
    view->stepPreset (1);
    EXPECT_EQ (processor->presetName(), "Zz Other");

    // A name no entry has: forward goes to the first entry, back to the last.
    const auto gone = savedPreset ("Gone");
    ASSERT_TRUE (gone.deleteFile());
    for (const auto& [step, expected] : { std::pair { 1, fromView (factoryPresets()[0].name) },
                                          std::pair { -1, juce::String ("Zz Other") } })
    {
        savedPreset ("Gone");
        view->rebuildPresetMenu();
        ASSERT_TRUE (processor->presetStore.fileFor ("Gone").deleteFile());
        view->stepPreset (step);
        EXPECT_EQ (processor->presetName(), expected) << step;
    }
}

TEST_F (PresetBar, FactoryLoadsHintTheSuggestedDitherUntilItIsSet)
{
    const auto cd = indexOf ("16-bit CD Delivery");
    view->loadPreset (cd);
    EXPECT_EQ (view->hintLabel.getText(),
               "This preset suggests dither TPDF 16-bit for the final delivery. Set it in the footer.");
    EXPECT_EQ (value ("dither_mode"), 0.0f); // the load never sets it

    hostSet ("dither_mode", 1.0f);
    view->loadPreset (cd);
    EXPECT_EQ (view->hintLabel.getText(), fromView (findFactoryPreset ("16-bit CD Delivery")->description));
    EXPECT_TRUE (view->hintLabel.isVisible());
}

TEST_F (PresetBar, UserPresetsLoadSilentlyAndUnreadableOnesSaySo)
{
    savedPreset ("Mine");
    hostSet ("input_gain_db", 5.0f);
    ASSERT_TRUE (presetFolder.getChildFile ("x.ozlpreset").replaceWithText ("not a preset"));
    view->rebuildPresetMenu();

    view->loadPreset (indexOf ("x"));
    EXPECT_EQ (view->hintLabel.getText(), "Could not read x.ozlpreset.");
    EXPECT_EQ (value ("input_gain_db"), 5.0f);

    view->showHint ({});
    view->loadPreset (indexOf ("Mine"));
    EXPECT_EQ (processor->presetName(), "Mine");
    EXPECT_EQ (value ("input_gain_db"), 0.0f);
    EXPECT_FALSE (view->hintLabel.isVisible());
}

TEST_F (PresetBar, SaveDialogTrimsTheNameAndIgnoresBlanks)
{
    for (const auto& [typed, result] : { std::pair { "   ", 1 }, std::pair { "Cancelled", 0 } })
    {
        view->openSaveDialog();
        ASSERT_NE (openDialog(), nullptr);
        EXPECT_EQ (openDialog()->getTextEditorContents ("name"), "Transparent Start");
        openDialog()->getTextEditor ("name")->setText (typed);
        answer (result);
        EXPECT_EQ (processor->presetStore.list().size(), 0) << typed;
        EXPECT_FALSE (view->hintLabel.isVisible());
    }

    view->openSaveDialog();
    openDialog()->getTextEditor ("name")->setText ("  Loud Master \t");
    answer (1);
    EXPECT_TRUE (processor->presetStore.fileFor ("Loud Master").existsAsFile());
    EXPECT_EQ (processor->presetName(), "Loud Master");
    EXPECT_EQ (view->hintLabel.getText(),
               "Saved \"Loud Master\" to " + processor->presetStore.folder.getFullPathName());
    EXPECT_TRUE (menu().items.contains ("Loud Master")); // listed at once
}

TEST_F (PresetBar, SavingOverAnExistingPresetAsksFirst)
{
    const auto file = savedPreset ("Mine");
    const auto before = file.loadFileAsString();
    hostSet ("input_gain_db", 6.0f);

    view->savePreset ("Mine", false);
    ASSERT_NE (openDialog(), nullptr);
    EXPECT_EQ (openDialog()->getName(), "Replace preset?");
    answer (0); // Cancel
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_FALSE (view->hintLabel.isVisible());

    view->savePreset ("Mine", false);
    answer (1); // Replace
    EXPECT_NE (file.loadFileAsString(), before);
    EXPECT_TRUE (view->hintLabel.getText().startsWith ("Saved \"Mine\" to "));
}

TEST_F (PresetBar, ADialogOutlivingTheViewSavesNothing)
{
    view->openSaveDialog();
    openDialog()->getTextEditor ("name")->setText ("Late");
    view.reset();
    answer (1);
    EXPECT_EQ (processor->presetStore.list().size(), 0);
}

} // namespace
} // namespace ozl::plugin::test
