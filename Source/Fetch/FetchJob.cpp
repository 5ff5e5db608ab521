#include "FetchJob.h"

#include "Fetch/LoggingTransport.h"
#include "Fetch/MidiPorts.h"
#include "Fetch/TrafficLog.h"
#include "LibraryFiles/Log.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <vector>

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

// The job's state that the thread uses: owned jointly by the job and its thread,
// so a thread that outlives its job still finds everything it reads.
struct FetchJob::Read
{
    Read (FetchJob& job, DeviceProfile profileToRead, juce::String inPort, juce::String outPort, FetchOptions readOptions,
          OpenTransport opener)
        : owner (&job),
          profile (std::move (profileToRead)),
          inPortName (std::move (inPort)),
          outPortName (std::move (outPort)),
          options (std::move (readOptions)),
          openTransport (opener ? std::move (opener)
                                : OpenTransport ([] (const juce::String& in, const juce::String& out, juce::String& error)
                                                 { return MidiPorts::open (in, out, error); }))
    {
    }

    FetchJob* const owner; // touched only by posted calls, on the message thread, while alive
    const DeviceProfile profile;
    const juce::String inPortName;
    const juce::String outPortName;
    const FetchOptions options;
    const OpenTransport openTransport;
    std::mutex lock;                 // guards activeLink
    SysExLink* activeLink = nullptr;
    std::atomic<bool> cancelled { false };
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    void cancelActiveLink()
    {
        std::lock_guard<std::mutex> hold (lock);
        if (activeLink != nullptr)
            activeLink->cancel();
    }

    // Runs the call on the message thread while the job is alive.
    void post (std::function<void (FetchJob&)> call) const
    {
        juce::MessageManager::callAsync ([flag = alive, job = owner, call = std::move (call)]
                                         {
                                             if (flag->load())
                                                 call (*job);
                                         });
    }

    void run();
};

class FetchJob::Worker : public juce::Thread
{
public:
    explicit Worker (std::shared_ptr<Read> readToRun) : juce::Thread (FetchJob::threadName), work (std::move (readToRun)) {}
    ~Worker() override { stopThread (-1); }

    void run() override { work->run(); }

private:
    const std::shared_ptr<Read> work;
};

namespace
{
    // Threads of jobs destroyed while their read hung: each is deleted once it
    // has ended (looked at whenever another is handed over), and the last ones
    // are waited for when the process or the plug-in's library goes, so none
    // outlives the code it runs.
    class AbandonedReads
    {
    public:
        ~AbandonedReads()
        {
            const std::lock_guard<std::mutex> hold (mutex);
            threads.clear(); // each thread's destructor waits for it
        }

        void adopt (std::unique_ptr<juce::Thread> thread)
        {
            const std::lock_guard<std::mutex> hold (mutex);
            threads.erase (std::remove_if (threads.begin(), threads.end(),
                                           [] (const std::unique_ptr<juce::Thread>& t) { return ! t->isThreadRunning(); }),
                           threads.end());
            threads.push_back (std::move (thread));
        }

    private:
        std::mutex mutex;
        std::vector<std::unique_ptr<juce::Thread>> threads;
    };

    AbandonedReads& abandonedReads()
    {
        static AbandonedReads reads;
        return reads;
    }
}

FetchJob::FetchJob (DeviceProfile profileToRead, juce::String inPort, juce::String outPort, FetchOptions readOptions,
                    OpenTransport opener)
    : read (std::make_shared<Read> (*this, std::move (profileToRead), std::move (inPort), std::move (outPort),
                                    std::move (readOptions), std::move (opener))),
      worker (std::make_unique<Worker> (read))
{
}

FetchJob::~FetchJob()
{
    read->alive->store (false);
    read->cancelled = true;
    read->cancelActiveLink();

    // Never killed: the thread ends by itself once its waits see the cancel.
    if (worker->waitForThreadToExit (stopWaitMs))
        return;

    Tavorin::Log::write (juce::String ("FetchJob: ") + threadName + " did not stop within "
                         + juce::String (stopWaitMs) + " ms; it is deleted once it has ended");
    abandonedReads().adopt (std::move (worker));
}

void FetchJob::startThread()
{
    worker->startThread();
}

bool FetchJob::isThreadRunning() const
{
    return worker->isThreadRunning();
}

void FetchJob::cancel()
{
    read->cancelled = true;
    read->cancelActiveLink();
}

void FetchJob::Read::run()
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
                post ([done, total] (FetchJob& job)
                      {
                          if (job.onProgress)
                              job.onProgress (done, total);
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
    post ([r = std::move (result)] (FetchJob& job) mutable
          {
              if (job.onDone)
                  job.onDone (std::move (r));
          });

    // The ports close after the result is on its way.
    ports.reset();
    log.reset();
}
}
