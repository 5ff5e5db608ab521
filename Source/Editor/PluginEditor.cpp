#include "PluginEditor.h"

#include "LibraryFiles/Log.h"
#include "LibraryFiles/WorkerThreads.h"
#include "Plugin/MessageThread.h"
#include "Plugin/PluginProcessor.h"
#include "Plugin/StandaloneAudioSettings.h"
#include "Services/AppMode.h"
#include "StandaloneDevices.h"
#include "Store/Alerts.h"
#include "Store/DataStore.h"
#include "Store/HousekeepingClaim.h"
#include "Store/Prefs.h"
#include "Store/PresenceRegistry.h"
#include "Store/UserFolders.h"
#include "UI/ConfirmOverlay.h"
#include "UI/Theme.h"

namespace
{
    using EditorPointer = juce::Component::SafePointer<TavorinAudioProcessorEditor>;

    // Once true, no window of the process opens Settings for an empty library again.
    bool askedForFirstSynth = false;

    bool isExistingFolder (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty() && folder.isDirectory();
    }

    // A job that did not stop within its wait holds its own shares of what it
    // uses and no more than a weak reference to the window, so it may end after
    // the window: the process's threads own it until then and join it when the
    // library goes, and the host is not held.
    template <typename Job>
    void handToProcessThreads (std::unique_ptr<Job> job, const juce::String& logLine)
    {
        Tavorin::Log::write (logLine);
        std::shared_ptr<Job> late (std::move (job));
        if (! Tavorin::WorkerThreads::process().start ([late] { late->waitForThreadToExit (-1); }))
            late->waitForThreadToExit (-1);
    }
}

//==============================================================================
TavorinAudioProcessorEditor::LoadJob::LoadJob (juce::Component& window, std::shared_ptr<DataStore> shared,
                                               const juce::File& folderToRead, DataStore::LoadMode modeToRead)
    : juce::Thread (DataStore::loadThreadName), store (std::move (shared)), folder (folderToRead), mode (modeToRead),
      editor (&window)
{
}

TavorinAudioProcessorEditor::LoadJob::~LoadJob()
{
    // The thread posts its result as its last act: this wait is short.
    waitForThreadToExit (-1);
}

void TavorinAudioProcessorEditor::LoadJob::run()
{
    if (const auto hold = beforeLoad)
        hold (folder);

    // A full load is Settings' and reads whatever it was given, as loadFromFolder does.
    const bool ok = (mode == DataStore::LoadMode::Full || isExistingFolder (folder)) && store != nullptr
                 && store->loadFromFolder (folder, mode);

    // The load is not interruptible; without a message loop the result is dropped.
    juce::MessageManager::callAsync ([window = editor, ok]
    {
        if (auto* owner = dynamic_cast<TavorinAudioProcessorEditor*> (window.getComponent()))
            owner->onLoadComplete (ok);
    });
}

void TavorinAudioProcessorEditor::LoadingOverlay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds();
    g.fillAll (juce::Colour (fillArgb));

    g.setColour (Theme::TextPrimary);
    g.setFont (Theme::font (Theme::FontSizeTitle, Theme::Weight::Regular));
    g.drawText (titleText, area, juce::Justification::centred, true);

    g.setColour (Theme::TextMuted);
    g.setFont (Theme::font (Theme::FontSizeSmall, Theme::Weight::Regular));
    g.drawText (detailText, area.translated (0, detailOffset), juce::Justification::centred, true);
}

