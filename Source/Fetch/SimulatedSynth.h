// A simulated synthesizer: a transport that records what is sent to it with
// time stamps and answers from its own thread after a latency, for the tests
// and the standalone app's simulated port. What it answers comes from a
// pluggable responder; faults can be switched on.
#pragma once

#include "Fetch/Transport.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace Fetch
{
    class SimulatedSynth : public Fetch::Transport
    {
    public:
        using Message = std::vector<uint8_t>;

        // One message the synth sends back; afterMs is the time after the
        // previous answer (for the first one: after the latency).
        struct Answer
        {
            Message bytes;
            double afterMs = 0;
        };

        // Takes each accepted message and returns what the synth answers.
        // Called on the sending thread, so it may keep state of its own.
        using Responder = std::function<std::vector<Answer> (const Message& received)>;

        struct Faults
        {
            bool refuseSends = false;              // send returns false; nothing is answered
            bool noReply = false;                  // accepted but never answered
            size_t cutBytes = 0;                   // SysEx answers lose this many bytes before F7
            bool badChecksum = false;              // the byte before F7 of each SysEx answer changes
            std::vector<Message> junkBefore;       // SysEx sent ahead of each group of answers
            int controlChangesBetween = 0;         // CC messages between and after the answers
            double extraDelayMs = 0;               // added before the first answer (a late reply)
        };

        struct Sent
        {
            double timeMs = 0;                     // juce::Time::getMillisecondCounterHiRes at send
            Message bytes;
            bool accepted = true;
        };

        SimulatedSynth();
        ~SimulatedSynth() override;

        bool send (const Message& message) override;

        void setResponder (Responder responder);
        void setLatencyMs (double latencyMs);
        void setFaults (Faults faults);

        // Schedules a message from the synth that nobody asked for.
        void emit (Message bytes, double afterMs = 0);
        // Delivers a message at once on the calling thread.
        void deliverNow (const Message& bytes);

        std::vector<Sent> sent() const;
        size_t sentCount() const;
        size_t deliveredCount() const;

        // Waits until every scheduled message was delivered.
        bool waitUntilQuiet (double timeoutMs) const;

        // Responders for common cases.
        static Responder always (std::vector<Message> answers, double spacingMs = 0);
        static Responder byRequest (std::map<Message, std::vector<Message>> answers, double spacingMs = 0);

    private:
        void schedule (std::vector<Answer> answers, double startMs);
        std::vector<Answer> applyFaults (std::vector<Answer> answers) const;
        void run();

        mutable std::mutex lock;
        mutable std::condition_variable changed;
        Responder responder;
        double latencyMs = 1;
        Faults faults;
        std::vector<Sent> sentMessages;
        std::multimap<double, Message> pending;   // due time -> message, in order
        size_t delivered = 0;
        bool delivering = false;
        bool stopping = false;
        std::thread deliveryThread;
    };
}
