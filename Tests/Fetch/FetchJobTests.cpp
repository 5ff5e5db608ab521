#include "Fetch/FetchJob.h"
#include "Support/MessageLoop.h"
#include "Support/SimulatedSynth.h"

#include <gtest/gtest.h>

namespace
{
using namespace Fetch;
using Tavorin::Testing::runMessageLoopFor;
using Tavorin::Testing::runMessageLoopUntil;
using Tavorin::Testing::SimulatedSynth;
using Message = std::vector<uint8_t>;

// Four programs, each asked for alone; the reply carries a 4-letter name.
DeviceProfile testProfile (int programs = 4)
{
    const auto json = juce::String (R"({
        "id": "test-job", "name": "Job Synth", "manufacturer": "Test", "strategy": "direct", "codec": "plain",
        "banks": [ { "name": "Bank", "count": )") + juce::String (programs) + R"(, "msb": 0, "lsb": 0 } ],
        "request": "F0 7D 01 {prog} F7",
        "reply": { "prefix": "F0 7D 02", "minLength": 9, "dataOffset": 4, "dataTrim": 1, "programOffset": 3 },
        "patchName": { "offset": 0, "length": 4 },
        "pacing": { "gapMs": 0, "timeoutMs": 1000, "settleMs": 0, "idleMs": 50 } })";
    DeviceProfile profile;
    juce::String error;
    EXPECT_TRUE (DeviceProfile::fromJSONText (json, profile, error)) << error;
    return profile;
}

SimulatedSynth::Responder namedPrograms()
{
    return [] (const Message& request) -> std::vector<SimulatedSynth::Answer>
    {
        if (request.size() != 5 || request[1] != 0x7D || request[2] != 0x01)
            return {};
        const auto p = request[3];
        return { { { 0xF0, 0x7D, 0x02, p, 'P', 'r', 'g', (uint8_t) ('0' + p), 0xF7 }, 0 } };
    };
}

// Opens a simulated synth in place of the ports, noting the opening thread's name.
struct SynthPorts
{
    double latencyMs = 1;
    std::shared_ptr<juce::String> threadName = std::make_shared<juce::String>();

    FetchJob::OpenTransport opener() const
    {
        return [latency = latencyMs, name = threadName] (const juce::String&, const juce::String&, juce::String&)
        {
            if (auto* thread = juce::Thread::getCurrentThread())
                *name = thread->getThreadName();
            auto synth = std::make_unique<SimulatedSynth>();
            synth->setResponder (namedPrograms());
            synth->setLatencyMs (latency);
            return std::unique_ptr<Transport> (std::move (synth));
        };
    }
};

struct Delivery
{
    int doneCalls = 0;
    FetchResult result;
    std::vector<std::pair<int, int>> progress;
    bool progressAfterDone = false;

    void attach (FetchJob& job)
    {
        job.onProgress = [this] (int done, int total)
        {
            progressAfterDone = progressAfterDone || doneCalls > 0;
            progress.push_back ({ done, total });
        };
        job.onDone = [this] (FetchResult r)
        {
            ++doneCalls;
            result = std::move (r);
        };
    }

    bool waitForDone() { return runMessageLoopUntil ([this] { return doneCalls > 0; }); }
};
}

TEST (FetchJobThreads, ReadsOnItsOwnThreadAndPostsProgressThenTheResult)
{
    SynthPorts ports;
    FetchOptions options;
    options.channel = 3;
    options.deviceId = 5;
    FetchJob job (testProfile(), "In Port", "Out Port", options, ports.opener());
    Delivery delivery;
    delivery.attach (job);
    job.startThread();

    ASSERT_TRUE (delivery.waitForDone());
    EXPECT_EQ (*ports.threadName, "Tavorin patch fetch");

    const auto& result = delivery.result;
    EXPECT_EQ (result.model, "test-job");
    ASSERT_EQ (result.slots.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (result.slots[(size_t) i].status, SlotStatus::ok);
        EXPECT_EQ (result.slots[(size_t) i].name, "Prg" + juce::String (i));
    }
    EXPECT_FALSE (result.stoppedEarly);

    const auto lines = juce::StringArray::fromLines (result.traffic);
    ASSERT_GE (lines.size(), 3);
    EXPECT_TRUE (lines[0].endsWith ("model test-job, ports in \"In Port\" out \"Out Port\", channel 3, device id 5")) << lines[0];
    EXPECT_TRUE (result.traffic.contains ("F0 7D 01 02 F7"));
    EXPECT_TRUE (result.traffic.contains ("F0 7D 02 02 50 72 67 32 F7"));
    EXPECT_TRUE (result.traffic.contains ("#  done: 4 read, 0 failed\n") || result.traffic.endsWith ("#  done: 4 read, 0 failed"));

    EXPECT_FALSE (delivery.progress.empty());
    EXPECT_FALSE (delivery.progressAfterDone);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! job.isThreadRunning(); }));
    runMessageLoopFor (50);
    EXPECT_EQ (delivery.doneCalls, 1);
}

TEST (FetchJobThreads, StoppedMidReadFromTheMessageThread)
{
    SynthPorts ports;
    ports.latencyMs = 30;
    FetchJob job (testProfile (64), "in", "out", {}, ports.opener());
    Delivery delivery;
    delivery.attach (job);
    job.onProgress = [&] (int done, int total)
    {
        delivery.progress.push_back ({ done, total });
        if (done >= 2)
            job.cancel();
    };
    job.startThread();

    ASSERT_TRUE (delivery.waitForDone());
    EXPECT_TRUE (delivery.result.stoppedEarly);
    EXPECT_TRUE (delivery.result.traffic.contains (", cancelled"));
    int ok = 0;
    for (auto& slot : delivery.result.slots)
        ok += slot.status == SlotStatus::ok ? 1 : 0;
    EXPECT_LT (ok, 64);

    // Nothing of the job keeps running.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! job.isThreadRunning(); }));
}

