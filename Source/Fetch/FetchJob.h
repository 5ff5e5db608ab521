// One read of program names and patch data from a synthesizer on a thread of
// its own: opens the ports, logs every message, runs the fetcher and hands
// progress and the result to the message thread. Stopped through the link's
// cancel; nothing reaches an owner that is gone, and destroying a job never
// blocks its owner for longer than the stop wait.
#pragma once

#include "Fetch/DeviceProfile.h"
#include "Fetch/Fetcher.h"
#include "Fetch/SysExLink.h"
#include "Fetch/Transport.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Fetch
{
    class FetchJob
    {
    public:
        // Opens the pair of ports, or returns null with a sentence in error.
        using OpenTransport = std::function<std::unique_ptr<Transport> (const juce::String& inPortName,
                                                                       const juce::String& outPortName,
                                                                       juce::String& error)>;

        static constexpr auto threadName = "Tavorin patch fetch";
        // How long the destructor waits for a cancelled read to end. A read that
        // outlasts it (a port hung in a send) is handed, thread and all, to an
        // owner for the rest of the process that deletes it once it has ended.
        static constexpr int defaultStopWaitMs = 5000;

        // An empty opener opens the platform's MIDI ports.
        FetchJob (DeviceProfile profile, juce::String inPortName, juce::String outPortName, FetchOptions options,
                  OpenTransport openTransport = {});
        ~FetchJob();

        // Starts the read on its thread "Tavorin patch fetch" (once).
        void startThread();
        bool isThreadRunning() const;

        // Message thread: ends the read at its next wait; the result still arrives.
        void cancel();

        // Both run on the message thread; set them before startThread.
        std::function<void (int done, int total)> onProgress;
        std::function<void (FetchResult result)> onDone;

        // The destructor's wait; set before the job is destroyed.
        int stopWaitMs = defaultStopWaitMs;

        FetchJob (const FetchJob&) = delete;
        FetchJob& operator= (const FetchJob&) = delete;

    private:
        struct Read;   // what the thread uses; it may outlive the job
        class Worker;  // the thread

        std::shared_ptr<Read> read;
        std::unique_ptr<Worker> worker;
    };
}
