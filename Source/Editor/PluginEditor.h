// The plug-in window: the kit's look-and-feel, the window's own library store
// and the main layout over it, seeded from the plug-in state. It reads the
// library on a thread of its own behind a loading overlay, then lends the
// store to the processor, registers in the folder's presence registry and
// starts the housekeeping; it follows the processor through its three hooks
// while it lives, and on close stops its jobs and takes everything back.
#pragma once

#include "Editor/MainLayout.h"
#include "Editor/ParametersPageActions.h"
#include "LibraryFiles/SaveJournal.h"
#include "Plugin/PluginState.h"
#include "Store/Alerts.h"
#include "Store/DataStore.h"
#include "Store/MaintenanceJob.h"
#include "Store/RecoveryAlerter.h"
#include "UI/TavorinLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class DataStore;
class TavorinAudioProcessor;

namespace Tavorin
{
    class HousekeepingClaim;
    class PresenceRegistry;
}

class TavorinAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int defaultWidth = 1024;
    static constexpr int defaultHeight = 640;
    static constexpr int largestSide = 16384;
    // The standalone window's borders and title bar, until the window holding the editor says.
    static constexpr juce::Point<int> standaloneDecorations { 8, 34 };
    static constexpr float smallestScale = 0.5f, largestScale = 3.0f;
    static constexpr int sizeSaveDelayMs = 400;
    // How long closing waits for the window's jobs and the presence lock, well
    // within a frame. What has not ended by then is left to a process thread,
    // with its own shares of what it uses, so the host's thread is never held.
    static constexpr int closeWaitMs = 10;
    static constexpr const char* defaultFolderName = "Tavorin Studio";
    static constexpr const char* missingFolderTitle = "Tavorin \xe2\x80\x94 saved storage folder is missing";
    static constexpr const char* mismatchSubject = "save journal mismatch";

    // The first load: the library read on its own thread, the result posted
    // to the window when it still exists.
    class LoadJob : public juce::Thread
    {
    public:
        LoadJob (juce::Component& editor, std::shared_ptr<DataStore> store, const juce::File& folder,
                 DataStore::LoadMode mode = DataStore::LoadMode::HeadersOnly);
        ~LoadJob() override;

        void run() override;

        // Called on the job's thread before it reads: tests hold a load here
        // to see the window at each stage of it.
        static inline std::function<void (const juce::File&)> beforeLoad;

    private:
        std::shared_ptr<DataStore> store;
        const juce::File folder;
        const DataStore::LoadMode mode;
        const juce::Component::SafePointer<juce::Component> editor;
    };

    // Covers the window while the first load or a reload from Settings runs; it takes the mouse only.
    class LoadingOverlay : public juce::Component
    {
    public:
        static constexpr juce::uint32 fillArgb = 0xEB0E0E10;
        static constexpr int detailOffset = 28;
        static constexpr const char* titleText = "Loading library...";
        static constexpr const char* detailText = "Reading synthesizers + parameters from disk.";

        void paint (juce::Graphics& g) override;
    };

    explicit TavorinAudioProcessorEditor (TavorinAudioProcessor& owner);
    ~TavorinAudioProcessorEditor() override;

    // The resize limits and the window size for a scale; the size is in
    // unscaled pixels and stays within the primary display's user area.
    void applyScaleAndSize (float scale, juce::Point<int> unscaledSize);

    struct Fit
    {
        juce::Point<int> minimum, size;
    };
    // The minimum and the size of the editor at a scale in a work area, where the
    // window around the editor adds decorations: the whole window never grows
    // past the area, even when the scaled default would.
    static Fit fitToWorkArea (float scale, juce::Point<int> unscaledSize, juce::Rectangle<int> workArea,
                              juce::Point<int> decorations);
    // Fits the size once more when the editor first sits in a window of its own.
    void fitInWindow();
    bool fittedInWindow = false;
    // The window past the work area once it holds the editor: its real borders are known now.
    void refitWhenPastTheWorkArea();

    // Gives the window manager the window's minimum again after each move or
    // resize: the framework's own size hints of a new bounds replace it.
    struct MinimumKeeper : public juce::ComponentListener
    {
        juce::Component::SafePointer<juce::Component> window;
        juce::Point<int> minimum;
        void keep (juce::Component& top, juce::Point<int> windowMinimum);
        void apply();
        std::function<void()> onWindowResized;
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            apply();
            if (wasResized && onWindowResized)
                onWindowResized();
        }
        static constexpr int hintsAgainDelayMs = 200;
        ~MinimumKeeper() override;
    };
    MinimumKeeper minimumKeeper;
    // Copies the store's folder into the plug-in state when it differs.
    void syncStorageFolderToPluginState();
    // Hands the current preset's versions to the Parameters header bar.
    void pushVersionsStateToUi();
    // The completion of the first load, on the message thread.
    void onLoadComplete (bool ok);

    void mouseDown (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;

    // The scale of a ".ui_scale" text and the unscaled size of a ".window_size"
    // text; anything outside their ranges gives 1 and 1024 x 640.
    static float scaleFromText (const juce::String& text);
    static juce::Point<int> sizeFromText (const juce::String& text);

    // The texts of the missing-folder and save-journal boxes.
    static juce::String missingFolderMessage (const juce::String& savedPath);
    static juce::String mismatchMessage (const std::vector<Tavorin::SaveJournal::Mismatch>& mismatches);

    MainLayout& mainLayout() { return *layout; }
    ParametersPageActions& parametersPageActions() { return pageActions; }
    DataStore& dataStore() { return *store; }
    std::weak_ptr<DataStore> storeShare() const { return store; }
    LoadingOverlay& overlay() { return loadingOverlay; }
    bool isLoading() const noexcept { return loadJob != nullptr; }
    const Tavorin::PresenceRegistry* presenceEntry() const noexcept { return presence.get(); }
    const MaintenanceJob* housekeeping() const noexcept { return maintenanceJob.get(); }

    // Seams for tests: the waits for a load and a housekeeping pass at close,
    // and the housekeeping's start delay.
    int loadWaitMs = closeWaitMs;
    int housekeepingWaitMs = closeWaitMs;
    int housekeepingDelayMs = -1; // -1: the job's own delay

private:
    void startLoad (const juce::File& folder);
    // Settings' full load: read into a store of its own behind the overlay,
    // taken over whole when done, then whenLoaded. Asked for while a load
    // runs, it follows that load (the latest ask only).
    void startReload (const juce::File& folder, std::function<void()> whenLoaded);
    void finishReload();
    void showLoading (bool loading);
    void resolveStorageFolder();
    // Lends the store and shows what it holds, when no load runs.
    void showWithoutLoad();
    void installCallbacks();
    void processorHookFired();
    void libraryReloaded();
    // The presence entry and housekeeping of the store's folder, replacing
    // those of another folder; nothing for the folder already registered.
    void registerFolder();
    void leaveFolder();
    void grabFocusForLayout();
    void postFocusGrab();
    // An alert as a card over the window; false while the window is not on screen.
    bool showAlertCard (const Tavorin::Alerts::Alert& alert);
    PluginState copyPluginState() const;

    bool applyingSize = false;
    int resizeGeneration = 0;
    TavorinAudioProcessor& tavorin;
    TavorinLookAndFeel lookAndFeel;
    std::shared_ptr<DataStore> store;
    std::unique_ptr<MainLayout> layout;
    ParametersPageActions pageActions;   // answers the layout's Parameters page; goes before it
    LoadingOverlay loadingOverlay;
    std::unique_ptr<LoadJob> loadJob;
    std::shared_ptr<DataStore> reloading; // what the running reload reads into
    std::function<void()> whenReloaded;
    struct AskedReload
    {
        juce::File folder;
        std::function<void()> whenLoaded;
    };
    std::unique_ptr<AskedReload> nextReload;
    RecoveryAlerter recoveryAlerter;
    // Shared with the housekeeping job, which may end after the window.
    std::shared_ptr<Tavorin::PresenceRegistry> presence;
    std::shared_ptr<Tavorin::HousekeepingClaim> housekeepingClaim;
    std::unique_ptr<MaintenanceJob> maintenanceJob;
    // Last, so that it goes first: no alert reaches a window on its way out.
    Tavorin::Alerts::ScopedPresenter alertCards { [this] (const Tavorin::Alerts::Alert& alert) { return showAlertCard (alert); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavorinAudioProcessorEditor)
};

namespace PluginEditorTesting
{
    // The next window over an empty library opens Settings again, as the first of a fresh process does.
    void forgetFirstSynthPrompt();
}
