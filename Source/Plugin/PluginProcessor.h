// The plug-in's host entry: a MIDI effect without audio that recalls presets
// with bank select and program change, queues parameter messages for the synth
// and turns the synth's controllers back into parameter values.
#pragma once

#include "MidiEngine.h"
#include "MidiInputRouter.h"
#include "MidiWireLog.h"
#include "ParameterRegistry.h"
#include "PluginState.h"
#include "RecursivePiMutex.h"
#include "SlotMapper.h"
#include "SlotParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

class DataStore;

class TavorinAudioProcessor : public juce::AudioProcessor
{
public:
    TavorinAudioProcessor();
    ~TavorinAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Tavorin"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    //==============================================================================
    // Queues one outgoing message for the next block. Any thread.
    void sendToEngine (juce::MidiMessage message);

    // Rebuilds the slots, the shadows and the parameter list for the selected
    // synth from its pack file in the storage folder, as one step for every
    // reader. Never call it holding stateMutex.
    void reloadParameterTree();

    enum class Hook { modeChanged, versionsChanged, dirtyChanged };

    // Runs the hook on the message thread: at once when called there, otherwise
    // posted (calls raised meanwhile coalesce) and dropped once the processor
    // is gone. Off the message thread it only sets a flag and triggers an
    // asynchronous update, so the audio thread may raise hooks too.
    void raiseHook (Hook hook);

    // Tells the host, asynchronously, that the plug-in state changed.
    class DirtySignal : public juce::AsyncUpdater
    {
    public:
        explicit DirtySignal (TavorinAudioProcessor& owner) : processor (owner) {}
        ~DirtySignal() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;

    private:
        TavorinAudioProcessor& processor;
    };

    //==============================================================================
    // Set and cleared by the editor, always run on the message thread.
    std::function<void()> onModeChanged, onVersionsChanged, onDirtyChanged;

    MidiEngine midiEngine;
    PluginState pluginState;                  // under stateMutex
    mutable Tavorin::RecursivePiMutex stateMutex;
    Parameters::SlotMapper slotMapper;
    std::vector<Parameters::SlotParameter*> slotParameters;   // owned by the parameter tree
    Parameters::ParameterRegistry parameterRegistry;
    std::atomic<int> throttleIntervalMs { 5 };
    juce::String currentKey;                  // synth id ":" preset id, under stateMutex
    MidiInputRouter midiInputRouter;          // audio thread only
    DataStore* dataStore = nullptr;           // lent by the editor, under stateMutex
    std::atomic<bool> dirty { false };
    DirtySignal dirtySignal { *this };

private:
    class HookDispatch : public juce::AsyncUpdater
    {
    public:
        explicit HookDispatch (TavorinAudioProcessor& owner) : processor (owner) {}
        ~HookDispatch() override { cancelPendingUpdate(); }
        void post (Hook hook) noexcept;
        void handleAsyncUpdate() override;

    private:
        TavorinAudioProcessor& processor;
        std::atomic<unsigned> pending { 0 };
    };

    void runHook (Hook hook);
    void handleMidiInput (const MidiInputRouter::Event& event);
    void handleShadowChange (const juce::String& paramId, int value);
    std::optional<Parameters::SynthConfig> parameterListFor (const juce::String& storageFolder,
                                                             const juce::String& synthId);

    MidiWireLog wireLog;
    HookDispatch hookDispatch { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavorinAudioProcessor)
};
