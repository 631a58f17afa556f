#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ozl::plugin
{

// Whether a window can be seen at all: on X11, mapped with every ancestor
// mapped (a host that hides its plug-in window unmaps an ancestor, which the
// window's own state does not show); elsewhere, not minimised. A window whose
// state cannot be read counts as viewable.
bool isWindowViewable (const juce::ComponentPeer& peer);

} // namespace ozl::plugin