//==============================================================================
TavorinAudioProcessorEditor::TavorinAudioProcessorEditor (TavorinAudioProcessor& owner)
    : AudioProcessorEditor (owner),
      tavorin (owner),
      store (std::make_shared<DataStore>()),
      layout (std::make_unique<MainLayout> (*store, tavorin.midiEngine, &tavorin.parameterRegistry)),
      pageActions (tavorin, *layout, *store),
      recoveryAlerter (*store)
{
    // An edit's save returns before its published export is written.
    store->publishInBackground (true);
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);
    setResizable (true, ! AppMode::isStandalone());
    minimumKeeper.onWindowResized = [this] { refitWhenPastTheWorkArea(); };
    setWantsKeyboardFocus (true);
    juce::Desktop::getInstance().addGlobalMouseListener (this);

    const auto scale = scaleFromText (Tavorin::Prefs::load (Tavorin::Prefs::uiScaleName));
    Theme::setScale (scale);
    applyScaleAndSize (scale, sizeFromText (Tavorin::Prefs::load (Tavorin::Prefs::windowSizeName)));

    addAndMakeVisible (*layout);
    addChildComponent (loadingOverlay);

    juce::Component::SafePointer<MainLayout> focusTarget (layout.get());
    juce::MessageManager::callAsync ([focusTarget]
    {
        if (focusTarget != nullptr && focusTarget->isShowing())
            focusTarget->grabKeyboardFocus();
    });

    const auto state = copyPluginState();
    layout->filter.synthId = state.selectedSynthId;
    layout->currentPresetId = state.lastPresetId;
    layout->pendingInitialSend = state.lastPresetId.isNotEmpty();
    layout->setLoggingEnabled (state.loggingEnabled);

    installCallbacks();
    pushVersionsStateToUi();
    Tavorin::StandaloneDevices::installFor (tavorin);
    if (tavorin.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        auto& output = tavorin.standaloneMidiOutput();
        if (const auto saved = Tavorin::Prefs::load (Tavorin::Prefs::midiOutputName); saved.isNotEmpty() && output.current().isEmpty())
            output.choose (saved);
        layout->setStandaloneOutput (&output);
    }

    // The processor borrows the store once no load writes it: when the load
    // completes, or at once when there is none to run.
    resolveStorageFolder();
}

TavorinAudioProcessorEditor::~TavorinAudioProcessorEditor()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);

    tavorin.onModeChanged = nullptr;
    tavorin.onVersionsChanged = nullptr;
    tavorin.onDirtyChanged = nullptr;

    if (loadJob != nullptr)
    {
        loadJob->signalThreadShouldExit();
        if (loadJob->waitForThreadToExit (loadWaitMs))
            loadJob.reset();
        else
            handToProcessThreads (std::move (loadJob), "TavorinStudio: LoadJob still reading at close; a process thread "
                                                       "waits for it and releases the library it reads");
    }

    leaveFolder();
    tavorin.setDataStore (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
float TavorinAudioProcessorEditor::scaleFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.+-eE"))
        return 1.0f;
    const auto scale = trimmed.getFloatValue();
    return scale >= smallestScale && scale <= largestScale ? scale : 1.0f;
}

juce::Point<int> TavorinAudioProcessorEditor::sizeFromText (const juce::String& text)
{
    const auto cut = text.indexOfChar ('x');
    if (cut < 0 || text.indexOfChar (cut + 1, 'x') >= 0)
        return { defaultWidth, defaultHeight };

    const auto width = text.substring (0, cut).getIntValue();
    const auto height = text.substring (cut + 1).getIntValue();

    if (width < defaultWidth || width > largestSide || height < defaultHeight || height > largestSide)
        return { defaultWidth, defaultHeight };

    return { width, height };
}

TavorinAudioProcessorEditor::Fit TavorinAudioProcessorEditor::fitToWorkArea (float scale, juce::Point<int> unscaledSize,
                                                                            juce::Rectangle<int> workArea,
                                                                            juce::Point<int> decorations)
{
    const auto roomWidth = juce::jmax (1, workArea.getWidth() - decorations.x);
    const auto roomHeight = juce::jmax (1, workArea.getHeight() - decorations.y);
    const auto minWidth = juce::jmin (roomWidth, juce::roundToInt (defaultWidth * scale));
    const auto minHeight = juce::jmin (roomHeight, juce::roundToInt (defaultHeight * scale));
    return { { minWidth, minHeight },
             { juce::jlimit (minWidth, roomWidth, juce::roundToInt ((float) unscaledSize.x * scale)),
               juce::jlimit (minHeight, roomHeight, juce::roundToInt ((float) unscaledSize.y * scale)) } };
}

