#include "TextEntryFocus.h"

namespace ozl::plugin
{

TextEntryFocus::TextEntryFocus (juce::Component& areaToWatch)
    : area (areaToWatch)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

TextEntryFocus::~TextEntryFocus()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

juce::TextEditor* TextEntryFocus::openEditor (juce::Component& area)
{
    for (auto* child : area.getChildren())
    {
        if (! child->isVisible())
            continue;

        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (auto* editor = label->getCurrentTextEditor(); editor != nullptr && editor->isShowing())
                return editor;

        if (auto* editor = openEditor (*child))
            return editor;
    }
    return nullptr;
}

// Called after every change of the keyboard focus (the framework sends it
// asynchronously, so this reads the focus as it is now).
void TextEntryFocus::globalFocusChanged (juce::Component*)
{
    if (auto* editor = openEditor (area); editor != nullptr && ! editor->hasKeyboardFocus (true))
        editor->grabKeyboardFocus();
}

} // namespace ozl::plugin