TEST (FetchJobThreads, CancelBeforeTheLinkExistsEndsTheReadAtItsFirstWait)
{
    SynthPorts ports;
    FetchJob job (testProfile(), "in", "out", {}, ports.opener());
    Delivery delivery;
    delivery.attach (job);
    job.cancel();
    job.startThread();

    ASSERT_TRUE (delivery.waitForDone());
    EXPECT_TRUE (delivery.result.stoppedEarly);
    for (auto& slot : delivery.result.slots)
        EXPECT_NE (slot.status, SlotStatus::ok);
    EXPECT_TRUE (delivery.result.traffic.contains ("#  done: 0 read, 0 failed, cancelled")) << delivery.result.traffic;
}

TEST (FetchJobThreads, DestroyedDuringAReadDeliversNothing)
{
    SynthPorts ports;
    ports.latencyMs = 30;
    auto job = std::make_unique<FetchJob> (testProfile (64), "in", "out", FetchOptions {}, ports.opener());
    Delivery delivery;
    delivery.attach (*job);
    job->startThread();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! delivery.progress.empty(); }));
    const auto progressBefore = delivery.progress.size();
    job.reset();   // cancels, waits for the thread
    runMessageLoopFor (200);
    EXPECT_EQ (delivery.doneCalls, 0);
    EXPECT_EQ (delivery.progress.size(), progressBefore);
}

TEST (FetchJob, DestroyingAJobThatNeverStartedPostsNothing)
{
    int calls = 0;
    {
        FetchJob job (testProfile(), "in", "out", {}, SynthPorts().opener());
        job.onDone = [&] (FetchResult) { ++calls; };
        job.onProgress = [&] (int, int) { ++calls; };
    }
    runMessageLoopFor (50);
    EXPECT_EQ (calls, 0);
}

TEST (FetchJob, MissingPortsGiveTheOpenErrorAndNoProgress)
{
    // The platform's own opener: there are no MIDI ports of these names here.
    FetchJob job (testProfile(), "No Such Input", "No Such Output", {});
    Delivery delivery;
    delivery.attach (job);
    job.startThread();

    ASSERT_TRUE (delivery.waitForDone());
    const auto& result = delivery.result;
    EXPECT_TRUE (result.error.isNotEmpty());
    EXPECT_TRUE (result.slots.empty());
    EXPECT_EQ (result.model, "test-job");
    const auto lines = juce::StringArray::fromLines (result.traffic);
    ASSERT_EQ (lines.size(), 2) << result.traffic;
    EXPECT_TRUE (lines[0].endsWith ("model test-job, ports in \"No Such Input\" out \"No Such Output\", channel 1"));
    EXPECT_TRUE (lines[1].endsWith ("#  couldn't open the ports: " + result.error));
    EXPECT_FALSE (result.traffic.contains ("done: "));
    EXPECT_TRUE (delivery.progress.empty());
}

TEST (FetchJob, RetryReadsOnlyTheListedSlots)
{
    SynthPorts ports;
    FetchOptions options;
    options.onlySlots = { 1, 3 };
    FetchJob job (testProfile(), "in", "out", options, ports.opener());
    Delivery delivery;
    delivery.attach (job);
    job.startThread();

    ASSERT_TRUE (delivery.waitForDone());
    int ok = 0;
    for (auto& slot : delivery.result.slots)
        if (slot.status == SlotStatus::ok)
        {
            ++ok;
            EXPECT_TRUE (slot.index == 1 || slot.index == 3) << slot.index;
        }
    EXPECT_EQ (ok, 2);
    EXPECT_TRUE (delivery.result.traffic.contains ("#  done: 2 read, 0 failed"));
    EXPECT_TRUE (delivery.result.traffic.contains ("model test-job, ports in \"in\" out \"out\", channel 1\n"));
}

namespace
{
// A port whose send blocks, ignoring the cancel, until the test lets it go.
struct StuckPorts : Transport
{
    std::shared_ptr<std::atomic<bool>> destroyed, release;
    StuckPorts (std::shared_ptr<std::atomic<bool>> destroyedFlag, std::shared_ptr<std::atomic<bool>> releaseFlag)
        : destroyed (std::move (destroyedFlag)), release (std::move (releaseFlag)) {}
    ~StuckPorts() override { destroyed->store (true); }

    bool send (const std::vector<uint8_t>&) override
    {
        while (! release->load())
            juce::Thread::sleep (1);
        return false;
    }
};
}

TEST (FetchJobThreads, DestroyingAJobWhoseReadHangsReturnsAfterTheStopWait)
{
    auto destroyed = std::make_shared<std::atomic<bool>> (false);
    auto release = std::make_shared<std::atomic<bool>> (false);
    auto sending = std::make_shared<std::atomic<bool>> (false);
    int doneCalls = 0;
    auto job = std::make_unique<FetchJob> (testProfile(), "in", "out", FetchOptions {},
                                           [destroyed, release, sending] (const juce::String&, const juce::String&, juce::String&)
                                           {
                                               sending->store (true);
                                               return std::unique_ptr<Transport> (std::make_unique<StuckPorts> (destroyed, release));
                                           });
    job->onDone = [&] (FetchResult) { ++doneCalls; };
    job->stopWaitMs = 50;
    job->startThread();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sending->load(); }));

    // The owner gets its thread back while the read still hangs in its send.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    job.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
    EXPECT_FALSE (destroyed->load());

    // Once the port lets go the read ends, closes its ports and reports to nobody.
    release->store (true);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return destroyed->load(); }));
    runMessageLoopFor (50);
    EXPECT_EQ (doneCalls, 0);
}
