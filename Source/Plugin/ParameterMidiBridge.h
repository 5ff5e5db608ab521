// Hears every change of the slot parameters (and, through the processor, of
// the shadows) and turns it into a send for the synth and a recorded edit.
// Values that came from the synth are recorded but never sent back.
#pragma once

#include "HotLines.h"
#include "LibraryFiles/Log.h"
#include "MidiOutSender.h"
#include "SlotMapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Parameters
{
    class SlotParameter;

    // It listens to the processor rather than to each slot: one list of
    // listeners for all 32, so a block of controllers reads one line for it,
    // not one per slot.
    class ParameterMidiBridge : public juce::AudioProcessorListener
    {
    public:
        using PendingSend = std::function<void()>;

        // What one log line of the bridge says; its text is built by lineFor,
        // so a line that arises on the audio thread can be written later.
        struct LogLine
        {
            enum Kind { edit, slotSkipped };

            Kind kind = edit;
            bool fromSynth = false;
            bool toBeSent = false;
            int slotIndex = -1;
            juce::String name, paramId;   // empty name of a skipped slot: unmapped
            int protocol = ParamDef::cc;
            int ccMsb = -1, nrpnMsb = -1, nrpnLsb = -1;
            int minValue = 0, maxValue = 0;
            int value = 0;
            int channel = 1;
        };

        // An edit taken whole to the message thread, as plain numbers (no text
        // or list is shared with the audio thread): the tree generation whose
        // list holds its definition, and the definition's index there.
        struct HandedEdit
        {
            std::uint64_t treeGeneration = 0;
            int definition = -1;    // index in the list; -1: paramId names it
            int value = 0;
            bool fromSynth = false;
            juce::String paramId;   // only without a definition
        };

        ParameterMidiBridge (const SlotMapper& mapper, MidiOutSender& sender);
        ~ParameterMidiBridge() override;

        // Called with the id and value after every edit the bridge handles.
        std::function<void (const juce::String& paramId, int value)> onEdited;
        // Takes a send under the parameter id; when empty, sends run at once.
        std::function<void (const juce::String& paramId, PendingSend send)> scheduler;
        // Lines of values from the synth (the audio thread, which must not log)
        // and lines that arise off the message thread go here when set,
        // instead of to the log.
        std::function<void (const LogLine&)> onMidiInputLine;
        // When set, every edit goes here whole (its line, its send and its
        // recording are left to whoever takes it), so that an edit on the
        // audio thread neither logs, allocates nor waits there.
        std::function<void (const HandedEdit&)> onHandOff;

        // Called before the bridge takes a slot's edit (on the thread of the
        // edit), so that what the edit touches can be asked for first.
        std::function<void()> onBeforeEdit;

        // True whenever the parameters are not in modified mode.
        std::atomic<bool> suppressed { true };

        // Listens to every parameter of the processor (the 32 slots), after
        // leaving the processor it listened to before.
        void attachTo (juce::AudioProcessor& processor);
        void detach();

        // What an edit reads of the bridge itself.
        void addHotLines (Tavorin::HotLines& lines) const;

        // Marks the edits that this bridge hears on the current thread while
        // it lives as values from the synth. Edits of other threads made at the
        // same moment stay unmarked.
        class MidiInputScope
        {
        public:
            explicit MidiInputScope (const ParameterMidiBridge& bridge) noexcept : previous (midiInputBridge)
            {
                midiInputBridge = &bridge;
            }
            ~MidiInputScope() { midiInputBridge = previous; }
            MidiInputScope (const MidiInputScope&) = delete;
            MidiInputScope& operator= (const MidiInputScope&) = delete;

        private:
            const ParameterMidiBridge* previous;
        };

        // True within a MidiInputScope of this bridge on the current thread.
        bool fromMidiInput() const noexcept { return midiInputBridge == this; }

    private:
        struct HandedOver
        {
            const ParameterMidiBridge* bridge;
            const SlotParameter* slot;
        };

    public:
        // While it lives, the change of the slot that the current thread makes
        // passes the bridge: its caller hands the edit over itself, as the
        // bridge would (the MIDI input's way, which knows the value without
        // the bridge's look-ups).
        class HandedOverScope
        {
        public:
            HandedOverScope (const ParameterMidiBridge& bridge, const SlotParameter& slot) noexcept
                : previous (handedOver)
            {
                handedOver = { &bridge, &slot };
            }
            ~HandedOverScope() { handedOver = previous; }
            HandedOverScope (const HandedOverScope&) = delete;
            HandedOverScope& operator= (const HandedOverScope&) = delete;

        private:
            HandedOver previous;
        };

        // One edit of one parameter: logged, sent unless it came from the synth,
        // then recorded (or handed off whole, see onHandOff).
        void handleEdit (const juce::String& paramId, const ParamDef& def, int value);
        // The same, with the tree whose list the definition is entry `definition` of.
        void handleEdit (const juce::String& paramId, const ParamDef& def, int definition, int value,
                         const ParameterTree& tree);

        // The taker's side of a handed-off edit: its line and its send (not
        // onEdited). Returns the edit's parameter id, empty when its list has
        // been replaced too often since. Not on the audio thread.
        juce::String logAndSend (const HandedEdit& edit);

        // Inline, the changes that need nothing of the bridge: most of the
        // audio thread's.
        void parameterValueChanged (int parameterIndex, float newValue)
        {
            // The slots were looked up once, when attaching.
            if (! juce::isPositiveAndBelow (parameterIndex, (int) slots.size()))
                return;

            const auto* slot = slots[(size_t) parameterIndex];

            // In default mode only a logged line has a use for the value.
            if (slot == nullptr || (suppressed.load() && ! Tavorin::Log::isOn()))
                return;

            if (handedOver.bridge == this && handedOver.slot == slot)
                return;

            slotChanged (*slot, newValue);
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override
        {
            parameterValueChanged (parameterIndex, newValue);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        static juce::String lineFor (const LogLine& line);

    private:
        void slotChanged (const SlotParameter& slot, float newValue);
        void log (const LogLine& line) const;
        void logAndSend (const juce::String& paramId, const ParamDef& def, int value, bool fromSynth,
                         const std::shared_ptr<const SynthConfig>& config);

        // The bridge whose edits the current thread marks as values from the synth.
        static inline thread_local const ParameterMidiBridge* midiInputBridge = nullptr;
        // The slot whose change the current thread hands over itself, and the bridge it passes.
        static inline thread_local HandedOver handedOver { nullptr, nullptr };

        const SlotMapper& slotMapper;
        MidiOutSender& sender;
        juce::AudioProcessor* processor = nullptr;
        std::vector<SlotParameter*> slots;   // by parameter index; null for other parameters
    };
}
