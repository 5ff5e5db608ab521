#include "PluginProcessor.h"

#include "Editor/PluginEditor.h"
#include "LibraryFiles/Durability.h"
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/Log.h"
#include "LibraryFiles/SafePaths.h"
#include "MessageThread.h"
#include "LibraryFiles/SynthPackFile.h"
#include "PluginStateJson.h"
#include "Store/DataStore.h"
#include "Store/Prefs.h"
#include "Store/UserFolders.h"
#include "ShadowParameter.h"
#include "ValueText.h"

#include <algorithm>
#include <chrono>

namespace
{
    // The controller's target that the MIDI input is setting on this thread.
    thread_local const Parameters::ParameterTree::InputTarget* targetBeingSet = nullptr;

    // The processor whose lines this thread asked for since its last block.
    thread_local const void* linesAskedFor = nullptr;

    struct TargetScope
    {
        explicit TargetScope (const Parameters::ParameterTree::InputTarget* target) noexcept : previous (targetBeingSet)
        {
            targetBeingSet = target;
        }
        ~TargetScope() { targetBeingSet = previous; }

        const Parameters::ParameterTree::InputTarget* previous;
    };

    bool namesExistingFolder (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) && juce::File (path).isDirectory();
    }

    using InputTarget = Parameters::ParameterTree::InputTarget;

    bool hasList (const Parameters::ParameterTree& tree) noexcept
    {
        return tree.config != nullptr && ! tree.config->params.empty();
    }

    // The target the controller sets in a tree with a list, and its value
    // clamped to the target's range; null when nothing is listed for it.
    // Inlined: it runs for every controller of a block.
    forcedinline const InputTarget* targetOf (const MidiInputRouter::Event& event, const Parameters::ParameterTree& tree, int& value) noexcept
    {
        const auto* target = event.kind == MidiInputRouter::Event::cc ? tree.ccTarget (event.number)
                                                                      : tree.nrpnTarget (event.number, event.lsb);
        if (target == nullptr || target->parameter == nullptr)
            return nullptr;

        value = event.value;
        if (value < target->minValue) value = target->minValue;
        if (value > target->maxValue) value = target->maxValue;
        return target;
    }

    // Only a value within half a step of the new one can round to it.
    bool slotHolds (const InputTarget& target, int value) noexcept
    {
        const auto real = target.slotValue->load (std::memory_order_relaxed);
        return std::abs (real - (float) value) <= 0.5f && Parameters::roundHalfEven (real) == value;
    }

    float normalisedFor (const InputTarget& target, int value) noexcept
    {
        if (! (target.rangeLength > 0.0f))
            return 0.0f;

        // As std::clamp to 0..1, without its references (they keep the value in memory).
        const auto proportion = ((float) value - target.rangeStart) / target.rangeLength;
        return proportion < 0.0f ? 0.0f : (1.0f < proportion ? 1.0f : proportion);
    }

    // Out of modified mode and with logging off, a controller only sets its
    // parameter: the host hears a slot, a shadow is only stored. Inlined into
    // the router's loop, as the whole of a block's controllers pass it.
    struct DefaultModeInput
    {
        const Parameters::ParameterTree& tree;
        const std::vector<Parameters::SlotParameter*>& slots;
        const bool listed = hasList (tree);

        forcedinline void operator() (const MidiInputRouter::Event& event) const noexcept
        {
            if (! listed)
                return;

            int value = 0;
            const auto* target = targetOf (event, tree, value);

            if (target == nullptr)
                return;

            if (target->shadow != nullptr)
                target->shadowValue->store (value, std::memory_order_relaxed);
            else if (! slotHolds (*target, value))
                slots[(size_t) target->slot]->setRealValueNotifyingHost ((float) value, normalisedFor (*target, value));
        }
    };
}

