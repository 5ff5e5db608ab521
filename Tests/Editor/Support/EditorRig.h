// The plug-in window as the host opens it, over a home and preference folder of
// the test's own, with its alerts captured and its first load held at will.
#pragma once

#include "Editor/PluginEditor.h"
#include "Editor/Support/MainLayoutRig.h"
#include "Plugin/PluginProcessor.h"
#include "Support/AlertCapture.h"
#include "Support/MessageLoop.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace Tavorin::Testing
{
    // Holds every job that reaches a hook of the form (folder) until released
    // (or the gate goes): a first load before it reads, a housekeeping pass.
    class HookGate
    {
    public:
        using Hook = std::function<void (const juce::File&)>;

        explicit HookGate (Hook& hookToHold) : hook (hookToHold)
        {
            hook = [state = state] (const juce::File&)
            {
                std::unique_lock<std::mutex> lock (state->mutex);
                ++state->arrived;
                state->changed.notify_all();
                state->changed.wait (lock, [&] { return state->open; });
            };
        }

        // Opens the gate; the hook goes once no job can still be on its way to it.
        ~HookGate()
        {
            release();
            hook = nullptr;
        }

        void release()
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            state->open = true;
            state->changed.notify_all();
        }

        // True once a job waits at the gate.
        bool waitForArrival (int timeoutMs = 10000)
        {
            std::unique_lock<std::mutex> lock (state->mutex);
            return state->changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return state->arrived > 0; });
        }

        HookGate (const HookGate&) = delete;
        HookGate& operator= (const HookGate&) = delete;

    private:
        struct State
        {
            std::mutex mutex;
            std::condition_variable changed;
            int arrived = 0;
            bool open = false;
        };

        Hook& hook;
        std::shared_ptr<State> state = std::make_shared<State>();
    };

    // Holds every first load before it reads.
    class LoadGate : public HookGate
    {
    public:
        LoadGate() : HookGate (TavorinAudioProcessorEditor::LoadJob::beforeLoad) {}

        bool waitForLoad (int timeoutMs = 10000) { return waitForArrival (timeoutMs); }
    };

    class EditorRig : public UiTest
    {
    protected:
        UserSandbox user;
        ScopedEnvironment documentsVariable { "XDG_DOCUMENTS_DIR", (user.home / "Documents").getFullPathName().toStdString() };
        AlertCapture alerts;
        TavorinAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> created;

        void TearDown() override
        {
            created.reset();
            runMessageLoopFor (20);
            UiTest::TearDown();
        }

        TavorinAudioProcessorEditor& open()
        {
            created.reset (processor.createEditorIfNeeded());
            return *dynamic_cast<TavorinAudioProcessorEditor*> (created.get());
        }

        TavorinAudioProcessorEditor& editor() { return *dynamic_cast<TavorinAudioProcessorEditor*> (created.get()); }

        bool waitUntilLoaded() { return runMessageLoopUntil ([this] { return ! editor().isLoading(); }); }

        TavorinAudioProcessorEditor& openLoaded()
        {
            auto& opened = open();
            EXPECT_TRUE (waitUntilLoaded());
            return opened;
        }

        DataStore* lentStore()
        {
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            return processor.dataStore;
        }

        PluginState pluginState()
        {
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            return processor.pluginState;
        }

        // A storage folder with the small library, saved as ".folder_path".
        juce::File libraryFolder()
        {
            const auto folder = user.home / "Library";
            library = writeSmallLibrary (folder);
            return folder;
        }

        std::vector<juce::String> alertTitles() const
        {
            std::vector<juce::String> titles;
            for (const auto& alert : alerts.alerts())
                titles.push_back (alert.title);
            return titles;
        }

        SmallLibrary library;
    };
}