void TavorinAudioProcessorEditor::applyScaleAndSize (float scale, juce::Point<int> unscaledSize)
{
    juce::Rectangle<int> room (largestSide, largestSide);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        room = display->userArea;

    // What the window around the editor adds: its title bar, and the window manager's frame.
    juce::Point<int> inWindow, frame;
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
    {
        // The border the window says, or what it adds around the editor once it fits it.
        const auto border = window->getContentComponentBorder();
        inWindow = { juce::jmax (border.getLeftAndRight(), window->getWidth() - getWidth()),
                     juce::jmax (border.getTopAndBottom(), window->getHeight() - getHeight()) };
    }
    else if (AppMode::isStandalone())
        inWindow = standaloneDecorations;
    auto* peer = getPeer();
    if (peer != nullptr)
        if (const auto border = peer->getFrameSizeIfPresent())
            frame = { border->getLeftAndRight(), border->getTopAndBottom() };

    const auto fit = fitToWorkArea (scale, unscaledSize, room, inWindow + frame);

    const auto wasApplying = applyingSize;
    applyingSize = true;
    setResizeLimits (fit.minimum.x, fit.minimum.y, largestSide, largestSide);
    setSize (fit.size.x, fit.size.y);
    applyingSize = wasApplying;

    // The framework tells the window manager no limits for a window with its own title bar.
    if (auto* top = getTopLevelComponent(); peer != nullptr && top != nullptr && top != this && Tavorin::standaloneMinimumSizeHook())
        minimumKeeper.keep (*top, fit.minimum + inWindow);
}

void TavorinAudioProcessorEditor::MinimumKeeper::keep (juce::Component& top, juce::Point<int> windowMinimum)
{
    minimum = windowMinimum;
    if (window.getComponent() != &top)
    {
        if (window != nullptr)
            window->removeComponentListener (this);
        window = &top;
        top.addComponentListener (this);
    }
    apply();
}

void TavorinAudioProcessorEditor::MinimumKeeper::apply()
{
    if (window == nullptr || ! Tavorin::standaloneMinimumSizeHook())
        return;
    if (auto* peer = window->getPeer())
        Tavorin::standaloneMinimumSizeHook() (peer->getNativeHandle(), minimum.x, minimum.y);

    // The framework's own hints for the new bounds reach the display after these; set them once more then.
    juce::Timer::callAfterDelay (hintsAgainDelayMs, [target = window, size = minimum]
    {
        if (target != nullptr && Tavorin::standaloneMinimumSizeHook())
            if (auto* peer = target->getPeer())
                Tavorin::standaloneMinimumSizeHook() (peer->getNativeHandle(), size.x, size.y);
    });
}

TavorinAudioProcessorEditor::MinimumKeeper::~MinimumKeeper()
{
    if (window != nullptr)
        window->removeComponentListener (this);
}

void TavorinAudioProcessorEditor::refitWhenPastTheWorkArea()
{
    auto* top = getTopLevelComponent();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (top == nullptr || top == this || display == nullptr || applyingSize)
        return;
    if (top->getWidth() <= display->userArea.getWidth() && top->getHeight() <= display->userArea.getHeight())
        return;
    const auto scale = Theme::CurrentScale > 0.0f ? Theme::CurrentScale : 1.0f;
    applyScaleAndSize (scale, { juce::roundToInt ((float) getWidth() / scale), juce::roundToInt ((float) getHeight() / scale) });
}

void TavorinAudioProcessorEditor::fitInWindow()
{
    // Once in its window, the real title bar and frame are known.
    if (getPeer() == nullptr || fittedInWindow || getTopLevelComponent() == this)
        return;
    fittedInWindow = true;
    const auto scale = Theme::CurrentScale > 0.0f ? Theme::CurrentScale : 1.0f;
    applyScaleAndSize (scale, { juce::roundToInt ((float) getWidth() / scale), juce::roundToInt ((float) getHeight() / scale) });
}

void TavorinAudioProcessorEditor::resized()
{
    layout->setBounds (getLocalBounds());
    loadingOverlay.setBounds (getLocalBounds());

    if (applyingSize || getWidth() <= 0)
        return;

    const auto generation = ++resizeGeneration;
    const auto scale = Theme::CurrentScale > 0.0f ? Theme::CurrentScale : 1.0f;
    const juce::Point<int> unscaled (juce::roundToInt ((float) getWidth() / scale),
                                     juce::roundToInt ((float) getHeight() / scale));

    juce::Timer::callAfterDelay (sizeSaveDelayMs, [self = EditorPointer (this), generation, unscaled]
    {
        if (self == nullptr || self->resizeGeneration != generation)
            return;
        Tavorin::Prefs::save (Tavorin::Prefs::windowSizeName, juce::String (juce::jmax (unscaled.x, (int) defaultWidth))
                                                                  + "x" + juce::String (juce::jmax (unscaled.y, (int) defaultHeight)));
    });
}