TavorinAudioProcessor::TavorinAudioProcessor()
    : AudioProcessor (BusesProperties())
{
    // Before the first preference is read, so that files of earlier versions are found.
    Tavorin::UserFolders::moveOldFoldersOnce();

    midiOutSender.output = [this] (juce::MidiMessage message) { sendToEngine (std::move (message)); };

    // Nothing reaches the synth until a reload sets the flag from the mode.
    bridge.suppressed = true;
    bridge.scheduler = [this] (const juce::String& paramId, Parameters::ParameterMidiBridge::PendingSend send)
    {
        midiThrottle.schedule (paramId, std::move (send), throttleIntervalMs.load());
    };
    bridge.onEdited = [this] (const juce::String& paramId, int value) { recordEdit (paramId, value); };
    bridge.onHandOff = [this] (const Parameters::ParameterMidiBridge::HandedEdit& edit) { handOff (edit, false); };
    bridge.onMidiInputLine = [this] (const Parameters::ParameterMidiBridge::LogLine& line) { wireLog.bridgeLine (line); };

    midiInputRouter.onEvent = [this] (const MidiInputRouter::Event& event) { handleMidiInput (event); };

    standaloneOutput = std::make_unique<StandaloneMidiOutput> ([this] (juce::MidiBuffer& midi, int numSamples, double rateHz)
    {
        writeOutgoing (midi, juce::jmax (1, juce::roundToInt (numSamples * preparedRateHz.load() / rateHz)));
    });

    juce::AudioProcessorParameterGroup slots ("tavorin-slots", "Tavorin", "|");

    // The slots' values side by side: a block of controllers reads a few lines, not one per slot.
    const auto slotValues = std::make_shared<std::array<std::atomic<float>, Parameters::SlotMapper::numSlots>>();

    for (int i = 0; i < Parameters::SlotMapper::numSlots; ++i)
    {
        const std::shared_ptr<std::atomic<float>> cell (slotValues, &(*slotValues)[(size_t) i]);
        auto slot = std::make_unique<Parameters::SlotParameter> (i, slotMapper, cell);
        slot->refreshFromMapper();
        slotParameters.push_back (slot.get());
        slots.addChild (std::move (slot));
    }

    setParameterTree (std::move (slots));

    parameterRegistry.attach (slotMapper, slotParameters);
    parameterRegistry.onShadowChange = [this] (const juce::String& paramId, int value) { handleShadowChange (paramId, value); };
    bridge.attachTo (*this);

    for (auto* slot : slotParameters)
    {
        blockLines.addObject (*slot);
        blockLines.addObject (slot->realValueCell());
    }

    blockLines.add (slotParameters.data(), slotParameters.size() * sizeof (slotParameters[0]));
    bridge.addHotLines (blockLines);
    blockLines.addObject (keyGeneration);
    blockLines.addObject (slotMapper);
    bridge.onBeforeEdit = [this]
    {
        if (linesAskedFor != this)
            prefetchBlockLines (*slotMapper.read());
    };

    const auto folder = Tavorin::Prefs::load (Tavorin::Prefs::folderPathName);
    const auto synthId = Tavorin::Prefs::load (Tavorin::Prefs::lastSynthIdName);

    // The id names the synth's pack file: an id that is not a plain file name
    // counts as none.
    if (folder.isNotEmpty() && synthId.isNotEmpty() && Tavorin::SafePaths::isSafeComponent (synthId)
        && namesExistingFolder (folder))
    {
        {
            Tavorin::ScopedPiLock lock (stateMutex);
            pluginState.storageFolder = folder;
            pluginState.selectedSynthId = synthId;
            pluginState.lastPresetId = Tavorin::Prefs::load (Tavorin::Prefs::lastPresetIdName);
        }

        reloadParameterTree();
    }
}

TavorinAudioProcessor::~TavorinAudioProcessor() = default;

void TavorinAudioProcessor::prepareToPlay (double sampleRate, int)
{
    midiEngine.prepare (sampleRate);
    preparedRateHz = sampleRate;
}

void TavorinAudioProcessor::writeOutgoing (juce::MidiBuffer& midi, int numSamples)
{
    const juce::SpinLock::ScopedTryLockType hold (outgoingLock);
    if (hold.isLocked())
        midiEngine.writeBlock (midi, numSamples, &wireLog);
}

void TavorinAudioProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    audio.clear();

    {
        // One read of the tree and one mark for every controller of the block:
        // whatever the bridge hears meanwhile on this thread came from the synth.
        const auto tree = slotMapper.read();

        if (linesAskedFor != this)
            prefetchBlockLines (*tree);

        const Parameters::ParameterMidiBridge::MidiInputScope mark (bridge);
        // The block's edits go over to the message thread together, when it ends.
        const EditQueue::BlockScope handOverTogether (editHandOff.edits());

        // The mode is read once for the block, as the tree is.
        if (bridge.suppressed.load (std::memory_order_relaxed) && ! Tavorin::Log::isOn())
            midiInputRouter.process (midi, DefaultModeInput { *tree, slotParameters });
        else
            midiInputRouter.process (midi, [this, &t = *tree] (const MidiInputRouter::Event& event) { handleMidiInput (event, t); });
    }

    linesAskedFor = nullptr;

    if (! standaloneOutput->isActive())
        writeOutgoing (midi, audio.getNumSamples());
}

void TavorinAudioProcessor::prefetchBlockLines (const Parameters::ParameterTree& tree) noexcept
{
    linesAskedFor = this;

    const auto now = (std::int64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
                         std::chrono::steady_clock::now().time_since_epoch()).count();

    if (now - linesDecidedAtNs.exchange (now, std::memory_order_relaxed) < linesStayWarmNs)
        return;

    blockLines.prefetch();
    tree.inputLines.prefetch();
    // The block's edits, and a few cells of the queue: the block's own and the host's automation.
    editHandOff.edits().prefetchNextWrites (tree.inputTargets, 16);
}

juce::AudioProcessorEditor* TavorinAudioProcessor::createEditor()
{
    return new TavorinAudioProcessorEditor (*this);
}

void TavorinAudioProcessor::sendToEngine (juce::MidiMessage message)
{
    midiEngine.queue (std::move (message));
}

