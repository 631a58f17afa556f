#include "MainViewTestFixture.h"

#include "FactoryPresets.h"

namespace ozl::plugin::test
{
namespace
{

// The dialogs are real windows on the X server (the test program prepares it).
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

    // The dialog the user sees now: the modal window on top, if any.
    static juce::AlertWindow* openDialog()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        const int n = manager->getNumModalComponents();
        return n > 0 ? dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0)) : nullptr;
    }

    static juce::Button* button (juce::AlertWindow& dialog, const juce::String& text)
    {
        for (auto* child : dialog.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        ADD_FAILURE() << "no button " << text;
        return nullptr;
    }

    // Clicks a button of the open dialog and waits until the view has dealt
    // with the answer: the click and the answer each arrive as a message, and
    // the view deletes the dialog once it has the answer.
    static void answer (const juce::String& buttonText)
    {
        juce::Component::SafePointer<juce::AlertWindow> dialog (openDialog());
        ASSERT_NE (dialog, nullptr);
        auto* pressed = button (*dialog, buttonText);
        ASSERT_NE (pressed, nullptr);
        pressed->triggerClick();
        EXPECT_TRUE (runMessages (10000, [&dialog] { return dialog == nullptr; })) << buttonText << " went unanswered";
    }

    void setHighContrast (bool on)
    {
        auto state = processor->interfaceState();
        state.highContrast = on;
        view->changeInterface (state);
    }

    // Probes a dialog away from its text: the window's outline and body, the
    // name editor's well and outline and the "Cancel" button's body, all in
    // the palette's colours.
    static void expectPaletteLook (juce::AlertWindow& dialog, const Palette& p, const juce::String& shotName)
    {
        const auto image = renderAndSave (dialog, shotName);
        const int middle = dialog.getHeight() / 2;
        EXPECT_TRUE (colourIs (pixel (image, 0, middle), p.gold)) << shotName << ": outline";
        EXPECT_TRUE (colourIs (pixel (image, dialog.getWidth() - 1, middle), p.gold)) << shotName << ": outline";

        const auto* first = button (dialog, "Cancel");
        ASSERT_NE (first, nullptr);
        EXPECT_TRUE (colourIs (pixel (image, (first->getRight() + dialog.getWidth()) / 2, first->getBounds().getCentreY()),
                               p.panel))
            << shotName << ": body";

        // The look-and-feel's button body: a vertical gradient inside the outline.
        const auto bodyY = first->getBounds().getCentreY();
        const auto t = (static_cast<float> (bodyY - first->getY()) + 0.5f - 1.0f) / static_cast<float> (first->getHeight() - 2);
        const auto body = juce::Colour (0xff2a2e34).interpolatedWith (juce::Colour (0xff15181c), t);
        EXPECT_TRUE (colourIs (pixel (image, first->getX() + 4, bodyY), body, 3)) << shotName << ": button";

        if (const auto* editor = dialog.getTextEditor ("name"))
        {
            const auto y = editor->getBounds().getCentreY();
            EXPECT_TRUE (colourIs (pixel (image, editor->getRight() - 6, y), p.well)) << shotName << ": editor well";
            // In a dialog the editor's outline is one line along its foot.
            EXPECT_TRUE (colourIs (pixel (image, editor->getRight() - 6, editor->getBottom() - 1), p.outline))
                << shotName << ": editor outline";
            EXPECT_TRUE (colourIs (pixel (image, editor->getX() / 2, y), p.panel)) << shotName << ": body";
        }
    }
};

