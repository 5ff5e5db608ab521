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

#include "Editor/Support/MainLayoutRig.h"

namespace
{
    class PluginEditorLibrary : public ::testing::Test
    {
    protected:
        Tavorin::Testing::UserSandbox user;
    };
}

TEST_F (PluginEditorLibrary, ShowsTheMainLayoutOverTheInstancesLibraryAndSendsItsLastPresetOnce)
{
    const auto library = Tavorin::Testing::writeSmallLibrary (user.home / "Library");
    TavorinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    {
        Tavorin::ScopedPiLock lock (processor.stateMutex);
        processor.pluginState.storageFolder = (user.home / "Library").getFullPathName();
        processor.pluginState.selectedSynthId = library.zetaId;
        processor.pluginState.lastPresetId = library.softPadId;
    }

    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<TavorinAudioProcessorEditor*> (created.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1024);
    EXPECT_EQ (editor->getHeight(), 640);
    EXPECT_EQ (editor->mainLayout().getBounds(), editor->getLocalBounds());
    EXPECT_EQ (processor.dataStore, &editor->dataStore());
    EXPECT_EQ (editor->mainLayout().filter.synthId, library.zetaId);
    EXPECT_EQ (editor->mainLayout().currentPresetId, library.softPadId);
    EXPECT_FALSE (editor->mainLayout().pendingInitialSend);
    {
        Tavorin::ScopedPiLock lock (processor.stateMutex);
        EXPECT_EQ (processor.currentKey, library.zetaId + ":" + library.softPadId);
    }

    juce::AudioBuffer<float> audio (0, 512);
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);
    EXPECT_EQ (Tavorin::Testing::eventsOf (midi),
               (std::vector<Tavorin::Testing::TimedBytes> { { 0, { 0xB0, 0, 2 } }, { 1, { 0xB0, 32, 5 } }, { 2, { 0xC0, 12 } } }));
    editor->mainLayout().refreshAll();
    juce::MidiBuffer again;
    processor.processBlock (audio, again);
    EXPECT_TRUE (again.isEmpty());

    created.reset();
    EXPECT_EQ (processor.dataStore, nullptr);
}
