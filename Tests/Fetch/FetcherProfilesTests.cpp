// Every built-in profile read against a synth that answers as the profile says.
#include "Fetch/BuiltinProfiles.h"
#include "Fetch/Fetcher.h"
#include "Support/ProfileSynth.h"
#include "Support/SimulatedSynth.h"

#include <gtest/gtest.h>

using Fetch::DeviceProfile;
using Fetch::Fetcher;
namespace SlotStatus = Fetch::SlotStatus;
using Tavorin::Testing::ProfileSynth;
using Tavorin::Testing::SimulatedSynth;

namespace
{
    // Pacing shrunk so that the whole table reads in seconds; the idle wait
    // still has to outlast the gap between two packets of one reply on a
    // loaded machine.
    constexpr int shrunkIdleMs = 10;
    constexpr int shrunkTimeoutMs = 1000;
    constexpr int listenFirstWaitMs = 5000;

    std::vector<const DeviceProfile*> everyProfile()
    {
        std::vector<const DeviceProfile*> profiles;
        for (const auto& profile : Fetch::BuiltinProfiles::all())
            profiles.push_back (&profile);
        return profiles;
    }

    std::string testNameOf (const ::testing::TestParamInfo<const DeviceProfile*>& info)
    {
        auto name = info.param->id.toStdString();
        for (auto& c : name)
            if (! std::isalnum ((unsigned char) c))
                c = '_';
        return name;
    }
}

class BuiltinProfileReads : public ::testing::TestWithParam<const DeviceProfile*> {};

TEST_P (BuiltinProfileReads, ReadsEverySlotWithTheNamesTheSynthHolds)
{
    auto profile = *GetParam();

    profile.gapMs = 0;
    profile.settleMs = 0;
    profile.idleMs = shrunkIdleMs;
    profile.timeoutMs = shrunkTimeoutMs;

    ProfileSynth model (profile);
    SimulatedSynth synth;
    synth.setLatencyMs (0);
    synth.setResponder (model.responder());
    Fetch::SysExLink link (synth);

    Fetch::FetchOptions options;
    options.listenTimeoutMs = listenFirstWaitMs;
    if (profile.strategy == DeviceProfile::Strategy::listen)
        for (auto& message : model.dump())
            synth.emit (std::move (message));

    Fetcher fetcher ({}, profile, link, options);
    const auto result = fetcher.run();

    if (profile.strategy == DeviceProfile::Strategy::backup)
    {
        EXPECT_EQ (result.error, profile.name + " can't be read over MIDI. Read a backup instead.");
        EXPECT_TRUE (result.slots.empty());
        return;
    }

    EXPECT_EQ (result.error, "");
    EXPECT_FALSE (result.stoppedEarly);
    ASSERT_EQ ((int) result.slots.size(), model.slotCount());
    int wrong = 0;
    for (int i = 0; i < model.slotCount(); ++i)
    {
        const auto& slot = result.slots[(size_t) i];
        if (slot.index != i || slot.status != SlotStatus::ok || slot.name != model.nameOf (i))
        {
            if (++wrong <= 3)
                ADD_FAILURE() << "slot " << i << " index " << slot.index << " status " << slot.status << " name '"
                              << slot.name << "' expected '" << model.nameOf (i) << "'";
        }
        if (profile.namesOnly || profile.strategy == DeviceProfile::Strategy::bankNames
            || profile.strategy == DeviceProfile::Strategy::elektronList
            || (profile.recordCount >= 1 && profile.recordFormat != "dx7-voice"))
        {
            EXPECT_TRUE (slot.messages.empty());
        }
        else if (slot.status == SlotStatus::ok)
        {
            EXPECT_FALSE (slot.messages.empty());
        }
    }
    EXPECT_EQ (wrong, 0);
}

INSTANTIATE_TEST_SUITE_P (Builtin, BuiltinProfileReads, ::testing::ValuesIn (everyProfile()), testNameOf);
