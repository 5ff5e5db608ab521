// Hears every change of the slot parameters (and, through the processor, of
// the shadows) and turns it into a send for the synth and a recorded edit.
// Values that came from the synth are recorded but never sent back.
#pragma once

#include "MidiOutSender.h"
#include "SlotMapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace Parameters
{
    class ParameterMidiBridge : public juce::AudioProcessorParameter::Listener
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

        ParameterMidiBridge (const SlotMapper& mapper, MidiOutSender& sender);
        ~ParameterMidiBridge() override;

        // Called with the id and value after every edit the bridge handles.
        std::function<void (const juce::String& paramId, int value)> onEdited;
        // Takes a send under the parameter id; when empty, sends run at once.
        std::function<void (const juce::String& paramId, PendingSend send)> scheduler;
        // Lines of values from the synth (the audio thread, which must not log)
        // go here when set, instead of to the log.
        std::function<void (const LogLine&)> onMidiInputLine;

        // True whenever the parameters are not in modified mode.
        std::atomic<bool> suppressed { true };

        // Listens to every parameter of the processor (the 32 slots), after
        // leaving the processor it listened to before.
        void attachTo (juce::AudioProcessor& processor);
        void detach();

        // Marks the edits that this bridge hears on the current thread while
        // it lives as values from the synth. Edits of other threads made at the
        // same moment stay unmarked.
        class MidiInputScope
        {
        public:
            explicit MidiInputScope (const ParameterMidiBridge& bridge) noexcept;
            ~MidiInputScope();
            MidiInputScope (const MidiInputScope&) = delete;
            MidiInputScope& operator= (const MidiInputScope&) = delete;

        private:
            const ParameterMidiBridge* previous;
        };

        // True within a MidiInputScope of this bridge on the current thread.
        bool fromMidiInput() const noexcept;

        // One edit of one parameter: logged, sent unless it came from the synth,
        // then recorded.
        void handleEdit (const juce::String& paramId, const ParamDef& def, int value);

        void parameterValueChanged (int parameterIndex, float newValue) override;
        void parameterGestureChanged (int, bool) override {}

        static juce::String lineFor (const LogLine& line);

    private:
        void log (const LogLine& line) const;

        const SlotMapper& slotMapper;
        MidiOutSender& sender;
        juce::AudioProcessor* processor = nullptr;
    };
}
