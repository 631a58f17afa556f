#pragma once

// Counts the images one window receives - core PutImage and MIT-SHM
// ShmPutImage requests, as the X server records them through its RECORD
// extension: the window's painting, seen from outside the program that paints
// it (the X server takes them whether or not the window can be seen).

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/record.h>
#include <X11/extensions/shmproto.h>

#include <cstdint>
#include <cstring>

namespace ozl::hosttest
{

class WindowPaintCounter
{
public:
    explicit WindowPaintCounter (::Window windowToWatch) : window (windowToWatch)
    {
        control = XOpenDisplay (nullptr);
        data = XOpenDisplay (nullptr);
        int major = 0, minor = 0;
        if (control == nullptr || data == nullptr || ! XRecordQueryVersion (control, &major, &minor))
            return;

        int firstEvent = 0, firstError = 0;
        XQueryExtension (control, "MIT-SHM", &shmOpcode, &firstEvent, &firstError);

        XRecordRange* ranges[2] = { XRecordAllocRange(), XRecordAllocRange() };
        ranges[0]->core_requests.first = ranges[0]->core_requests.last = X_PutImage;
        ranges[1]->ext_requests.ext_major.first = ranges[1]->ext_requests.ext_major.last = (unsigned char) shmOpcode;
        ranges[1]->ext_requests.ext_minor.first = ranges[1]->ext_requests.ext_minor.last = X_ShmPutImage;
        XRecordClientSpec clients = XRecordAllClients;
        context = XRecordCreateContext (control, 0, &clients, 1, ranges, shmOpcode != 0 ? 2 : 1);
        XFree (ranges[0]);
        XFree (ranges[1]);
        XSync (control, False);

        if (context != 0)
            enabled = XRecordEnableContextAsync (data, context, &WindowPaintCounter::intercept, (XPointer) this) != 0;
    }

    ~WindowPaintCounter()
    {
        if (context != 0)
        {
            XRecordDisableContext (control, context);
            XSync (control, False);
            XRecordFreeContext (control, context);
        }
        if (data != nullptr)
            XCloseDisplay (data);
        if (control != nullptr)
            XCloseDisplay (control);
    }

    WindowPaintCounter (const WindowPaintCounter&) = delete;
    WindowPaintCounter& operator= (const WindowPaintCounter&) = delete;

    bool isRecording() const noexcept { return enabled; }

    // Images the window has received so far (the server's records are read
    // up to the moment of the call).
    int count()
    {
        if (enabled)
        {
            XSync (control, False);
            XRecordProcessReplies (data);
        }
        return images;
    }

private:
    static void intercept (XPointer closure, XRecordInterceptData* record)
    {
        auto& self = *reinterpret_cast<WindowPaintCounter*> (closure);
        if (record->category == XRecordFromClient && record->data_len >= 2)
        {
            // Both requests name their drawable in the second 32-bit word.
            std::uint32_t drawable = 0;
            std::memcpy (&drawable, record->data + 4, sizeof (drawable));
            if (drawable == self.window)
                ++self.images;
        }
        XRecordFreeData (record);
    }

    ::Window window;
    Display* control = nullptr;
    Display* data = nullptr;
    int shmOpcode = 0;
    XRecordContext context = 0;
    bool enabled = false;
    int images = 0;
};

} // namespace ozl::hosttest
