// One read of program names and patch data from a synthesizer on a thread of
// its own: opens the ports, logs every message, runs the fetcher and hands
// progress and the result to the message thread. Stopped through the link's
// cancel; nothing reaches an owner that is gone.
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
    class FetchJob : public juce::Thread
    {
    public:
        // Opens the pair of ports, or returns null with a sentence in error.
        using OpenTransport = std::function<std::unique_ptr<Transport> (const juce::String& inPortName,
                                                                       const juce::String& outPortName,
                                                                       juce::String& error)>;

        static constexpr auto threadName = "Tavorin patch fetch";
        // How long the destructor waits before it says so in the log; it then
        // keeps waiting, since the thread uses the job until it ends.
        static constexpr int stopWaitMs = 5000;

        // An empty opener opens the platform's MIDI ports.
        FetchJob (DeviceProfile profile, juce::String inPortName, juce::String outPortName, FetchOptions options,
                  OpenTransport openTransport = {});
        ~FetchJob() override;

        // Message thread: ends the read at its next wait; the result still arrives.
        void cancel();

        // Both run on the message thread; set them before startThread.
        std::function<void (int done, int total)> onProgress;
        std::function<void (FetchResult result)> onDone;

    private:
        void run() override;
        void cancelActiveLink();
        void post (std::function<void()> call) const;

        const DeviceProfile profile;
        const juce::String inPortName;
        const juce::String outPortName;
        const FetchOptions options;
        const OpenTransport openTransport;
        std::mutex lock;                 // guards activeLink
        SysExLink* activeLink = nullptr;
        std::atomic<bool> cancelled { false };
        const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    };
}
