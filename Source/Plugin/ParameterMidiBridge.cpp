#include "ParameterMidiBridge.h"

#include "LibraryFiles/Log.h"
#include "MessageThread.h"
#include "SlotParameter.h"
#include "ValueText.h"

#include <algorithm>

namespace Parameters
{
    namespace
    {
        int channelOf (const SynthConfig* config) noexcept
        {
            return config != nullptr ? std::clamp (config->midiChannel, 1, 16) : 1;
        }

        bool onMessageThread() noexcept
        {
            return MessageThread::isCurrent();
        }

    }

    ParameterMidiBridge::ParameterMidiBridge (const SlotMapper& mapper, MidiOutSender& senderToUse)
        : slotMapper (mapper), sender (senderToUse)
    {
    }

    ParameterMidiBridge::~ParameterMidiBridge()
    {
        detach();
    }

    void ParameterMidiBridge::attachTo (juce::AudioProcessor& processorToUse)
    {
        detach();
        processor = &processorToUse;

        for (auto* parameter : processor->getParameters())
            slots.push_back (dynamic_cast<SlotParameter*> (parameter));

        processor->addListener (this);
    }

    void ParameterMidiBridge::detach()
    {
        if (processor == nullptr)
            return;

        processor->removeListener (this);
        processor = nullptr;
        slots.clear();
    }

    void ParameterMidiBridge::addHotLines (Tavorin::HotLines& lines) const
    {
        lines.addObject (*this);
        lines.add (slots.data(), slots.size() * sizeof (slots[0]));
    }

    void ParameterMidiBridge::slotChanged (const SlotParameter& changed, float newValue)
    {
        const auto* slot = &changed;

        if (onBeforeEdit)
            onBeforeEdit();

        // The value is taken from the callback through the same tree as the
        // slot's parameter: a reload between the set and this call (it resets
        // the slot's own value) cannot turn the edit into the default.
        const auto tree = slotMapper.read();
        const auto& route = tree->slotRoutes[(size_t) slot->index];
        const auto real = route.filled ? route.realFor (newValue) : slot->getRealValue();
        const auto value = roundHalfEven (real);

        if (suppressed.load())
        {
            if (Tavorin::Log::isOn())
            {
                LogLine line;
                line.kind = LogLine::slotSkipped;
                line.fromSynth = fromMidiInput();
                line.slotIndex = slot->index;
                line.value = value;

                if (const auto& def = tree->slots[(size_t) slot->index])
                    line.name = def->name;

                log (line);
            }
            return;
        }

        // The slot holds overview entry i, whose text is the id: no new text
        // on the audio thread.
        if (route.filled && tree->config != nullptr && slot->index < (int) tree->config->overviewParamIds.size())
            handleEdit (tree->config->overviewParamIds[(size_t) slot->index], *tree->slots[(size_t) slot->index],
                        tree->slotDefinitions[(size_t) slot->index], value, *tree);
    }

    void ParameterMidiBridge::handleEdit (const juce::String& paramId, const ParamDef& def, int value)
    {
        const auto tree = slotMapper.read();
        const auto& config = tree->config;
        auto definition = -1;

        if (config != nullptr && &def >= config->params.data() && &def < config->params.data() + config->params.size())
            definition = (int) (&def - config->params.data());

        handleEdit (paramId, def, definition, value, *tree);
    }

    void ParameterMidiBridge::handleEdit (const juce::String& paramId, const ParamDef& def, int definition, int value,
                                          const ParameterTree& tree)
    {
        const auto fromSynth = fromMidiInput();

        if (onHandOff)
        {
            HandedEdit edit;
            edit.treeGeneration = tree.generation;
            edit.definition = definition;
            edit.value = value;
            edit.fromSynth = fromSynth;

            if (definition < 0)
                edit.paramId = paramId;

            onHandOff (edit);
            return;
        }

        logAndSend (paramId, def, value, fromSynth, tree.config);

        if (onEdited)
            onEdited (paramId, value);
    }

    juce::String ParameterMidiBridge::logAndSend (const HandedEdit& edit)
    {
        const auto config = slotMapper.configOfGeneration (edit.treeGeneration);

        if (config == nullptr)
            return edit.paramId;

        const auto& params = config->params;
        const auto index = juce::isPositiveAndBelow (edit.definition, (int) params.size())
                         ? edit.definition : ParameterTree::firstWithId (*config, edit.paramId);

        if (index < 0)
            return edit.paramId;

        const auto* def = &params[(size_t) index];

        const auto paramId = edit.definition >= 0 ? def->paramId() : edit.paramId;
        logAndSend (paramId, *def, edit.value, edit.fromSynth, config);
        return paramId;
    }

    void ParameterMidiBridge::logAndSend (const juce::String& paramId, const ParamDef& def, int value, bool fromSynth,
                                          const std::shared_ptr<const SynthConfig>& config)
    {
        const auto channel = channelOf (config.get());

        if (Tavorin::Log::isOn())
        {
            LogLine line;
            line.fromSynth = fromSynth;
            line.toBeSent = ! fromSynth;
            line.name = def.name;
            line.paramId = paramId;
            line.protocol = def.protocol;
            line.ccMsb = def.ccMsb;
            line.nrpnMsb = def.nrpnMsb;
            line.nrpnLsb = def.nrpnLsb;
            line.minValue = def.minValue;
            line.maxValue = def.maxValue;
            line.value = value;
            line.channel = channel;
            log (line);
        }

        if (! fromSynth)
        {
            // The send keeps the list of its edit alive until it has run; the
            // sender outlives the throttle that may hold it.
            PendingSend send = [out = &sender, def, value, channel, config]
            {
                out->sendForParam (def, value, channel, config.get());
            };

            if (scheduler)
                scheduler (paramId, std::move (send));
            else
                send();
        }
    }

    void ParameterMidiBridge::log (const LogLine& line) const
    {
        if ((line.fromSynth || ! onMessageThread()) && onMidiInputLine)
            onMidiInputLine (line);
        else
            Tavorin::Log::write (lineFor (line));
    }

    juce::String ParameterMidiBridge::lineFor (const LogLine& line)
    {
        if (line.kind == LogLine::slotSkipped)
            return "[MIDI skip] suppressed (not in Modified mode) - slot " + juce::String (line.slotIndex)
                 + " name=\"" + (line.name.isEmpty() ? juce::String ("unmapped") : line.name) + "\" value="
                 + juce::String (line.value);

        const auto nrpn = line.protocol == ParamDef::nrpn;

        auto text = juce::String (line.fromSynth ? "[MIDI in] " : "[MIDI emit] ") + "\"" + line.name + "\" (id="
                  + line.paramId + ")  ch=" + juce::String (line.channel) + "  proto=" + (nrpn ? "NRPN" : "CC");

        text << (nrpn ? "  msb=" + juce::String (line.nrpnMsb) + "  lsb=" + juce::String (line.nrpnLsb)
                      : "  cc=" + juce::String (line.ccMsb))
             << "  value=" << line.value << "  range=[" << line.minValue << ".." << line.maxValue << "]";

        if (line.toBeSent)
        {
            if (nrpn && (line.nrpnMsb < 0 || line.nrpnLsb < 0))
                text << "  WARN: NRPN MSB/LSB invalid, sender will skip";
            else if (line.protocol == ParamDef::cc && line.ccMsb < 0)
                text << "  WARN: CC number invalid, sender will skip";
        }

        return text;
    }
}
