// One generation of the parameter tree: the selected synth's parameter list,
// what sits in each of the 32 host slots and the hidden shadow parameters of
// the rest. A reload builds a new generation aside and publishes it whole, so
// every reader (the audio thread included) sees either the old or the new one.
#pragma once

#include "HotLines.h"
#include "LibraryFiles/SynthConfig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Parameters
{
    class ShadowParameter;

    struct ParameterTree
    {
        static constexpr int numSlots = 32;

        // Where an incoming controller goes: the host-side object of the first
        // listed parameter that it matches, and that parameter's range.
        struct InputTarget
        {
            juce::RangedAudioParameter* parameter = nullptr;   // null: the event is ignored
            int minValue = 0;
            int maxValue = 0;
            int slot = -1;                  // the slot index, or -1 for a shadow
            ShadowParameter* shadow = nullptr;
            int definition = -1;            // index in config->params of the first with the id
            float rangeStart = 0.0f;        // the parameter's linear range, looked up once
            float rangeLength = 1.0f;
            bool slotHoldsOneValue = false; // the slot's parameter has no width: it always holds its minimum
            // The parameter's value cell, read without a look at the parameter itself.
            std::atomic<float>* slotValue = nullptr;
            std::atomic<int>* shadowValue = nullptr;
        };

        // A slot's value from its normalised form, looked up once when the tree
        // is built: what its range gives (an empty slot's is 0..1), without a
        // look at the slot's definition or range object.
        struct SlotRoute
        {
            bool filled = false;
            bool holdsOneValue = false;   // no width: always its minimum
            float start = 0.0f;
            float length = 1.0f;

            float realFor (float normalised) const noexcept
            {
                // As the range converts it: clamped the way the framework clamps.
                const auto proportion = juce::jlimit (0.0f, 1.0f, normalised);
                return holdsOneValue ? start : start + length * proportion;
            }
        };

        ParameterTree();
        ~ParameterTree();

        std::uint64_t generation = 0;                       // set when published, one more each time
        std::shared_ptr<const SynthConfig> config;          // null before the first reload
        std::array<std::optional<ParamDef>, numSlots> slots;
        std::array<int, numSlots> slotDefinitions;          // index in config->params of each slot's copy; -1 empty
        std::array<juce::NormalisableRange<float>, numSlots> ranges;
        std::array<SlotRoute, numSlots> slotRoutes;
        std::unordered_map<juce::String, int> slotIndexById; // lowest slot of an id
        // Shared: a window's control may keep one alive past the next reload.
        std::vector<std::shared_ptr<ShadowParameter>> shadows;
        std::map<juce::String, std::shared_ptr<ShadowParameter>> shadowById; // the later of equal ids

        // By controller number, one cache line each; a number without a
        // target has no parameter.
        alignas (64) std::array<InputTarget, 128> ccTargets;
        std::vector<std::pair<int, InputTarget>> nrpnTargets; // sorted by nrpnKey

        // What a block of controllers reads in the tree: the targets, the
        // shadows' values, the slots' routes and the list's size.
        Tavorin::HotLines inputLines;
        int inputTargets = 0;   // how many CCs and NRPNs have a target

        static int nrpnKey (int msb, int lsb) noexcept { return msb * 128 + lsb; }

        static_assert (sizeof (InputTarget) == 64, "a controller's target fills one cache line");

        // The target of an incoming CC or NRPN; null when nothing is listed for it.
        const InputTarget* ccTarget (int number) const noexcept;
        const InputTarget* nrpnTarget (int msb, int lsb) const noexcept;

        // The index of the first listed parameter with the id, or -1. Builds no
        // text ("section::name" is compared in parts), so any thread may ask.
        static int firstWithId (const SynthConfig& config, const juce::String& paramId) noexcept;

        // The slot range of a parameter: minValue to maxValue in steps of 1. A
        // range without width gets one step, so conversions stay defined.
        static juce::NormalisableRange<float> slotRangeFor (const ParamDef& def);
        static juce::NormalisableRange<float> emptySlotRange() { return { 0.0f, 1.0f }; }
    };
}
