// The standalone app as a user drives it: started as its own process over a
// library in a storage folder, then real pointer moves, clicks and key strokes
// through the X server choose a synth, search, pick a preset and open and close
// a card with Escape. Each step's screen is written to the test's folder and
// checked at the layout's pixels; what the app remembers (the last synth and
// preset) is read from its preference files.
#include "Editor/Support/MainLayoutRig.h"
#include "Editor/Support/StandaloneApp.h"
#include "Editor/Support/XDriver.h"
#include "Plugin/StandaloneMidiOutput.h"
#include "Store/DataStore.h"
#include "Store/Prefs.h"
#include "UI/Theme.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Tavorin::Testing;
using namespace Tavorin::Testing::StandaloneApp;

namespace
{
    constexpr const char* suite = "StandaloneAppWindow";

    // The synth menu's second synth by the keyboard. A loaded machine (the
    // sanitizer build above all) may open the menu after the keys arrive: then
    // Escape closes whatever is open and the menu opens again.
    bool chooseTheSecondSynth (std::function<juce::Point<int> (int, int)> at, const juce::String& synthId)
    {
        const auto chosen = [&] { return Tavorin::Prefs::load (".last_synth_id") == synthId; };
        for (int attempt = 0; attempt < 3 && ! chosen(); ++attempt)
        {
            if (attempt > 0)
            {
                XDriver::key ("Escape");
                juce::Thread::sleep (300);
            }
            XDriver::click (at (120, 62));
            juce::Thread::sleep (300 + 700 * attempt);
            XDriver::key ("Down");
            XDriver::key ("Down");
            XDriver::key ("Return");
            waitUntil (chosen, 5000);
        }
        return chosen();
    }

    class StandaloneAppWindow : public ::testing::Test
    {
    protected:
        UserSandbox user;
        ScopedEnvironment newsOff { News::addressVariable, std::string ("off") };
        ScopedEnvironment noSimulatedSynth { "TAVORIN_SIMULATED_SYNTH", std::nullopt };
    };
}

TEST_F (StandaloneAppWindow, ChooseASynthSearchPickAPresetAndCloseACardWithEscape)
{
    if (std::getenv ("TAVORIN_OWN_DISPLAY") == nullptr || ! XDriver::available())
        GTEST_SKIP() << "needs a display of its own with XTEST (TAVORIN_OWN_DISPLAY)";
    ASSERT_TRUE (executable().existsAsFile());

    const auto library = writeSmallLibrary (user.home / "Library");
    Running app;
    ASSERT_TRUE (app.start());
    const auto window = app.window;
    const auto origin = app.origin;
    auto shot = app.opened;
    XDriver::save (shot, suite, "1-opened");
    const auto opened = shot;

    const auto screen = app.screen;
    auto at = [&] (int x, int y) { return screen + juce::Point<int> (x, y); };
    auto pixel = [&] (const juce::Image& image, int x, int y) { return image.getPixelAt (origin.x + x, origin.y + y); };
    auto capture = [&] (const char* name) {
        juce::Thread::sleep (250);
        auto image = XDriver::grab (window);
        XDriver::save (image, suite, name);
        return image;
    };
    auto frameIsThere = [&] (const juce::Image& image) {
        return coloursMatch (pixel (image, 5, 300), Theme::Ground) && coloursMatch (pixel (image, 265, 300), Theme::Ground)
               && coloursMatch (pixel (image, 130, 392), Theme::Ground) && coloursMatch (pixel (image, 274, 620), Theme::Card);
    };
    EXPECT_TRUE (frameIsThere (shot));

    // 1. The synth menu: the second synth, Zeta, by the keyboard.
    ASSERT_TRUE (chooseTheSecondSynth (at, library.zetaId));
    EXPECT_TRUE (frameIsThere (capture ("2-zeta")));

    // 2. A search typed into the field.
    XDriver::click (at (700, 132));
    XDriver::type ("soft");
    juce::Thread::sleep (400);   // the field's debounce
    shot = capture ("3-search");
    EXPECT_TRUE (frameIsThere (shot));

    // 3. The only row left: Soft Pad.
    XDriver::click (at (400, 207));
    ASSERT_TRUE (waitUntil ([&] { return Tavorin::Prefs::load (".last_preset_id") == library.softPadId; }, 5000));
    shot = capture ("4-picked");
    EXPECT_FALSE (coloursMatch (pixel (shot, 400, 207), Theme::Card));   // the chosen row is highlighted

    // 4. News opens as a Dialog card at (222, 96, 580, 427) over the scrim; Escape closes it.
    XDriver::click (at (952, 62));
    shot = capture ("5-news");
    EXPECT_TRUE (coloursMatch (pixel (shot, 5, 5), Theme::Ground.overlaidWith (Theme::ScrimColour), 8));
    EXPECT_TRUE (coloursMatch (pixel (shot, 224, 300), Theme::Card, 8));
    EXPECT_FALSE (coloursMatch (pixel (shot, 218, 300), Theme::Card, 8));
    EXPECT_TRUE (coloursMatch (pixel (shot, 500, 98), Theme::Card, 8));
    EXPECT_FALSE (coloursMatch (pixel (shot, 500, 93), Theme::Card, 8));

    XDriver::key ("Escape");
    shot = capture ("6-closed");
    EXPECT_TRUE (frameIsThere (shot));
    for (auto spot : { juce::Point<int> (5, 5), juce::Point<int> (600, 101), juce::Point<int> (224, 300) })   // as before the card
        EXPECT_TRUE (coloursMatch (pixel (shot, spot.x, spot.y), pixel (opened, spot.x, spot.y))) << spot.toString();
    EXPECT_TRUE (app.process.isRunning());
}

