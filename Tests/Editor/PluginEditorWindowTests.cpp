// The window and the host's keyboard focus on a display of its own: passing
// over the window leaves the keys where the user had them; a click takes them.
#include "Editor/Support/EditorRig.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

namespace
{
    class PluginEditorWindow : public EditorRig
    {
    };
}

TEST_F (PluginEditorWindow, HoverLeavesTheHostsFocusAndAClickTakesIt)
{
    libraryFolder();
    TestWindow host (1400, 700);
    if (! host.available())
        GTEST_SKIP() << "needs a display of its own (TAVORIN_OWN_DISPLAY)";

    // A field of the host's beside the plug-in's window.
    juce::TextEditor hostField;
    hostField.setBounds (1100, 10, 200, 30);
    host.content().addAndMakeVisible (hostField);

    auto& window = openLoaded();
    window.setTopLeftPosition (0, 0);
    host.content().addAndMakeVisible (window);
    TestWindow::pump (100);
    EXPECT_TRUE (window.mainLayout().hasKeyboardFocus (true)) << "shown, the window takes the keys once";

    ASSERT_TRUE (host.focus (hostField));
    auto* peer = host.content().getPeer();
    ASSERT_NE (peer, nullptr);
    auto time = juce::Time::currentTimeMillis();
    for (auto point : { juce::Point<float> (1150.0f, 300.0f), juce::Point<float> (500.0f, 300.0f), juce::Point<float> (520.0f, 320.0f) })
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, point, {}, juce::MouseInputSource::defaultPressure,
                                0.0f, time++);
    TestWindow::pump (50);
    EXPECT_TRUE (hostField.hasKeyboardFocus (false)) << "hovering the window must not take the host's keys";

    clickThroughPeer (window.mainLayout(), { 500.0f, 300.0f });
    EXPECT_TRUE (window.mainLayout().hasKeyboardFocus (true));
    EXPECT_FALSE (hostField.hasKeyboardFocus (false));

    host.content().removeChildComponent (&window);
}
