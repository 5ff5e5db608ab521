#include "WindowAtoms.h"

#include <X11/Xlib.h>

namespace Tavorin::Testing
{
    bool prepareWindowAtoms()
    {
        static Display* const keeper = [] {
            auto* d = XOpenDisplay (nullptr);
            if (d != nullptr)
            {
                const char* const names[] = {
                    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                    "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                    "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS",
                };
                for (auto* name : names)
                    XInternAtom (d, name, False);
                XSync (d, False);
            }
            return d;
        }();
        return keeper != nullptr;
    }
}
