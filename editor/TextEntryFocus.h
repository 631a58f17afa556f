#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ozl::plugin
{

// Keeps the keyboard with a value box while it is being edited.
//
// Hosts and window managers on Linux take the X focus from the plug-in's
// window on every click into it, just before the click arrives. The framework's
// window remembers which component had the keyboard when the focus left and,
// when the focus comes back after the click, hands the keyboard straight to
// that component. A value box opened by the click is left open but deaf: its
// keys, Return and Escape go to the remembered component (the view after a
// button or a dial, or a control that keeps the keyboard itself) for as long
// as the box stays open.
//
// Any other way of leaving a box closes it, so an open box without the keyboard
// only comes from that hand-back; the box then takes the keyboard again.
class TextEntryFocus : private juce::FocusChangeListener
{
public:
    // Watches the boxes inside area, which must outlive this object.
    explicit TextEntryFocus (juce::Component& area);
    ~TextEntryFocus() override;

private:
    void globalFocusChanged (juce::Component* focused) override;

    // The editor of a box being edited inside area, if it shows.
    static juce::TextEditor* openEditor (juce::Component& area);

    juce::Component& area;

    JUCE_DECLARE_NON_COPYABLE (TextEntryFocus)
};

} // namespace ozl::plugin