namespace
{
    class StandaloneRecallWindow : public ::testing::Test
    {
    protected:
        UserSandbox user;
        ScopedEnvironment newsOff { News::addressVariable, std::string ("off") };
        ScopedEnvironment simulatedSynth { "TAVORIN_SIMULATED_SYNTH", std::string ("roland-jv-1080") };
    };

    juce::StringArray heardBySimulatedSynth()
    {
        juce::StringArray lines;
        lines.addLines (StandaloneMidiOutput::simulatedLogFile().loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    bool anyPixelNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (coloursMatch (image.getPixelAt (x, y), colour, 24))
                    return true;
        return false;
    }
}

TEST_F (StandaloneRecallWindow, APresetPickedWithAClickReachesTheSimulatedSynthChosenInSettings)
{
    if (std::getenv ("TAVORIN_OWN_DISPLAY") == nullptr || ! XDriver::available())
        GTEST_SKIP() << "needs a display of its own with XTEST (TAVORIN_OWN_DISPLAY)";
    ASSERT_TRUE (executable().existsAsFile());

    const auto library = writeSmallLibrary (user.home / "Library");
    {
        DataStore store;
        store.loadFromFolder (user.home / "Library", DataStore::LoadMode::Full);
        Parameters::SynthConfig config;
        config.synthId = library.zetaId;
        config.midiChannel = 4;
        store.setParameters (library.zetaId, config);
        store.saveAll();
    }

    Running app;
    ASSERT_TRUE (app.start());
    const auto window = app.window;
    const auto origin = app.origin;
    const auto screen = app.screen;
    auto at = [&] (int x, int y) { return screen + juce::Point<int> (x, y); };
    auto capture = [&] (const char* name) {
        juce::Thread::sleep (300);
        auto image = XDriver::grab (window);
        XDriver::save (image, "StandaloneRecallWindow", name);
        return image;
    };

    // No output yet: the view bar says in the warning colour that recalls go nowhere.
    auto shot = capture ("1-no-output");
    EXPECT_TRUE (anyPixelNear (shot, juce::Rectangle<int> (240, 4, 400, 24).translated (origin.x, origin.y), Theme::Danger));

    // Settings, the MIDI output row: the simulated synth, the last of the choices.
    XDriver::click (at (990, 62));
    capture ("2-settings");
    // A loaded machine may show the list after the keys arrive: then the list opens again.
    const auto chosen = [] { return Tavorin::Prefs::load (Tavorin::Prefs::midiOutputName) == "Tavorin simulated Roland JV-1080"; };
    for (int attempt = 0; attempt < 3 && ! chosen(); ++attempt)
    {
        XDriver::click (at (660, 355));
        juce::Thread::sleep (1000);
        capture ("3-outputs");
        XDriver::key ("Up");
        XDriver::key ("Return");
        waitUntil (chosen, 3000);
    }
    ASSERT_TRUE (chosen());
    capture ("4-chosen");
    XDriver::key ("Escape");

    // Zeta (bank U: MSB 2, LSB 5; channel 4), then Soft Pad, program 12, with a click.
    ASSERT_TRUE (chooseTheSecondSynth (at, library.zetaId));
    XDriver::click (at (700, 132));
    XDriver::type ("soft");
    juce::Thread::sleep (400);
    XDriver::click (at (400, 207));
    ASSERT_TRUE (waitUntil ([&] { return Tavorin::Prefs::load (".last_preset_id") == library.softPadId; }, 5000));

    const juce::StringArray recall { "B3 00 02", "B3 20 05", "C3 0C" };
    EXPECT_TRUE (waitUntil ([&] {
        const auto heard = heardBySimulatedSynth();
        return heard.size() >= 3 && heard.indexOf (recall[0]) >= 0
               && heard[heard.indexOf (recall[0]) + 1] == recall[1] && heard[heard.indexOf (recall[0]) + 2] == recall[2];
    }, 5000)) << heardBySimulatedSynth().joinIntoString (" | ");

    shot = capture ("5-recalled");
    EXPECT_FALSE (anyPixelNear (shot, juce::Rectangle<int> (240, 4, 400, 24).translated (origin.x, origin.y), Theme::Danger));
    EXPECT_TRUE (app.process.isRunning());
}

namespace
{
    // The app's top-level window on a display: its bounds and the minimum size
    // it gave the window manager (empty when none).
    struct WindowOnScreen
    {
        unsigned long id = 0;
        juce::Rectangle<int> bounds;
        juce::Point<int> minimum;
    };

