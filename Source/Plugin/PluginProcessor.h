// The plug-in's host entry: a MIDI effect without audio that recalls presets
// with bank select and program change, queues parameter messages for the synth
// and turns the synth's controllers back into parameter values.
#pragma once

#include "GuardedHook.h"
#include "EditQueue.h"
#include "MidiEngine.h"
#include "MidiInputRouter.h"
#include "MidiOutSender.h"
#include "MidiThrottle.h"
#include "MidiWireLog.h"
#include "ParameterMidiBridge.h"
#include "ParameterRegistry.h"
#include "ParametersState.h"
#include "PluginState.h"
#include "RecursivePiMutex.h"
#include "SlotMapper.h"
#include "SlotParameter.h"
#include "StandaloneMidiOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>

class DataStore;
struct PresetConfiguration;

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
    // The state bytes: one UTF-8 JSON object of pluginState and the versions.
    void getStateInformation (juce::MemoryBlock& block) override;
    // Bytes that are not a JSON object change nothing and reload nothing.
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    //==============================================================================
    // Queues one outgoing message for the next block. Any thread.
    void sendToEngine (juce::MidiMessage message);

    // Rebuilds the slots, the shadows and the parameter list for the selected
    // synth (from the lent store when it has the synth's list, else from the
    // pack file in the storage folder) as one step for every reader, after
    // flushing the sends made for the old list. Never call it holding stateMutex.
    void reloadParameterTree();

    // The window's whole new record: reloads the tree when the synth or the
    // folder changed, saves a new non-empty synth id, and tells the host.
    void setPluginState (const PluginState& newState);

    //==============================================================================
    // Parameter versions. The queries take no lock: hold stateMutex while using
    // them and what they return. The operations take it themselves and release
    // it before they set parameters or raise hooks.
    // The key's synth's active configuration in the lent store. Its versions are
    // held as saved from here on, and versions the processor kept for the synth
    // while no window had it loaded join it first.
    PresetConfiguration* activeConfigForKey (const juce::String& key);
    Parameters::ParametersState::Versions* modifiedsFor (const juce::String& key);
    Parameters::ParametersState::Versions& modifiedsForOrCreate (const juce::String& key);
    juce::String activeSnapshotIdFor (const juce::String& key);   // may copy the store's record
    Parameters::ModifiedSnapshot* activeSnapshotFor (const juce::String& key);
    juce::String nextDefaultModifiedNameFor (const juce::String& key);

    void setParametersMode (Parameters::Mode mode);
    // Sends the key's active version through the parameters (skipping ids
    // without a slot or shadow).
    void broadcastModifiedFor (const juce::String& key);
    // Makes synth ":" preset the current key and decides the mode: the
    // version that is active is sent, the stored preset resets silently.
    void onPresetSelected (const juce::String& synthId, const juce::String& presetId);
    void setActiveModifiedForCurrentPreset (const juce::String& snapshotId);
    void resetCurrentPresetToOriginal();

    Parameters::Mode parametersMode() const;

    // Message thread: logs, sends and records every edit handed over so far,
    // in order. Runs by itself every few milliseconds and before a state is
    // saved on the message thread; elsewhere it does nothing.
    void deliverHandedOverEdits();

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
    // Set and cleared by the editor, always run on the message thread; the
    // holder makes a swap safe against a call in progress on another thread.
    Tavorin::GuardedHook onModeChanged, onVersionsChanged, onDirtyChanged;

    // The window's store, lent while the window lives (null: none). Taken back
    // with versions not saved yet, the processor keeps them for the next
    // window. The first store after none takes over the versions the
    // processor kept meanwhile, names the selected synth's active
    // configuration and makes the last preset the current one (its active
    // version sent again in modified mode).
    void setDataStore (DataStore* store);

    MidiEngine midiEngine;
    // The standalone app's own MIDI output; while one is open it takes what the
    // blocks would have written.
    StandaloneMidiOutput& standaloneMidiOutput() { return *standaloneOutput; }
    PluginState pluginState;                  // under stateMutex
    mutable Tavorin::RecursivePiMutex stateMutex;
    Parameters::SlotMapper slotMapper;
    std::vector<Parameters::SlotParameter*> slotParameters;   // owned by the parameter tree
    Parameters::ParameterRegistry parameterRegistry;
    MidiOutSender midiOutSender;              // into sendToEngine
    MidiThrottle midiThrottle;                // timer at 5 ms until the first reload
    std::atomic<int> throttleIntervalMs { MidiThrottle::initialIntervalMs };
    Parameters::ParameterMidiBridge bridge { slotMapper, midiOutSender };
    Parameters::ParametersState parametersState;   // under stateMutex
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

    // Every edit the bridge hears reaches the message thread through this
    // preallocated lock-free queue, in the order the edits arrived, with the
    // generation of the preset key current at the edit: there it is logged,
    // sent and recorded. So the audio thread never waits for stateMutex,
    // allocates a send or a version, posts a message or writes a line.
    class EditHandOff : private juce::Timer
    {
    public:
        using Entry = EditQueue::Entry;

        static constexpr int capacity = 4096;   // 85 ms of 48000 edits a second
        static constexpr int drainIntervalMs = 5;

        explicit EditHandOff (TavorinAudioProcessor& owner);
        ~EditHandOff() override;

        // Any thread; a full queue drops the edit (counted, logged by the drain).
        void push (const Entry& entry) noexcept { queue.push (entry); }
        bool pop (Entry& entry) { return queue.pop (entry); }
        int takeDropped() noexcept { return queue.takeDropped(); }
        EditQueue& edits() noexcept { return queue; }

    private:
        void timerCallback() override;

        TavorinAudioProcessor& processor;
        EditQueue queue { capacity };
    };

    void runHook (Hook hook);
    // Makes key the current preset key of a new generation. Under stateMutex.
    void makeCurrentKey (const juce::String& key);
    void handOff (const Parameters::ParameterMidiBridge::HandedEdit& edit, bool recordOnly);
    // The MIDI input's edit of a listed definition: handOff without its entry and its look-ups.
    void handOffFromInput (std::uint64_t treeGeneration, int definition, int value);
    void recordEdit (const juce::String& paramId, int value);
    // Under the given key, or the current one when it is empty.
    void recordEditFor (const juce::String& key, const juce::String& paramId, int value);
    juce::String keyOfGeneration (std::uint32_t generation) const;
    void silentReset();
    void markDirty();
    void handleMidiInput (const MidiInputRouter::Event& event);
    // Inside the bridge's MidiInputScope and a read of tree that the caller holds.
    void handleMidiInput (const MidiInputRouter::Event& event, const Parameters::ParameterTree& tree);
    void handleShadowChange (const juce::String& paramId, int value);
    std::optional<Parameters::SynthConfig> parameterListFor (const juce::String& storageFolder,
                                                             const juce::String& synthId);
    // Under stateMutex, with a store lent: the versions kept for the synth go
    // into its configuration (a whole kept list replaces the stored one).
    void joinKeptVersions (const juce::String& synthId, PresetConfiguration& config);
    // Under stateMutex, before the store goes: the lists of every synth whose
    // versions changed since they were saved, kept whole.
    void keepUnsavedVersions();

    // Keys whose kept list is a whole list taken from a window. Under stateMutex.
    std::set<juce::String> keptWholeKeys;

    // The preset keys of the last few generations, so that an edit handed
    // over is recorded under the key it was made with. Under stateMutex.
    static constexpr std::uint32_t recentKeyCount = 8;
    std::array<juce::String, recentKeyCount> recentKeys;
    std::atomic<std::uint32_t> keyGeneration { 0 };

    // What a block reads outside the tree, gathered once, and asked for with
    // the tree's lines once a block: at its start, or at the host's first
    // automation before it. A block after a pause then waits for the lines
    // together, not one after another.
    Tavorin::HotLines blockLines;
    // Once a block, and only after a pause: a block right after another
    // finds its lines still there.
    void prefetchBlockLines (const Parameters::ParameterTree& tree) noexcept;
    static constexpr std::int64_t linesStayWarmNs = 50'000;
    std::atomic<std::int64_t> linesDecidedAtNs { 0 };

    MidiWireLog wireLog;
    HookDispatch hookDispatch { *this };
    EditHandOff editHandOff { *this };

    // One writer of the outgoing MIDI at a time: the host's block or the standalone output's thread.
    juce::SpinLock outgoingLock;
    std::atomic<double> preparedRateHz { MidiEngine::defaultSampleRateHz };
    void writeOutgoing (juce::MidiBuffer& midi, int numSamples);
    // Last, so that its thread stops before what it reads goes.
    std::unique_ptr<StandaloneMidiOutput> standaloneOutput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavorinAudioProcessor)
};
