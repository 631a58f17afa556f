// Xlib's declarations come with JUCE's own when asked for before its header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowVisibility.h"

namespace ozl::plugin
{

bool isWindowViewable (const juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    // With no X window system or display to ask, the window's state cannot be read, so it counts
    // as viewable.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return true;

    XWindowAttributes attributes {};
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (
            windowSystem->getDisplay(), (::Window) (juce::pointer_sized_uint) peer.getNativeHandle(), &attributes)
        == 0)
        return true;

    // X reports IsViewable only when the window and all its ancestors are mapped; unmapped and
    // unviewable both read as hidden.
    return attributes.map_state == IsViewable;
#else
    return ! peer.isMinimised();
#endif
}

} // namespace ozl::plugin
