#include "FetchJob.h"

#include "Fetch/LoggingTransport.h"
#include "Fetch/MidiPortTransport.h"
#include "Fetch/TrafficLog.h"
#include "LibraryFiles/Log.h"

#include <juce_events/juce_events.h>

namespace Fetch
{
namespace
{
    juce::String headerLine (const DeviceProfile& profile, const juce::String& in, const juce::String& out,
                             const FetchOptions& options)
    {
        auto line = "model " + profile.id + ", ports in " + in.quoted() + " out " + out.quoted()
                    + ", channel " + juce::String (options.channel);
        if (options.deviceId >= 0)
            line << ", device id " << options.deviceId;
        return line;
    }

    juce::String doneLine (const FetchResult& result)
    {
        int read = 0, failed = 0;
        for (auto& slot : result.slots)
        {
            if (slot.status == SlotStatus::ok)
                ++read;
            else if (slot.status == SlotStatus::noReply || slot.status == SlotStatus::badReply)
                ++failed;
        }
        auto line = "done: " + juce::String (read) + " read, " + juce::String (failed) + " failed";
        if (result.stoppedEarly)
            line << ", cancelled";
        if (result.error.isNotEmpty())
            line << ", error: " << result.error;
        return line;
    }
}

FetchJob::FetchJob (DeviceProfile profileToRead, juce::String inPort, juce::String outPort, FetchOptions readOptions,
                    OpenTransport opener)
    : juce::Thread (threadName),
      profile (std::move (profileToRead)),
      inPortName (std::move (inPort)),
      outPortName (std::move (outPort)),
      options (std::move (readOptions)),
      openTransport (opener ? std::move (opener)
                            : OpenTransport ([] (const juce::String& in, const juce::String& out, juce::String& error)
                                             { return std::unique_ptr<Transport> (MidiPortTransport::open (in, out, error)); }))
{
}

FetchJob::~FetchJob()
{
    alive->store (false);
    cancelled = true;
    cancelActiveLink();

    // Never killed: the thread still reads this job's members, so the members
    // may only go once it has ended.
    if (! waitForThreadToExit (stopWaitMs))
    {
        Tavorin::Log::write (juce::String ("FetchJob: ") + threadName + " did not stop within "
                                  + juce::String (stopWaitMs / 1000) + " s; waiting for it");
        waitForThreadToExit (-1);
    }
}

void FetchJob::cancel()
{
    cancelled = true;
    cancelActiveLink();
}

void FetchJob::cancelActiveLink()
{
    std::lock_guard<std::mutex> hold (lock);
    if (activeLink != nullptr)
        activeLink->cancel();
}

void FetchJob::post (std::function<void()> call) const
{
    juce::MessageManager::callAsync ([flag = alive, call = std::move (call)]
                                     {
                                         if (flag->load())
                                             call();
                                     });
}

void FetchJob::run()
{
    FetchResult result;
    result.model = profile.id;

    auto log = std::make_unique<TrafficLog>();
    log->note (headerLine (profile, inPortName, outPortName, options));

    juce::String error;
    auto ports = openTransport (inPortName, outPortName, error);
    if (ports == nullptr)
    {
        result.error = error;
        log->note ("couldn't open the ports: " + error);
    }
    else
    {
        auto logging = std::make_unique<LoggingTransport> (*ports, *log);
        auto link = std::make_unique<SysExLink> (*logging);
        link->gapMs = juce::jmax (0, profile.gapMs);

        {
            std::lock_guard<std::mutex> hold (lock);
            activeLink = link.get();
        }
        // A cancel that came before the link was published is caught here.
        if (cancelled)
            link->cancel();

        auto fetcher = std::make_unique<Fetcher> (
            [this] (int done, int total)
            {
                post ([this, done, total]
                      {
                          if (onProgress)
                              onProgress (done, total);
                      });
            },
            profile, *link, options);
        result = fetcher->run();

        if (result.message.isNotEmpty())
            log->note (result.message);
        log->note (doneLine (result));

        {
            std::lock_guard<std::mutex> hold (lock);
            activeLink = nullptr;
        }
        fetcher.reset();
        link.reset();
        logging.reset();
    }

    result.traffic = log->text();
    post ([this, r = std::move (result)]() mutable
          {
              if (onDone)
                  onDone (std::move (r));
          });

    // The ports close after the result is on its way.
    ports.reset();
    log.reset();
}
}
