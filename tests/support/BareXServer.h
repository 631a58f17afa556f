#pragma once

// X server helpers for the test programs that open windows.
//
// A bare X server (Xvfb without a window manager) lacks atoms that window
// managers create and that JUCE's top-level windows look up without creating
// them: a missing one ends the process with a BadAtom error. Creating them
// first makes such a server serve like a desktop. Returns false when there
// is no X display.
//
// The connection stays open for the whole process: a server resets when its
// last client leaves, forgetting the atoms and refusing connections while it
// resets. Test processes sharing one server come and go, so one may start
// just then: while DISPLAY names a server, connecting is tried again for a
// few seconds before the display counts as missing.
//
// Include it after the framework and test headers: Xlib's macros (None,
// Bool, Status) clash with names in them.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <thread>

namespace ozl::test
{

inline bool prepareBareXServer()
{
    static Display* const display = []
    {
        using namespace std::chrono_literals;
        const auto* displayName = std::getenv ("DISPLAY");
        if (displayName == nullptr || *displayName == 0)
            return static_cast<Display*> (nullptr);

        const auto deadline = std::chrono::steady_clock::now() + 5s;
        auto* d = XOpenDisplay (nullptr);
        while (d == nullptr && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (20ms);
            d = XOpenDisplay (nullptr);
        }
        if (d == nullptr)
            return d;

        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS" })
            XInternAtom (d, name, False);
        XSync (d, False);
        return d;
    }();
    return display != nullptr;
}

// Installs an X error handler that ignores errors, as a DAW does and as JUCE
// does itself in standalone applications (in a plug-in it leaves this to the
// host). Windows of other clients come and go under JUCE's queries: it asks
// the server which window has the focus and then walks that window's parents,
// and when the window belongs to another process that has just closed it, the
// walk fails with BadWindow. Xlib's default handler would end the process.
inline void tolerateXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

} // namespace ozl::test
