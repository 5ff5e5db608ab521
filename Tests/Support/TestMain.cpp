// Test entry: JUCE's message thread is this thread, and the process's home,
// preference and configuration folders point into a temporary folder so that
// no test touches the real home folder.
#include "Support/ChildProcess.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include <X11/Xlib.h>

namespace
{
    // Hosts and the framework's own apps keep running through X errors (a window
    // gone between two requests on a display that many test processes share);
    // outside an app the framework sets no handler, and Xlib's default ends the process.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    // A window a test leaves open, a modal alert above all, blocks the clicks of
    // every later test of the process: the test that left it fails, naming it.
    class WindowsLeftOpen : public ::testing::EmptyTestEventListener
    {
        void OnTestEnd (const ::testing::TestInfo&) override
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* window = desktop.getComponent (i))
                    ADD_FAILURE() << "a window is left open: \"" << window->getName() << "\""
                                  << (window->isCurrentlyModal (false) ? " (modal)" : "");
        }
    };

    void redirectUserFolders()
    {
        auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("tavorin-tests-home-" + juce::String (juce::Time::currentTimeMillis())
                                       + "-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        root.createDirectory();
        auto set = [&] (const char* name, const juce::String& sub)
        {
            auto dir = root.getChildFile (sub);
            dir.createDirectory();
            ::setenv (name, dir.getFullPathName().toRawUTF8(), 1);
        };
        set ("HOME", "home");
        set ("TAVORIN_PREFS_DIR", "prefs");
        // The per-user folders follow HOME, so a test that moves HOME gets fresh ones.
        for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR" })
            ::unsetenv (name);
    }
}

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);

    // A child process started by a test runs its job and leaves.
    if (auto code = Tavorin::Testing::runChildIfAsked (argc, argv))
        return *code;

    if (std::getenv ("TAVORIN_TESTS_KEEP_HOME") == nullptr)
        redirectUserFolders();

    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new WindowsLeftOpen);
    return RUN_ALL_TESTS();
}