//==============================================================================
PluginState TavorinAudioProcessorEditor::copyPluginState() const
{
    Tavorin::ScopedPiLock lock (tavorin.stateMutex);
    return tavorin.pluginState;
}

void TavorinAudioProcessorEditor::installCallbacks()
{
    layout->onScaleChanged = [this] (float oldScale, float newScale)
    {
        const auto old = oldScale > 0.0f ? oldScale : 1.0f;
        applyScaleAndSize (newScale, { juce::roundToInt ((float) getWidth() / old), juce::roundToInt ((float) getHeight() / old) });
    };

    layout->onLoggingChanged = [this] (bool on)
    {
        auto state = copyPluginState();
        if (state.loggingEnabled == on)
            return;
        state.loggingEnabled = on;
        tavorin.setPluginState (state);
    };

    // The processor reads the lent store on host threads: it gets it back
    // only once the reload has written it, as after the first load.
    layout->onLibraryReloading = [this] { tavorin.setDataStore (nullptr); };
    layout->onLibraryReloaded = [this] { libraryReloaded(); };
    layout->libraryLoader = [this] (const juce::File& folder, std::function<void()> whenLoaded)
    {
        startReload (folder, std::move (whenLoaded));
    };

    layout->onSynthChanged = [this] (juce::String synthId)
    {
        auto state = copyPluginState();
        if (state.selectedSynthId == synthId)
            return;
        state.selectedSynthId = synthId;
        tavorin.setPluginState (state);
    };

    layout->onPresetSelected = [this] (juce::String synthId, juce::String presetId)
    {
        tavorin.onPresetSelected (synthId, presetId);
    };

    tavorin.onModeChanged = [this] { processorHookFired(); };
    tavorin.onVersionsChanged = [this] { processorHookFired(); };
    tavorin.onDirtyChanged = [this] { processorHookFired(); };

    // Versions, reading the sound, the list check and learning.
    pageActions.install();

    layout->onConfigurationChanged = [this] (juce::String synthId, juce::String configurationId)
    {
        auto state = copyPluginState();
        state.selectedSynthId = synthId;
        state.activeConfigurationId = configurationId;
        tavorin.setPluginState (state);
    };

    // Another synth's list changing leaves the processor on the synth it has.
    layout->onSynthParametersChanged = [this] (juce::String synthId)
    {
        if (copyPluginState().selectedSynthId == synthId)
            tavorin.reloadParameterTree();
    };
}

void TavorinAudioProcessorEditor::processorHookFired()
{
    // Components belong to the message thread; a hook fired elsewhere posts.
    if (! MessageThread::isCurrent())
    {
        juce::MessageManager::callAsync ([self = EditorPointer (this)]
        {
            if (self != nullptr)
                self->processorHookFired();
        });
        return;
    }

    pushVersionsStateToUi();
    layout->repaint();
}

void TavorinAudioProcessorEditor::pushVersionsStateToUi()
{
    pageActions.pushToUi();
}

void TavorinAudioProcessorEditor::syncStorageFolderToPluginState()
{
    const auto folder = store->folder;
    if (! isExistingFolder (folder))
        return;

    auto state = copyPluginState();
    if (state.storageFolder == folder.getFullPathName())
        return;
    state.storageFolder = folder.getFullPathName();
    tavorin.setPluginState (state);
}

void TavorinAudioProcessorEditor::libraryReloaded()
{
    tavorin.setDataStore (store.get());
    recoveryAlerter.surfaceRecentRecoveries();
    syncStorageFolderToPluginState();
    tavorin.reloadParameterTree();
    registerFolder();
}

//==============================================================================
void TavorinAudioProcessorEditor::resolveStorageFolder()
{
    const auto saved = Tavorin::Prefs::load (Tavorin::Prefs::folderPathName);

    if (saved.isNotEmpty())
    {
        const juce::File folder = juce::File::isAbsolutePath (saved) ? juce::File (saved) : juce::File();
        if (isExistingFolder (folder))
        {
            startLoad (folder);
            return;
        }

        const auto message = missingFolderMessage (saved);
        juce::MessageManager::callAsync ([message]
        {
            Tavorin::Alerts::showTitled (juce::String::fromUTF8 (missingFolderTitle), message, Tavorin::Alerts::Icon::warning);
        });
        showWithoutLoad();
        return;
    }

    const auto folder = Tavorin::UserFolders::documentsFolder().getChildFile (defaultFolderName);
    if (folder.isDirectory() || (folder.createDirectory().wasOk() && folder.isDirectory()))
    {
        Tavorin::Prefs::saveFolderPref (folder.getFullPathName());
        startLoad (folder);
        return;
    }

    showWithoutLoad();
    if (store->synths.empty())
        layout->openSettings (true);
}

