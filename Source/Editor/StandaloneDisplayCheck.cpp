// The standalone app shows a window from its first moment; the framework
// crashes when there is no display to open it on. This check runs before the
// framework starts and ends the app with a sentence and an error instead.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace
{
    constexpr int noDisplayExitCode = 1;

    __attribute__ ((constructor)) void requireDisplay()
    {
        if (auto* display = XOpenDisplay (nullptr))
        {
            XCloseDisplay (display);
            return;
        }

        const char* name = std::getenv ("DISPLAY");
        std::fprintf (stderr,
                      "Tavorin needs a display to show its window, and %s%s%s. Start it in a desktop session, "
                      "or under xvfb-run for a display without a screen.\n",
                      name != nullptr && *name != 0 ? "the display \"" : "DISPLAY is not set",
                      name != nullptr && *name != 0 ? name : "",
                      name != nullptr && *name != 0 ? "\" can't be opened" : "");
        std::exit (noDisplayExitCode);
    }
}
