// A profile-driven simulated synth wired to a SysEx link, ready for a
// fetcher: pacing shrunk to a few milliseconds, no latency.
#pragma once

#include "Fetch/BuiltinProfiles.h"
#include "Fetch/Fetcher.h"
#include "Support/ProfileSynth.h"
#include "Support/SimulatedSynth.h"

#include <gtest/gtest.h>

namespace Tavorin::Testing
{
    struct FetchRig
    {
        static constexpr int shrunkIdleMs = 10;
        static constexpr int shrunkTimeoutMs = 1000;

        static Fetch::DeviceProfile builtin (const char* id)
        {
            return *Fetch::BuiltinProfiles::find (id);
        }

        static Fetch::DeviceProfile shrunk (Fetch::DeviceProfile profile)
        {
            profile.gapMs = 0;
            profile.settleMs = 0;
            profile.idleMs = shrunkIdleMs;
            profile.timeoutMs = shrunkTimeoutMs;
            return profile;
        }

        static Fetch::DeviceProfile fromJson (const char* json)
        {
            Fetch::DeviceProfile profile;
            juce::String error;
            if (! Fetch::DeviceProfile::fromJSONText (json, profile, error))
                ADD_FAILURE() << error;
            return profile;
        }

        explicit FetchRig (Fetch::DeviceProfile p, ProfileSynth::Options options = {})
            : profile (std::move (p)), model (profile, std::move (options)), link (synth)
        {
            synth.setLatencyMs (0);
            synth.setResponder (model.responder());
            link.gapMs = profile.gapMs;
        }

        Fetch::FetchResult run (Fetch::FetchOptions options = {}, Fetch::Fetcher::Progress progress = {})
        {
            Fetch::Fetcher fetcher (std::move (progress), profile, link, std::move (options));
            return fetcher.run();
        }

        // What went out, without the time stamps.
        std::vector<std::vector<uint8_t>> sentBytes() const
        {
            std::vector<std::vector<uint8_t>> out;
            for (const auto& sent : synth.sent())
                out.push_back (sent.bytes);
            return out;
        }

        Fetch::DeviceProfile profile;
        ProfileSynth model;
        SimulatedSynth synth;
        Fetch::SysExLink link;
    };
}
