#include "Fetch/SimulatedSynth.h"

#include <juce_core/juce_core.h>

#include <chrono>

namespace Fetch
{
    namespace
    {
        double nowMs()
        {
            return juce::Time::getMillisecondCounterHiRes();
        }

        bool isSysEx (const SimulatedSynth::Message& m)
        {
            return m.size() >= 2 && m.front() == 0xf0 && m.back() == 0xf7;
        }
    }

    SimulatedSynth::SimulatedSynth()
    {
        deliveryThread = std::thread ([this] { run(); });
    }

    SimulatedSynth::~SimulatedSynth()
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }
        changed.notify_all();
        deliveryThread.join();
    }

    bool SimulatedSynth::send (const Message& message)
    {
        Responder respond;
        {
            std::lock_guard<std::mutex> guard (lock);
            sentMessages.push_back ({ nowMs(), message, ! faults.refuseSends });
            if (faults.refuseSends)
                return false;
            if (faults.noReply)
                return true;
            respond = responder;
        }

        const auto receivedMs = nowMs();
        if (respond)
            schedule (applyFaults (respond (message)), receivedMs);
        return true;
    }

    std::vector<SimulatedSynth::Answer> SimulatedSynth::applyFaults (std::vector<Answer> answers) const
    {
        Faults f;
        {
            std::lock_guard<std::mutex> guard (lock);
            f = faults;
        }
        if (answers.empty())
            return answers;

        std::vector<Answer> out;
        for (const auto& junk : f.junkBefore)
            out.push_back ({ junk, 0 });

        auto controlChanges = [&] {
            for (int i = 0; i < f.controlChangesBetween; ++i)
                out.push_back ({ { 0xb0, (uint8_t) (i & 0x7f), 0x40 }, 0 });
        };

        for (auto answer : answers)
        {
            if (isSysEx (answer.bytes))
            {
                auto& b = answer.bytes;
                if (f.cutBytes > 0)
                {
                    const auto keep = b.size() > f.cutBytes + 1 ? b.size() - 1 - f.cutBytes : (size_t) 1;
                    b.erase (b.begin() + (std::ptrdiff_t) keep, b.end() - 1);
                }
                if (f.badChecksum && b.size() >= 3)
                    b[b.size() - 2] = (uint8_t) ((b[b.size() - 2] + 1) & 0x7f);
            }
            out.push_back (std::move (answer));
            controlChanges();
        }

        out.front().afterMs += f.extraDelayMs;
        return out;
    }

    void SimulatedSynth::schedule (std::vector<Answer> answers, double startMs)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            auto due = startMs + latencyMs;
            for (auto& answer : answers)
            {
                due += answer.afterMs;
                pending.emplace (due, std::move (answer.bytes));
            }
        }
        changed.notify_all();
    }

    void SimulatedSynth::setResponder (Responder r)
    {
        std::lock_guard<std::mutex> guard (lock);
        responder = std::move (r);
    }

    void SimulatedSynth::setLatencyMs (double ms)
    {
        std::lock_guard<std::mutex> guard (lock);
        latencyMs = ms;
    }

    void SimulatedSynth::setFaults (Faults f)
    {
        std::lock_guard<std::mutex> guard (lock);
        faults = std::move (f);
    }

    void SimulatedSynth::emit (Message bytes, double afterMs)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            pending.emplace (nowMs() + afterMs, std::move (bytes));
        }
        changed.notify_all();
    }

    void SimulatedSynth::deliverNow (const Message& bytes)
    {
        routeIncoming (bytes.data(), bytes.size());
    }

    std::vector<SimulatedSynth::Sent> SimulatedSynth::sent() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return sentMessages;
    }

    size_t SimulatedSynth::sentCount() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return sentMessages.size();
    }

    size_t SimulatedSynth::deliveredCount() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return delivered;
    }

    bool SimulatedSynth::waitUntilQuiet (double timeoutMs) const
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::duration<double, std::milli> (timeoutMs),
                                 [this] { return pending.empty() && ! delivering; });
    }

    void SimulatedSynth::run()
    {
        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            if (stopping)
                return;
            if (pending.empty())
            {
                changed.wait (guard);
                continue;
            }

            const auto wait = pending.begin()->first - nowMs();
            if (wait > 0)
            {
                changed.wait_for (guard, std::chrono::duration<double, std::milli> (wait));
                continue;
            }

            auto message = std::move (pending.begin()->second);
            pending.erase (pending.begin());
            delivering = true;
            guard.unlock();
            routeIncoming (message.data(), message.size());
            guard.lock();
            delivering = false;
            ++delivered;
            changed.notify_all();
        }
    }

    SimulatedSynth::Responder SimulatedSynth::always (std::vector<Message> answers, double spacingMs)
    {
        return [answers = std::move (answers), spacingMs] (const Message&) {
            std::vector<Answer> out;
            for (const auto& a : answers)
                out.push_back ({ a, out.empty() ? 0.0 : spacingMs });
            return out;
        };
    }

    SimulatedSynth::Responder SimulatedSynth::byRequest (std::map<Message, std::vector<Message>> answers, double spacingMs)
    {
        return [answers = std::move (answers), spacingMs] (const Message& received) {
            std::vector<Answer> out;
            if (auto it = answers.find (received); it != answers.end())
                for (const auto& a : it->second)
                    out.push_back ({ a, out.empty() ? 0.0 : spacingMs });
            return out;
        };
    }
}