    std::optional<WindowOnScreen> appWindowOn (const char* displayName)
    {
        auto* display = XOpenDisplay (displayName);
        if (display == nullptr)
            return std::nullopt;
        std::optional<WindowOnScreen> found;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count))
        {
            for (unsigned int i = 0; i < count && ! found; ++i)
            {
                XWindowAttributes a {};
                if (! XGetWindowAttributes (display, children[i], &a) || a.map_state != IsViewable || a.width < 900)
                    continue;
                WindowOnScreen w;
                w.id = children[i];
                w.bounds = { a.x, a.y, a.width, a.height };
                XSizeHints hints {};
                long supplied = 0;
                if (XGetWMNormalHints (display, children[i], &hints, &supplied) && (hints.flags & PMinSize) != 0)
                    w.minimum = { hints.min_width, hints.min_height };
                found = w;
            }
            if (children != nullptr)
                XFree (children);
        }
        XCloseDisplay (display);
        return found;
    }
}

TEST (StandaloneScreenWindow, AtEachScaleTheWindowFitsA1280By800ScreenAndGivesItsMinimum)
{
    const juce::File xvfb ("/usr/bin/Xvfb");
    if (std::getenv ("TAVORIN_OWN_DISPLAY") == nullptr || ! xvfb.existsAsFile())
        GTEST_SKIP() << "needs a display of its own and Xvfb";
    ASSERT_TRUE (executable().existsAsFile());

    // A display number no other server holds (its lock file is the X server's own claim).
    int number = 180 + (int) (juce::Time::currentTimeMillis() % 500);
    while (juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists()
           || juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists())
        ++number;
    const juce::String displayName (":" + juce::String (number));
    // The server and each app go with the test, also when an assertion ends it early.
    struct Ended
    {
        juce::ChildProcess& process;
        ~Ended() { if (process.isRunning()) process.kill(); }
    };
    juce::ChildProcess server;
    ASSERT_TRUE (server.start (juce::StringArray { xvfb.getFullPathName(), displayName, "-screen", "0", "1280x800x24", "-nolisten", "tcp" }, 0));
    const Ended serverEnds { server };
    ASSERT_TRUE (waitUntil ([&] {
        if (! server.isRunning())
            return false;
        auto* d = XOpenDisplay (displayName.toRawUTF8());
        if (d != nullptr)
            XCloseDisplay (d);
        return d != nullptr;
    }, 5000));

    for (const char* scale : { "1", "1.25", "1.4" })
    {
        SCOPED_TRACE (scale);
        UserSandbox user;
        ScopedEnvironment newsOff { News::addressVariable, std::string ("off") };
        ScopedEnvironment onTheSmallScreen { "DISPLAY", displayName.toStdString() };
        writeSmallLibrary (user.home / "Library");
        Tavorin::Prefs::save (Tavorin::Prefs::uiScaleName, scale);

        juce::ChildProcess app;
        ASSERT_TRUE (app.start (juce::StringArray { executable().getFullPathName() }, 0));
        const Ended appEnds { app };
        // The framework's hints for each new bounds drop the minimum until the app sets it
        // again a moment later: wait for the window to settle, then read it.
        std::optional<WindowOnScreen> window;
        waitUntil ([&] { return (window = appWindowOn (displayName.toRawUTF8())).has_value() && window->minimum.x > 0; }, 20000);
        juce::Thread::sleep (800);
        window = appWindowOn (displayName.toRawUTF8());
        ASSERT_TRUE (window.has_value()) << "no window, app running: " << (int) app.isRunning();

        EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1280, 800).contains (window->bounds)) << window->bounds.toString();
        XDriver::save (XDriver::grab (window->id), "StandaloneScreenWindow", juce::String ("scale-") + scale);
        EXPECT_GE (window->minimum.x, 1024);
        EXPECT_GE (window->minimum.y, 640);
        EXPECT_LE (window->minimum.x, 1280);
        EXPECT_LE (window->minimum.y, 800);
        app.kill();
        app.waitForProcessToFinish (3000);
    }
}
