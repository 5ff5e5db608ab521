// Reads cancelled from another thread while the fetcher waits.
#include "Support/FetchRig.h"

#include <gtest/gtest.h>

#include <thread>

using Fetch::FetchOptions;
using Tavorin::Testing::FetchRig;
namespace SlotStatus = Fetch::SlotStatus;
using Bytes = std::vector<uint8_t>;

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // Cancels the link once the synth has seen `sends` messages.
    std::thread cancelAfterSends (FetchRig& rig, size_t sends)
    {
        return std::thread ([&rig, sends] {
            while (rig.synth.sentCount() < sends)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            rig.link.cancel();
        });
    }
}

TEST (FetcherThreads, CancellingDuringTheSettleWaitStillRestoresTheSound)
{
    auto profile = FetchRig::shrunk (FetchRig::builtin ("audiothingies-micromonsta-2"));
    profile.settleMs = 400;
    FetchRig rig (profile);
    FetchOptions options;
    options.restoreSound = true;
    options.restoreMsb = 0;
    options.restoreLsb = 2;
    options.restoreProgram = 42;

    // Slot 0 takes four sends; the program change of slot 1 is the seventh.
    auto canceller = cancelAfterSends (rig, 7);
    const auto started = nowMs();
    const auto result = rig.run (options);
    const auto tookMs = nowMs() - started;
    canceller.join();

    EXPECT_TRUE (result.stoppedEarly);
    EXPECT_EQ (result.error, "");
    ASSERT_EQ (result.slots.size(), 1u);
    EXPECT_EQ (result.slots[0].status, SlotStatus::ok);
    const auto sent = rig.sentBytes();
    ASSERT_EQ (sent.size(), 10u);   // no edit request for slot 1
    EXPECT_EQ (std::vector<Bytes> (sent.end() - 3, sent.end()),
               (std::vector<Bytes> { { 0xb0, 0x00, 0x00 }, { 0xb0, 0x20, 0x02 }, { 0xc0, 42 } }));
    // The second settle wait ended early (two full ones would take 800 ms).
    EXPECT_LT (tookMs, 2 * profile.settleMs + 300);
}

TEST (FetcherThreads, CancellingDuringRequestsKeepsOnlyFinishedSlots)
{
    auto profile = FetchRig::shrunk (FetchRig::builtin ("dsi-mopho"));
    profile.timeoutMs = 5000;
    FetchRig rig (profile);
    rig.synth.setLatencyMs (2);
    auto canceller = cancelAfterSends (rig, 20);
    const auto result = rig.run();
    canceller.join();

    EXPECT_TRUE (result.stoppedEarly);
    EXPECT_GE (result.slots.size(), 19u);
    EXPECT_LT (result.slots.size(), 384u);
    for (const auto& slot : result.slots)
    {
        EXPECT_EQ (slot.status, SlotStatus::ok);
        EXPECT_EQ (slot.name, rig.model.nameOf (slot.index));
    }
}

TEST (FetcherThreads, CancellingAListenUsesNothingThatArrived)
{
    FetchRig rig (FetchRig::shrunk (FetchRig::builtin ("yamaha-dx7")));
    for (auto& message : rig.model.dump())
        rig.synth.emit (message);
    rig.profile.idleMs = 5000;   // the gather would wait on after the dump
    FetchOptions options;
    options.listenTimeoutMs = 5000;

    std::thread canceller ([&rig] {
        rig.synth.waitUntilQuiet (5000);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        rig.link.cancel();
    });
    const auto started = nowMs();
    const auto result = rig.run (options);
    canceller.join();

    EXPECT_TRUE (result.stoppedEarly);
    EXPECT_EQ (result.error, "");
    EXPECT_TRUE (result.slots.empty());
    EXPECT_LT (nowMs() - started, 4000.0);
}
