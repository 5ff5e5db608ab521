#include "PluginProcessor.h"

#include "Editor/PluginEditor.h"
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/SafePaths.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Log.h"
#include "Store/Prefs.h"

#include <algorithm>

namespace
{
    // Raised while the MIDI-input handler applies a value from the synth, on
    // the handler's thread only: what that value sets off must not log there.
    thread_local bool applyingMidiInput = false;

    struct MidiInputMark
    {
        MidiInputMark()  { applyingMidiInput = true; }
        ~MidiInputMark() { applyingMidiInput = false; }
    };

    bool namesExistingFolder (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) && juce::File (path).isDirectory();
    }
}

TavorinAudioProcessor::TavorinAudioProcessor()
    : AudioProcessor (BusesProperties())
{
    midiInputRouter.onEvent = [this] (const MidiInputRouter::Event& event) { handleMidiInput (event); };

    juce::AudioProcessorParameterGroup slots ("tavorin-slots", "Tavorin", "|");

    for (int i = 0; i < Parameters::SlotMapper::numSlots; ++i)
    {
        auto slot = std::make_unique<Parameters::SlotParameter> (i, slotMapper);
        slot->refreshFromMapper();
        slotParameters.push_back (slot.get());
        slots.addChild (std::move (slot));
    }

    setParameterTree (std::move (slots));

    parameterRegistry.attach (slotMapper, slotParameters);
    parameterRegistry.onShadowChange = [this] (const juce::String& paramId, int value) { handleShadowChange (paramId, value); };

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
}

void TavorinAudioProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    audio.clear();
    midiInputRouter.process (midi);
    midiEngine.writeBlock (midi, audio.getNumSamples(), &wireLog);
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

    // Sends still pending would be flushed here, with the list they were made for.

    const auto interval = list ? std::max ({ list->throttleEnabled ? list->throttleIntervalMs : 0,
                                             list->sysexDevice.minIntervalMs, 0 })
                               : 0;

    parameterRegistry.replaceConfig (list ? std::move (*list) : Parameters::SynthConfig {});
    throttleIntervalMs.store (interval);

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

std::optional<Parameters::SynthConfig> TavorinAudioProcessor::parameterListFor (const juce::String& storageFolder,
                                                                                const juce::String& synthId)
{
    // A store lent by the window is asked first once the library store exists.

    if (! juce::File::isAbsolutePath (storageFolder))
        return std::nullopt;

    // fileFor refuses ids that are not plain file names (they come from the
    // host's project and from a preference file).
    const auto packFile = SynthPackFile { juce::File (storageFolder) }.fileFor (synthId);

    if (packFile.getFullPathName().isEmpty() || ! packFile.existsAsFile())
        return std::nullopt;

    juce::var payload;
    int schemaVersion = 0;
    const auto verdict = Tavorin::Integrity::unwrap (packFile.loadFileAsString(), Tavorin::Integrity::schemaVersion,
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

    if (tree->config == nullptr || tree->config->params.empty())
        return;

    const auto* target = event.kind == MidiInputRouter::Event::cc ? tree->ccTarget (event.number)
                                                                  : tree->nrpnTarget (event.number, event.lsb);
    if (target == nullptr || target->parameter == nullptr)
        return;

    auto value = event.value;
    if (value < target->minValue) value = target->minValue;
    if (value > target->maxValue) value = target->maxValue;

    MidiInputMark mark;
    target->parameter->setValueNotifyingHost (target->parameter->convertTo0to1 ((float) value));
}

void TavorinAudioProcessor::handleShadowChange (const juce::String& paramId, int value)
{
    // Nothing reaches the synth from a shadow yet: every change is skipped as
    // in default mode. A value from the synth arrives on the audio thread,
    // whose lines are written later on the message thread.
    if (applyingMidiInput)
        wireLog.shadowSkipped (paramId, value);
    else
        Tavorin::Log::traffic ([&] { return MidiWireLog::shadowSkipLine (paramId, value); });
}

//==============================================================================
void TavorinAudioProcessor::raiseHook (Hook hook)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        runHook (hook);
    else
        hookDispatch.post (hook);
}

void TavorinAudioProcessor::runHook (Hook hook)
{
    auto& function = hook == Hook::modeChanged       ? onModeChanged
                   : hook == Hook::versionsChanged   ? onVersionsChanged
                                                     : onDirtyChanged;
    if (function)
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
