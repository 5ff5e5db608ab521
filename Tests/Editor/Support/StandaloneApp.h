// The built standalone app for the tests that drive it as its own process on a
// display of their own: where it is, where the main window's content starts in
// a screenshot of its window, and a wait that polls.
#pragma once

#include "UI/Support/UiTest.h"
#include "UI/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace Tavorin::Testing::StandaloneApp
{
    inline juce::File executable()
    {
        return juce::File (TAVORIN_BUILD_DIR).getChildFile ("Tavorin_artefacts/RelWithDebInfo/Standalone/Tavorin");
    }

    // Where the main window's content starts inside the app's window (below the
    // framework's title bar): found by the layout's card edges, which only fit there.
    inline std::optional<juce::Point<int>> layoutOrigin (const juce::Image& shot)
    {
        auto is = [&] (int x, int y, juce::Colour c) {
            return x >= 0 && y >= 0 && x < shot.getWidth() && y < shot.getHeight()
                   && coloursMatch (shot.getPixelAt (x, y), c, 3);
        };
        for (int oy = 0; oy <= 80; ++oy)
            for (int ox = 0; ox <= 20; ++ox)
                if (is (ox + 9, oy + 300, Theme::Ground) && is (ox + 11, oy + 300, Theme::Card)
                    && is (ox + 600, oy + 99, Theme::Ground) && is (ox + 600, oy + 101, Theme::Card)
                    && is (ox + 265, oy + 300, Theme::Ground))
                    return juce::Point<int> (ox, oy);
        return std::nullopt;
    }

    inline bool waitUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (50);
        return done();
    }

    // Kills the app when the test ends early.
    struct Stop
    {
        juce::ChildProcess& process;
        ~Stop()
        {
            if (process.isRunning())
                process.kill();
        }
    };
}
