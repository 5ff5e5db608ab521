// The built standalone app as a child process, for the tests that drive its
// window through the X server: where it is, a run of it that ends with the test,
// where the main layout sits inside its window, and polling with a time limit.
#pragma once

#include "Editor/Support/XDriver.h"
#include "UI/Support/UiTest.h"
#include "UI/Theme.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace Tavorin::Testing
{
    inline juce::File standaloneApp()
    {
        return juce::File (TAVORIN_BUILD_DIR).getChildFile ("Tavorin_artefacts/RelWithDebInfo/Standalone/Tavorin");
    }

    // The app started with the test's environment; killed when the test ends.
    struct RunningApp
    {
        juce::ChildProcess process;
        juce::String failure;   // why start gave no window

        // Starts the app and finds its window of 1024 x 640 or more; 0 when none showed.
        unsigned long start()
        {
            if (! process.start (juce::StringArray { standaloneApp().getFullPathName() }, 0))
            {
                failure = "the app did not start";
                return 0;
            }
            const auto window = XDriver::findWindow (1024, 640, 20000);
            if (window == 0)
                failure = process.isRunning() ? juce::String ("no window") : process.readAllProcessOutput();
            return window;
        }

        ~RunningApp()
        {
            if (process.isRunning())
                process.kill();
        }
    };

    // Where the main window's content starts inside the app's window (below the
    // framework's title bar): found by the layout's card edges, which only fit there.
    // The row above a card's top edge must be the ground and the edge row not,
    // or a start one row too high would fit as well.
    inline std::optional<juce::Point<int>> layoutOrigin (const juce::Image& shot)
    {
        auto is = [&] (int x, int y, juce::Colour c) {
            return x >= 0 && y >= 0 && x < shot.getWidth() && y < shot.getHeight()
                   && coloursMatch (shot.getPixelAt (x, y), c, 3);
        };
        for (int oy = 0; oy <= 80; ++oy)
            for (int ox = 0; ox <= 20; ++ox)
                if (is (ox + 9, oy + 300, Theme::Ground) && is (ox + 11, oy + 300, Theme::Card)
                    && is (ox + 600, oy + 99, Theme::Ground) && ! is (ox + 600, oy + 100, Theme::Ground)
                    && is (ox + 600, oy + 101, Theme::Card)
                    && is (ox + 265, oy + 300, Theme::Ground))
                    return juce::Point<int> (ox, oy);
        return std::nullopt;
    }

    // Polls another process's window or files: sleeps between looks, no message loop.
    inline bool waitUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (50);
        return done();
    }
}