//==============================================================================
void TavorinAudioProcessor::reloadParameterTree()
{
    juce::String folder, synthId;

    {
        Tavorin::ScopedPiLock lock (stateMutex);
        folder = pluginState.storageFolder;
        synthId = pluginState.selectedSynthId;
    }

    std::optional<Parameters::SynthConfig> list;

    if (folder.isNotEmpty() && synthId.isNotEmpty())
        list = parameterListFor (folder, synthId);

    // Every send still pending goes out with the list it was made for.
    midiThrottle.flush();

    const auto interval = list ? std::max ({ list->throttleEnabled ? list->throttleIntervalMs : 0,
                                             list->sysexDevice.minIntervalMs, 0 })
                               : 0;

    parameterRegistry.replaceConfig (list ? std::move (*list) : Parameters::SynthConfig {});
    bridge.suppressed = parametersMode() != Parameters::Mode::Modified;

    if (throttleIntervalMs.exchange (interval) != interval)
        midiThrottle.changeInterval (interval);

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

std::optional<Parameters::SynthConfig> TavorinAudioProcessor::parameterListFor (const juce::String& storageFolder,
                                                                                const juce::String& synthId)
{
    {
        // The window cannot take the store back while its list is copied.
        Tavorin::ScopedPiLock lock (stateMutex);

        if (dataStore != nullptr)
            if (const auto entry = dataStore->parameters.find (synthId); entry != dataStore->parameters.end())
                return entry->second;
    }

    if (! juce::File::isAbsolutePath (storageFolder))
        return std::nullopt;

    // fileFor refuses ids that are not plain file names (they come from the
    // host's project and from a preference file).
    const auto packFile = SynthPackFile { juce::File (storageFolder) }.fileFor (synthId);

    if (packFile.getFullPathName().isEmpty() || ! packFile.existsAsFile())
        return std::nullopt;

    juce::var payload;
    int schemaVersion = 0;
    const auto verdict = Tavorin::Integrity::unwrap (Tavorin::Durability::readWholeText (packFile), Tavorin::Integrity::schemaVersion,
                                                     payload, schemaVersion, nullptr);
    if (! Tavorin::Integrity::isReadable (verdict))
        return std::nullopt;

    const auto parameters = payload.getProperty ("parameters", {});

    if (parameters.isArray() || ! parameters.isObject())
        return std::nullopt;

    Parameters::SynthConfig config;

    if (! synthConfigFromVar (parameters, config))
        return std::nullopt;

    return config;
}

void TavorinAudioProcessor::handleMidiInput (const MidiInputRouter::Event& event)
{
    const auto tree = slotMapper.read();
    const Parameters::ParameterMidiBridge::MidiInputScope mark (bridge);
    handleMidiInput (event, *tree);
}

void TavorinAudioProcessor::handleMidiInput (const MidiInputRouter::Event& event, const Parameters::ParameterTree& tree)
{
    if (! hasList (tree))
        return;

    int value = 0;
    const auto* target = targetOf (event, tree, value);

    if (target == nullptr)
        return;

    // The host hears a slot; a shadow has no host to tell (and no listener),
    // so it is only set, which runs its change route. Both take the value as
    // it is: the normalised form is only what the listeners are told.
    if (auto* shadow = target->shadow)
    {
        // A value the parameter already holds changes nothing.
        if (target->shadowValue->load (std::memory_order_relaxed) == value)
            return;

        if (bridge.suppressed.load (std::memory_order_relaxed))
        {
            // Out of modified mode and with logging off the route has nothing to do.
            if (! Tavorin::Log::isOn())
            {
                target->shadowValue->store (value, std::memory_order_relaxed);
                return;
            }

            const TargetScope settingTarget (target);
            shadow->setWhole (value);
            return;
        }

        // Modified mode: the edit goes over as the shadow's change route
        // would hand it, without the route's calls and look-ups.
        target->shadowValue->store (value, std::memory_order_relaxed);

        if (juce::isPositiveAndBelow (target->definition, (int) tree.config->params.size()))
            handOffFromInput (tree.generation, target->definition, value);
        return;
    }

    if (slotHolds (*target, value))
        return;

    const auto normalised = normalisedFor (*target, value);

    auto* slot = slotParameters[(size_t) target->slot];

    if (bridge.suppressed.load (std::memory_order_relaxed))
    {
        slot->setRealValueNotifyingHost ((float) value, normalised);
        return;
    }

    // Modified mode: the host hears the slot, and the edit goes over as the
    // bridge would take it from the normalised value, without its look-ups.
    {
        const Parameters::ParameterMidiBridge::HandedOverScope handedOver (bridge, *slot);
        slot->setRealValueNotifyingHost ((float) value, normalised);
    }

    const auto real = target->slotHoldsOneValue ? target->rangeStart : target->rangeStart + target->rangeLength * normalised;
    handOffFromInput (tree.generation, target->definition, Parameters::roundHalfEven (real));
}

void TavorinAudioProcessor::handOffFromInput (std::uint64_t treeGeneration, int definition, int value)
{
    // Inside a block the edit joins the block's own, as handOff would put it.
    // The MIDI input's edits all come inside the bridge's mark: from the synth.
    if (! editHandOff.edits().pushInBlock (treeGeneration, keyGeneration.load (std::memory_order_acquire), definition,
                                           value, true))
        handOff ({ treeGeneration, definition, value, bridge.fromMidiInput(), {} }, false);
}

void TavorinAudioProcessor::handleShadowChange (const juce::String& paramId, int value)
{
    if (bridge.suppressed.load())
    {
        // A value from the synth arrives on the audio thread, whose lines are
        // written later on the message thread.
        if (bridge.fromMidiInput() || ! MessageThread::isCurrent())
            wireLog.shadowSkipped (paramId, value);
        else
            Tavorin::Log::traffic ([&] { return MidiWireLog::shadowSkipLine (paramId, value); });
        return;
    }

    const auto tree = slotMapper.read();

    if (tree->config == nullptr)
        return;

    const auto& params = tree->config->params;

    // A value from the synth: its definition was looked up with the tree
    // (the shadow passes its own id).
    const auto fromTarget = bridge.fromMidiInput() && targetBeingSet != nullptr && targetBeingSet->shadow != nullptr
                         && &targetBeingSet->shadow->paramId == &paramId;
    const auto index = fromTarget ? targetBeingSet->definition
                                  : Parameters::ParameterTree::firstWithId (*tree->config, paramId);

    if (juce::isPositiveAndBelow (index, (int) params.size()))
        bridge.handleEdit (paramId, params[(size_t) index], index, value, *tree);
}

//==============================================================================
void TavorinAudioProcessor::getStateInformation (juce::MemoryBlock& block)
{
    // The state holds every edit heard so far.
    deliverHandedOverEdits();

    PluginState state;
    Parameters::ParametersState versions;

    {
        Tavorin::ScopedPiLock lock (stateMutex);
        state = pluginState;
        versions = parametersState;
    }

    const auto text = PluginStateJson::toText (state, versions);
    block.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void TavorinAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    PluginState current;

    {
        Tavorin::ScopedPiLock lock (stateMutex);
        current = pluginState;
    }

    auto restored = PluginStateJson::read (data, sizeInBytes, current);

    if (! restored)
        return;

    if (! restored->refused.isEmpty())
        Tavorin::Log::write ("Plug-in state: kept the instance's " + restored->refused.joinIntoString (", ")
                             + " (the restored values are not plain names)");

    {
        Tavorin::ScopedPiLock lock (stateMutex);
        pluginState = restored->state;

        if (restored->versions)
            parametersState = std::move (*restored->versions);
    }

    reloadParameterTree();
}

void TavorinAudioProcessor::setPluginState (const PluginState& newState)
{
    bool synthChanged = false, folderChanged = false;

    {
        Tavorin::ScopedPiLock lock (stateMutex);
        synthChanged = newState.selectedSynthId != pluginState.selectedSynthId;
        folderChanged = newState.storageFolder != pluginState.storageFolder;
        pluginState = newState;
    }

    if (synthChanged || folderChanged)
        reloadParameterTree();

    if (synthChanged && newState.selectedSynthId.isNotEmpty())
        Tavorin::Prefs::saveSelection (Tavorin::Prefs::lastSynthIdName, newState.selectedSynthId);

    dirtySignal.triggerAsyncUpdate();
}

//==============================================================================
PresetConfiguration* TavorinAudioProcessor::activeConfigForKey (const juce::String& key)
{
    if (dataStore == nullptr || ! key.contains (":"))
        return nullptr;

    const auto synthId = Parameters::ParametersState::synthPartOf (key);
    auto* synth = dataStore->findSynth (synthId);
    auto* config = synth != nullptr ? synth->activeConfiguration() : nullptr;

    if (config != nullptr)
    {
        // Before any change of them: the versions as the pack has them are the saved ones.
        dataStore->holdSavedVersions (synthId);
        joinKeptVersions (synthId, *config);
    }

    return config;
}

void TavorinAudioProcessor::joinKeptVersions (const juce::String& synthId, PresetConfiguration& config)
{
    for (auto it = parametersState.modifieds.begin(); it != parametersState.modifieds.end();)
    {
        if (Parameters::ParametersState::synthPartOf (it->first) != synthId)
        {
            ++it;
            continue;
        }

        const auto presetId = Parameters::ParametersState::presetPartOf (it->first);

        if (keptWholeKeys.erase (it->first) > 0)
        {
            if (it->second.empty())
                config.modifieds.erase (presetId);
            else
                config.modifieds[presetId] = std::move (it->second);
        }
        else
        {
            // Versions kept while no window was open join the preset's list in
            // the library; one with the id of a stored version replaces it.
            auto& stored = config.modifieds[presetId];

            for (auto& version : it->second)
            {
                const auto same = std::find_if (stored.begin(), stored.end(), [&] (const auto& v) { return v.id == version.id; });
                if (same != stored.end())
                    *same = std::move (version);
                else
                    stored.push_back (std::move (version));
            }
        }

        it = parametersState.modifieds.erase (it);
    }
}

void TavorinAudioProcessor::keepUnsavedVersions()
{
    for (const auto& synth : dataStore->synths)
    {
        const auto* held = dataStore->heldVersionsOf (synth.id);
        const auto* config = synth.activeConfiguration();

        if (held == nullptr || config == nullptr)
            continue;

        // Presets whose versions were all deleted are kept too, as empty lists.
        std::set<juce::String> presetIds;
        for (const auto& entry : config->modifieds)
            presetIds.insert (entry.first);
        if (const auto saved = held->find (config->id); saved != held->end())
            for (const auto& entry : saved->second)
                presetIds.insert (entry.first);

        for (const auto& presetId : presetIds)
        {
            const auto key = Parameters::ParametersState::keyFor (synth.id, presetId);
            const auto found = config->modifieds.find (presetId);
            parametersState.modifieds[key] = found != config->modifieds.end() ? found->second
                                                                              : Parameters::ParametersState::Versions {};
            keptWholeKeys.insert (key);
        }
    }
}

Parameters::ParametersState::Versions* TavorinAudioProcessor::modifiedsFor (const juce::String& key)
{
    return parametersState.modifiedsFor (key, activeConfigForKey (key));
}

Parameters::ParametersState::Versions& TavorinAudioProcessor::modifiedsForOrCreate (const juce::String& key)
{
    return parametersState.modifiedsForOrCreate (key, activeConfigForKey (key));
}

juce::String TavorinAudioProcessor::activeSnapshotIdFor (const juce::String& key)
{
    return parametersState.activeSnapshotIdFor (key, activeConfigForKey (key));
}

Parameters::ModifiedSnapshot* TavorinAudioProcessor::activeSnapshotFor (const juce::String& key)
{
    return parametersState.activeSnapshotFor (key, activeConfigForKey (key));
}

juce::String TavorinAudioProcessor::nextDefaultModifiedNameFor (const juce::String& key)
{
    return Parameters::ParametersState::nextDefaultModifiedName (
        parametersState.modifiedsFor (key, activeConfigForKey (key)));
}

Parameters::Mode TavorinAudioProcessor::parametersMode() const
{
    Tavorin::ScopedPiLock lock (stateMutex);
    return parametersState.mode;
}

void TavorinAudioProcessor::silentReset()
{
    bridge.suppressed = true;
    parameterRegistry.resetAllToDefaults();
    bridge.suppressed = parametersMode() != Parameters::Mode::Modified;
}

void TavorinAudioProcessor::markDirty()
{
    if (! dirty.exchange (true))
        raiseHook (Hook::dirtyChanged);
}

void TavorinAudioProcessor::setParametersMode (Parameters::Mode mode)
{
    bool made = false;

    {
        Tavorin::ScopedPiLock lock (stateMutex);

        if (mode == parametersState.mode)
            return;

        parametersState.mode = mode;

        if (mode == Parameters::Mode::Modified && currentKey.isNotEmpty() && modifiedsForOrCreate (currentKey).empty())
        {
            parametersState.addNewVersion (currentKey, activeConfigForKey (currentKey));
            made = true;
        }
    }

    bridge.suppressed = mode != Parameters::Mode::Modified;

    if (mode == Parameters::Mode::Default)
        silentReset();

    raiseHook (Hook::modeChanged);

    if (made)
    {
        markDirty();
        raiseHook (Hook::versionsChanged);
    }
}

void TavorinAudioProcessor::broadcastModifiedFor (const juce::String& key)
{
    std::vector<std::pair<juce::String, int>> values;

    {
        Tavorin::ScopedPiLock lock (stateMutex);

        if (const auto* version = activeSnapshotFor (key))
            values = version->values;
    }

    // The tree stays alive while its shadows are set.
    const auto tree = slotMapper.read();

    for (const auto& [paramId, value] : values)
        if (auto* parameter = parameterRegistry.find (*tree, paramId))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
}

void TavorinAudioProcessor::onPresetSelected (const juce::String& synthId, const juce::String& presetId)
{
    const auto key = Parameters::ParametersState::keyFor (synthId, presetId);
    bool presetChanged = false, modified = false;

    // Edits heard before the selection belong to the preset they were made on.
    deliverHandedOverEdits();

    {
        Tavorin::ScopedPiLock lock (stateMutex);
        makeCurrentKey (key);
        presetChanged = pluginState.lastPresetId != presetId;
        pluginState.lastPresetId = presetId;
        modified = parametersState.selectsModified (key, activeConfigForKey (key));
    }

    if (modified)
    {
        setParametersMode (Parameters::Mode::Modified);
        broadcastModifiedFor (key);
    }
    else
    {
        // The second reset covers a mode that was already default.
        setParametersMode (Parameters::Mode::Default);
        silentReset();
    }

    if (presetChanged && presetId.isNotEmpty())
        Tavorin::Prefs::saveLastPresetPref (presetId);

    raiseHook (Hook::versionsChanged);

    if (presetChanged)
        dirtySignal.triggerAsyncUpdate();
}

void TavorinAudioProcessor::makeCurrentKey (const juce::String& key)
{
    currentKey = key;
    const auto generation = keyGeneration.load() + 1;
    recentKeys[generation % recentKeyCount] = key;
    keyGeneration.store (generation, std::memory_order_release);
}

void TavorinAudioProcessor::setDataStore (DataStore* store)
{
    juce::String resendKey;

    {
        Tavorin::ScopedPiLock lock (stateMutex);
        const bool lentAfterNone = store != nullptr && dataStore == nullptr;

        // Edits of versions not saved yet outlive the window that made them.
        if (store == nullptr && dataStore != nullptr && dirty.load())
            keepUnsavedVersions();

        dataStore = store;

        if (! lentAfterNone)
            return;

        // Kept versions join their synths' lists; those of a synth the store has
        // not loaded yet join when its configuration is first asked for.
        std::set<juce::String> keptSynths;
        for (const auto& entry : parametersState.modifieds)
            keptSynths.insert (Parameters::ParametersState::synthPartOf (entry.first));
        for (const auto& synthId : keptSynths)
            activeConfigForKey (Parameters::ParametersState::keyFor (synthId, {}));

        const auto synthId = pluginState.selectedSynthId, presetId = pluginState.lastPresetId;

        if (synthId.isNotEmpty())
            if (const auto* synth = dataStore->findSynth (synthId); synth != nullptr && synth->activeConfigurationId.isNotEmpty())
                pluginState.activeConfigurationId = synth->activeConfigurationId;

        if (synthId.isNotEmpty() && presetId.isNotEmpty())
        {
            const auto key = Parameters::ParametersState::keyFor (synthId, presetId);
            makeCurrentKey (key);

            if (const auto* versions = modifiedsFor (key);
                parametersState.mode == Parameters::Mode::Modified && versions != nullptr && ! versions->empty())
                resendKey = key;
        }
    }

    if (resendKey.isNotEmpty())
        broadcastModifiedFor (resendKey);
}

void TavorinAudioProcessor::setActiveModifiedForCurrentPreset (const juce::String& snapshotId)
{
    juce::String key;

    {
        Tavorin::ScopedPiLock lock (stateMutex);
        key = currentKey;

        if (key.isEmpty())
            return;

        const auto* versions = modifiedsFor (key);

        if (versions == nullptr
            || std::none_of (versions->begin(), versions->end(), [&] (const auto& v) { return v.id == snapshotId; }))
            return;

        parametersState.activeModifieds[key] = snapshotId;
    }

    silentReset();

    if (parametersMode() != Parameters::Mode::Modified)
        setParametersMode (Parameters::Mode::Modified);

    broadcastModifiedFor (key);
    raiseHook (Hook::versionsChanged);
}

void TavorinAudioProcessor::resetCurrentPresetToOriginal()
{
    {
        Tavorin::ScopedPiLock lock (stateMutex);

        if (currentKey.isEmpty())
            return;

        parametersState.activeModifieds[currentKey] = {};
    }

    setParametersMode (Parameters::Mode::Default);
    raiseHook (Hook::versionsChanged);
}

void TavorinAudioProcessor::handOff (const Parameters::ParameterMidiBridge::HandedEdit& edit, bool recordOnly)
{
    editHandOff.push ({ edit, keyGeneration.load (std::memory_order_acquire), recordOnly });

    // On the message thread the edit is handled at once, after those queued before it.
    if (MessageThread::isCurrent())
        deliverHandedOverEdits();
}

void TavorinAudioProcessor::deliverHandedOverEdits()
{
    if (! MessageThread::isCurrent())
        return;

    if (const auto dropped = editHandOff.takeDropped(); dropped > 0)
        Tavorin::Log::write ("Parameter edits: " + juce::String (dropped)
                             + " edits from the host or the synth were dropped: the message thread fell behind");

    EditHandOff::Entry entry;

    while (editHandOff.pop (entry))
    {
        const auto paramId = entry.recordOnly ? entry.edit.paramId : bridge.logAndSend (entry.edit);

        // An empty key (no preset, or one long gone) records nothing.
        if (const auto key = keyOfGeneration (entry.keyGeneration); key.isNotEmpty() && paramId.isNotEmpty())
            recordEditFor (key, paramId, entry.edit.value);
    }
}

juce::String TavorinAudioProcessor::keyOfGeneration (std::uint32_t generation) const
{
    Tavorin::ScopedPiLock lock (stateMutex);

    // Older than the keys kept: its preset is long gone, so it is recorded nowhere.
    if (keyGeneration.load() - generation >= recentKeyCount)
        return {};

    return recentKeys[generation % recentKeyCount];
}

void TavorinAudioProcessor::recordEdit (const juce::String& paramId, int value)
{
    // Off the message thread the versions are not touched (a lent store's
    // belong to the message thread, and recording may allocate).
    if (! MessageThread::isCurrent())
    {
        handOff ({ 0, -1, value, bridge.fromMidiInput(), paramId }, true);
        return;
    }

    deliverHandedOverEdits();
    recordEditFor ({}, paramId, value);
}

void TavorinAudioProcessor::recordEditFor (const juce::String& key, const juce::String& paramId, int value)
{
    Parameters::ParametersState::Recorded recorded;

    {
        // The key, where its versions live and the write: one decision.
        Tavorin::ScopedPiLock lock (stateMutex);
        const auto& recordedKey = key.isNotEmpty() ? key : currentKey;

        if (recordedKey.isEmpty())
            return;

        recorded = parametersState.recordEdit (recordedKey, activeConfigForKey (recordedKey), paramId, value);
    }

    if (recorded.created || recorded.changed)
        markDirty();

    if (recorded.created)
        raiseHook (Hook::versionsChanged);
}

TavorinAudioProcessor::EditHandOff::EditHandOff (TavorinAudioProcessor& owner) : processor (owner)
{
    startTimer (drainIntervalMs);
}

TavorinAudioProcessor::EditHandOff::~EditHandOff()
{
    stopTimer();
}

void TavorinAudioProcessor::EditHandOff::timerCallback()
{
    processor.deliverHandedOverEdits();
}

//==============================================================================
void TavorinAudioProcessor::raiseHook (Hook hook)
{
    if (MessageThread::isCurrent())
        runHook (hook);
    else
        hookDispatch.post (hook);
}

void TavorinAudioProcessor::runHook (Hook hook)
{
    auto& function = hook == Hook::modeChanged       ? onModeChanged
                   : hook == Hook::versionsChanged   ? onVersionsChanged
                                                     : onDirtyChanged;
    function();
}

void TavorinAudioProcessor::HookDispatch::post (Hook hook) noexcept
{
    pending.fetch_or (1u << (unsigned) hook);
    triggerAsyncUpdate();
}

void TavorinAudioProcessor::HookDispatch::handleAsyncUpdate()
{
    const auto raised = pending.exchange (0);

    // The order in which the versions code raises them.
    for (auto hook : { Hook::modeChanged, Hook::dirtyChanged, Hook::versionsChanged })
        if ((raised & (1u << (unsigned) hook)) != 0)
            processor.runHook (hook);
}

void TavorinAudioProcessor::DirtySignal::handleAsyncUpdate()
{
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TavorinAudioProcessor();
}