void TavorinAudioProcessorEditor::showWithoutLoad()
{
    tavorin.setDataStore (store.get());
    if (store->onChanged)
        store->onChanged();
}

juce::String TavorinAudioProcessorEditor::missingFolderMessage (const juce::String& savedPath)
{
    return "Your saved storage folder was not found on disk:\n\n" + savedPath
         + "\n\nIt may have been renamed, moved, or removed from this machine. Pick the folder again from Settings "
           "to restore your library.";
}

void TavorinAudioProcessorEditor::showLoading (bool loading)
{
    loadingOverlay.setVisible (loading);
    if (loading)
        loadingOverlay.toFront (false);
    // Keys that reach the layout while the store is being written must not read it.
    layout->setEnabled (! loading);
}

void TavorinAudioProcessorEditor::startLoad (const juce::File& folder)
{
    showLoading (true);
    loadJob = std::make_unique<LoadJob> (*this, store, folder);
    loadJob->startThread();
}

void TavorinAudioProcessorEditor::startReload (const juce::File& folder, std::function<void()> whenLoaded)
{
    if (loadJob != nullptr)
    {
        nextReload = std::make_unique<AskedReload> (AskedReload { folder, std::move (whenLoaded) });
        return;
    }

    // The views keep reading the store they show until the new library replaces it whole.
    reloading = std::make_shared<DataStore>();
    reloading->onSaveFailed = store->onSaveFailed;
    reloading->onConflict = store->onConflict;
    whenReloaded = std::move (whenLoaded);
    showLoading (true);
    loadJob = std::make_unique<LoadJob> (*this, reloading, folder, DataStore::LoadMode::Full);
    loadJob->startThread();
}

void TavorinAudioProcessorEditor::finishReload()
{
    loadJob.reset();
    // An earlier reload's end may have lent the store again since this one was asked for.
    tavorin.setDataStore (nullptr);
    store->takeLoadedContent (*reloading);
    reloading.reset();
    showLoading (false);
    if (const auto done = std::exchange (whenReloaded, nullptr))
        done();

    if (auto next = std::move (nextReload))
        startReload (next->folder, std::move (next->whenLoaded));
    else
        postFocusGrab();
}

void TavorinAudioProcessorEditor::onLoadComplete (bool ok)
{
    if (reloading != nullptr)
    {
        finishReload();
        return;
    }

    showLoading (false);
    // The processor borrows the store only once no load writes it: while the
    // first load ran, edits from the host or the synth went to its own state.
    tavorin.setDataStore (store.get());

    if (ok)
    {
        recoveryAlerter.surfaceRecentRecoveries();
        if (isExistingFolder (store->folder))
        {
            syncStorageFolderToPluginState();
            registerFolder();
        }
    }

    if (store->onChanged)
        store->onChanged();

    if (ok && store->synths.empty() && ! askedForFirstSynth)
    {
        askedForFirstSynth = true;
        layout->openSettings (true);
    }

    loadJob.reset();
    if (auto next = std::move (nextReload))
        startReload (next->folder, std::move (next->whenLoaded));
    else
        postFocusGrab();
}