// The question's icon sits inside the box, clear of its outline and corner,
// in the palette's accent; the rest of the top-left corner is the box's body.
// The icon has its column to itself: the text starts right of it.
void expectIconInside (juce::AlertWindow& dialog, const Palette& p, const juce::String& suffix)
{
    const auto image = render (dialog);
    const auto icon = LimiterLookAndFeel::alertIconArea (dialog.getLocalBounds());
    EXPECT_TRUE (dialog.getLocalBounds().reduced (4).contains (icon)) << suffix;

    const auto iconColour = p.panel.interpolatedWith (p.accent, 0.55f);
    EXPECT_TRUE (colourIs (pixel (image, icon.getX() + 4, icon.getCentreY()), iconColour, 6)) << suffix;
    for (int y = 2; y < icon.getY() - 2; ++y)
        for (int x = 2; x < icon.getX() + icon.getWidth(); ++x)
            ASSERT_FALSE (near (pixel (image, x, y), iconColour, 20)) << suffix << " at " << x << ", " << y;
    EXPECT_TRUE (colourIs (pixel (image, icon.getCentreX(), 0), p.gold, 40)) << suffix << ": the outline above it";
    EXPECT_TRUE (colourIs (pixel (image, 0, icon.getCentreY()), p.gold, 40)) << suffix << ": the outline beside it";

    // Text pixels, told from the glyphs' shapes by colour alone: the text is
    // near white, so well lit in red, where the cyan icon, its edges and the
    // body are dark. The column runs from the border to as far right of the
    // icon as it starts left of it, down to the buttons.
    const int column = icon.getRight() + (icon.getX() - 1);
    int buttonsTop = dialog.getHeight();
    for (const auto* child : dialog.getChildren())
        if (dynamic_cast<const juce::Button*> (child) != nullptr)
            buttonsTop = std::min (buttonsTop, child->getY());
    const auto textPixels = [&image, bright = (iconColour.getRed() + p.text.getRed()) / 2] (juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getRed() > bright ? 1 : 0;
        return n;
    };
    EXPECT_EQ (textPixels ({ 4, 4, column - 8, buttonsTop - 8 }), 0) << suffix << ": text in the icon's column";
    EXPECT_GT (textPixels ({ column, 4, dialog.getWidth() - column - 4, buttonsTop - 8 }), 0) << suffix << ": no text";
}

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
    for (const auto& [typed, choice] : { std::pair { "   ", "Save" }, std::pair { "Cancelled", "Cancel" } })
    {
        view->openSaveDialog();
        ASSERT_NE (openDialog(), nullptr);
        EXPECT_EQ (openDialog()->getTextEditorContents ("name"), "Transparent Start");
        openDialog()->getTextEditor ("name")->setText (typed);
        answer (choice);
        EXPECT_EQ (processor->presetStore.list().size(), 0) << typed;
        EXPECT_FALSE (view->hintLabel.isVisible());
    }

    view->openSaveDialog();
    openDialog()->getTextEditor ("name")->setText ("  Loud Master \t");
    answer ("Save");
    EXPECT_TRUE (processor->presetStore.fileFor ("Loud Master").existsAsFile());
    EXPECT_EQ (processor->presetName(), "Loud Master");
    EXPECT_EQ (view->hintLabel.getText(),
               "Saved \"Loud Master\" to " + processor->presetStore.folder.getFullPathName());
    EXPECT_TRUE (menu().items.contains ("Loud Master")); // listed at once
    EXPECT_EQ (openDialog(), nullptr);
}

// The window's keyboard goes to the name, all of it selected, so typing
// replaces it; the window gets the keyboard as it shows (or, in a DAW, when the
// window manager gives it the X focus) and hands it to its first control.
TEST_F (PresetBar, SaveDialogOpensWithTheKeyboardOnTheName)
{
    view->openSaveDialog();
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* name = dialog->getTextEditor ("name");
    const auto focused = runMessages (3000, [name] { return name->hasKeyboardFocus (false); });
    const auto* holder = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_TRUE (focused) << "the keyboard is on " << (holder != nullptr ? holder->getName() : juce::String ("nothing"));
    EXPECT_EQ (name->getHighlightedText(), name->getText());
    answer ("Cancel");
}

