// Small parameter lists for the plug-in's parameter tests.
#pragma once

#include "LibraryFiles/SynthConfig.h"
#include "Plugin/ParameterRegistry.h"

namespace Tavorin::Testing
{
    inline Parameters::ParamDef ccParam (const juce::String& section, const juce::String& name, int cc,
                                         int minValue = 0, int maxValue = 127, int defaultValue = 64)
    {
        Parameters::ParamDef def;
        def.section = section;
        def.name = name;
        def.protocol = Parameters::ParamDef::cc;
        def.ccMsb = cc;
        def.minValue = minValue;
        def.maxValue = maxValue;
        def.defaultValue = defaultValue;
        return def;
    }

    inline Parameters::ParamDef nrpnParam (const juce::String& section, const juce::String& name, int msb, int lsb,
                                           int minValue = 0, int maxValue = 127, int defaultValue = 0)
    {
        auto def = ccParam (section, name, -1, minValue, maxValue, defaultValue);
        def.protocol = Parameters::ParamDef::nrpn;
        def.nrpnMsb = msb;
        def.nrpnLsb = lsb;
        return def;
    }

    inline Parameters::SynthConfig configOf (std::vector<Parameters::ParamDef> params,
                                             std::vector<juce::String> overview)
    {
        Parameters::SynthConfig config;
        config.device = "Test Synth";
        config.params = std::move (params);
        config.overviewParamIds = std::move (overview);
        return config;
    }

    // Level (CC 7, default 64), Cutoff (CC 74, default 100) and Attack (CC 73,
    // default 0) on MIDI channel 2; Level and Cutoff on the Overview.
    inline Parameters::SynthConfig levelList (bool throttled = false)
    {
        auto list = configOf ({ ccParam ("Amp", "Level", 7, 0, 127, 64), ccParam ("Filter", "Cutoff", 74, 0, 127, 100),
                                ccParam ("Env", "Attack", 73, 0, 127, 0) },
                              { "Amp::Level", "Filter::Cutoff" });
        list.throttleEnabled = throttled;
        list.midiChannel = 2;
        return list;
    }

    // A mapper with its 32 slot parameters and a registry attached to them,
    // as the processor wires them.
    struct SlotsFixture
    {
        SlotsFixture()
        {
            for (int i = 0; i < Parameters::SlotMapper::numSlots; ++i)
            {
                owned.push_back (std::make_unique<Parameters::SlotParameter> (i, mapper));
                pointers.push_back (owned.back().get());
            }
            registry.attach (mapper, pointers);
        }

        Parameters::SlotParameter& operator[] (int i) { return *owned[(size_t) i]; }

        Parameters::SlotMapper mapper;
        std::vector<std::unique_ptr<Parameters::SlotParameter>> owned;
        std::vector<Parameters::SlotParameter*> pointers;
        Parameters::ParameterRegistry registry;
    };
}