//==============================================================================
void TavorinAudioProcessorEditor::registerFolder()
{
    const auto folder = store->folder;
    if (! isExistingFolder (folder) || (presence != nullptr && presence->getFolder() == folder))
        return;

    leaveFolder();

    // The registry lock is held only for a small write; a holder that hangs
    // must not hold the host: past a frame a process thread lists the window.
    presence = Tavorin::PresenceRegistry::attach (folder, closeWaitMs);
    if (! presence->isListed())
        Tavorin::WorkerThreads::process().start ([entry = presence] { entry->join(); });
    housekeepingClaim = std::make_shared<Tavorin::HousekeepingClaim> (folder);

    auto onMismatches = [self = EditorPointer (this), folder] (std::vector<Tavorin::SaveJournal::Mismatch> mismatches)
    {
        // Only what a window showed counts as seen: a later check reports the rest again.
        if (self == nullptr || mismatches.empty())
            return;
        Tavorin::Alerts::show (mismatchSubject, mismatchMessage (mismatches), Tavorin::Alerts::Icon::warning);
        Tavorin::SaveJournal (folder).acknowledge (mismatches);
    };

    // Between processes the registry decides; inside this one, the folder's claim.
    // A pass left running at close keeps both, and with the claim the folder,
    // until it ends.
    auto owns = [entry = presence, claim = housekeepingClaim]
    {
        return (entry == nullptr || entry->ownsHousekeeping()) && claim->holds();
    };

    maintenanceJob = housekeepingDelayMs >= 0
                   ? std::make_unique<MaintenanceJob> (folder, std::move (onMismatches), std::move (owns), housekeepingDelayMs)
                   : std::make_unique<MaintenanceJob> (folder, std::move (onMismatches), std::move (owns));
    if (! maintenanceJob->isThreadRunning())
        maintenanceJob->startThread();
}

void TavorinAudioProcessorEditor::leaveFolder()
{
    // A pass in the middle of a copy may take longer than closing should wait.
    if (maintenanceJob != nullptr && ! maintenanceJob->stop (housekeepingWaitMs))
        handToProcessThreads (std::move (maintenanceJob), "TavorinStudio: MaintenanceJob still running at close; a "
                                                          "process thread waits for it");
    maintenanceJob.reset();

    // Another window holding the registry lock: the entry goes once it is free.
    if (presence != nullptr && ! presence->detach (closeWaitMs))
    {
        Tavorin::Log::write ("TavorinStudio: a process thread removes this window's presence entry once the lock is free");
        if (! Tavorin::WorkerThreads::process().start ([entry = presence] { entry->detach(); }))
            presence->detach();
    }
    presence.reset();
    housekeepingClaim.reset();
}

juce::String TavorinAudioProcessorEditor::mismatchMessage (const std::vector<Tavorin::SaveJournal::Mismatch>& mismatches)
{
    juce::String message = "Tavorin detected that " + juce::String ((int) mismatches.size())
                         + " file(s) on disk don't match the save journal. This usually means a previous save was "
                           "interrupted (power loss, crash, kill). Compare the listed files against the most recent "
                           "backup if anything looks wrong:\n";
    for (const auto& mismatch : mismatches)
        message << "\n  - " << mismatch.path;
    return message;
}

//==============================================================================
void TavorinAudioProcessorEditor::grabFocusForLayout()
{
    if (! isShowing())
        return;

    if (auto* peer = getPeer())
        peer->grabFocus();

    // An open card keeps the keys: Return and Escape answer it.
    if (Widgets::frontConfirmOverlay (Widgets::confirmHostFor (*this)) != nullptr)
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != layout.get() && ! layout->isParentOf (focused))
        layout->grabKeyboardFocus();
}

bool TavorinAudioProcessorEditor::showAlertCard (const Tavorin::Alerts::Alert& alert)
{
    if (! isShowing())
        return false;
    auto options = Widgets::confirmOptions (alert.title, alert.message, "OK");
    options.cancelText = {};
    options.primary = true;
    Widgets::showConfirm (*this, std::move (options), [] (bool) {});
    return true;
}

void TavorinAudioProcessorEditor::postFocusGrab()
{
    juce::MessageManager::callAsync ([self = EditorPointer (this)]
    {
        if (self != nullptr)
            self->grabFocusForLayout();
    });
}

void TavorinAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    // A click in the window, or in a host's wrapper around it, takes the keys;
    // merely passing over it (mouse enter) leaves them where the user had them.
    auto* origin = event.originalComponent;
    if (origin == this || isParentOf (origin) || (origin != nullptr && origin->isParentOf (this)))
        grabFocusForLayout();
}

void TavorinAudioProcessorEditor::visibilityChanged()
{
    if (isShowing())
        postFocusGrab();
}

void TavorinAudioProcessorEditor::parentHierarchyChanged()
{
    fitInWindow();
    if (getPeer() != nullptr && isShowing())
        postFocusGrab();
}

namespace PluginEditorTesting
{
    void forgetFirstSynthPrompt() { askedForFirstSynth = false; }
}
