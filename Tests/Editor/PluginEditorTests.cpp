#include "Editor/PluginEditor.h"
#include "Plugin/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (PluginEditor, FollowsTheProcessorThroughItsHooksWhileItLives)
{
    TavorinAudioProcessor processor;

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<TavorinAudioProcessorEditor*> (editor.get()), nullptr);
        EXPECT_TRUE (processor.onModeChanged);
        EXPECT_TRUE (processor.onVersionsChanged);
        EXPECT_TRUE (processor.onDirtyChanged);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());

        processor.dirty = true;
        processor.raiseHook (TavorinAudioProcessor::Hook::dirtyChanged);
    }

    EXPECT_FALSE (processor.onModeChanged);
    EXPECT_FALSE (processor.onVersionsChanged);
    EXPECT_FALSE (processor.onDirtyChanged);
    EXPECT_EQ (processor.dataStore, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