TEST_F (PresetBar, SavingOverAnExistingPresetAsksFirst)
{
    const auto file = savedPreset ("Mine");
    const auto before = file.loadFileAsString();
    hostSet ("input_gain_db", 6.0f);

    // Typed into the save dialog, the name of an existing preset leads to the question.
    view->openSaveDialog();
    openDialog()->getTextEditor ("name")->setText ("Mine");
    answer ("Save");
    auto* question = openDialog();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Replace preset?");
    EXPECT_EQ (question->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (question->getDescription(), "Replace preset?. A user preset named \"Mine\" already exists.");
    ASSERT_EQ (question->getNumButtons(), 2);
    const auto* replace = button (*question, "Replace");
    const auto* cancel = button (*question, "Cancel");
    ASSERT_TRUE (replace != nullptr && cancel != nullptr);
    EXPECT_EQ (replace->getCommandID(), 1);
    EXPECT_EQ (cancel->getCommandID(), 0);
    EXPECT_TRUE (replace->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (cancel->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));

    answer ("Cancel");
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_FALSE (view->hintLabel.isVisible());
    EXPECT_EQ (openDialog(), nullptr);

    view->savePreset ("Mine", false);
    answer ("Replace");
    EXPECT_NE (file.loadFileAsString(), before);
    EXPECT_TRUE (view->hintLabel.getText().startsWith ("Saved \"Mine\" to "));
}

TEST_F (PresetBar, ClosingTheViewDismissesItsDialogAndSavesNothing)
{
    // Closed with the dialog open, and closed after "Save" was pressed but
    // before the answer arrived.
    for (const bool answered : { false, true })
    {
        view->openSaveDialog();
        juce::Component::SafePointer<juce::AlertWindow> dialog (openDialog());
        ASSERT_NE (dialog, nullptr);
        dialog->getTextEditor ("name")->setText ("Late");
        if (answered)
            dialog->exitModalState (1);

        view.reset();
        EXPECT_EQ (dialog, nullptr) << "the dialog outlived the view";
        EXPECT_EQ (openDialog(), nullptr);
        pumpMessages(); // the answer still due finds no view
        EXPECT_EQ (processor->presetStore.list().size(), 0) << answered;

        view = std::make_unique<MainView> (*processor, lookAndFeel);
    }
}

TEST_F (PresetBar, DialogsWearTheEditorsPalette)
{
    savedPreset ("Mine");
    forEachPalette ([this] (bool highContrast, const juce::String& suffix)
    {
        setHighContrast (highContrast);
        const auto& p = lookAndFeel.getPalette();

        view->openSaveDialog();
        ASSERT_NE (openDialog(), nullptr);
        expectPaletteLook (*openDialog(), p, "preset-save-dialog-" + suffix);
        answer ("Cancel");

        view->savePreset ("Mine", false);
        ASSERT_NE (openDialog(), nullptr);
        expectPaletteLook (*openDialog(), p, "preset-replace-dialog-" + suffix);
        expectIconInside (*openDialog(), p, suffix);
        answer ("Cancel");
    });
}

TEST_F (PresetBar, APaletteSwitchReachesTheOpenDialog)
{
    // The name as a click at its end leaves it: no longer selected, so it
    // shows in its own colour rather than the selection's.
    const auto nameLeftAtItsEnd = [] (juce::AlertWindow& dialog) -> juce::TextEditor&
    {
        auto& name = *dialog.getTextEditor ("name");
        // It is selected whole when it gets the keyboard; that has to be over first.
        EXPECT_TRUE (runMessages (3000, [&name] { return name.hasKeyboardFocus (false); }));
        name.moveCaretToEnd();
        EXPECT_TRUE (name.getHighlightedRegion().isEmpty());
        return name;
    };
    // The name's glyphs as rendered, left of the caret (which blinks).
    const auto glyphsOf = [] (juce::AlertWindow& dialog, const juce::TextEditor& name)
    {
        const int length = name.getTotalNumChars();
        const auto area = name.getTextBounds ({ 0, length }).getBounds()
                              .withRight (name.getCaretRectangleForCharIndex (length).getX() - 1);
        return render (dialog).getClippedImage (area + name.getPosition());
    };

    view->openSaveDialog();
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    auto& name = nameLeftAtItsEnd (*dialog);

    setHighContrast (true);
    expectPaletteLook (*dialog, Palette::highContrast(), "preset-save-dialog-switched");
    const auto switched = glyphsOf (*dialog, name);
    answer ("Cancel");

    // The name shown before the switch reads exactly as in a dialog opened in high contrast.
    view->openSaveDialog();
    ASSERT_NE (openDialog(), nullptr);
    const auto fresh = glyphsOf (*openDialog(), nameLeftAtItsEnd (*openDialog()));
    answer ("Cancel");

    ASSERT_EQ (switched.getBounds(), fresh.getBounds());
    int inked = 0, differing = 0;
    for (int y = 0; y < fresh.getHeight(); ++y)
        for (int x = 0; x < fresh.getWidth(); ++x)
        {
            inked += rgbDistance (pixel (fresh, x, y), Palette::highContrast().well) > 100 ? 1 : 0;
            differing += near (pixel (switched, x, y), pixel (fresh, x, y)) ? 0 : 1;
        }
    EXPECT_GT (inked, 0) << "no glyphs where the name should be";
    EXPECT_EQ (differing, 0) << "the name keeps colours of the old palette";
}

} // namespace
} // namespace ozl::plugin::test
