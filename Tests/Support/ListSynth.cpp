#include "Support/ListSynth.h"

#include "LibraryFiles/Clock.h"
#include "Support/RolandMemory.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace Tavorin::Testing
{
    struct ListSynth::State
    {
        mutable std::mutex lock;
        std::map<int64_t, uint8_t> memory;
        std::map<Bytes, Bytes> parameters;
        std::vector<std::pair<Bytes, Bytes>> writes;
        int rq1Answered = 0;
    };

    namespace
    {
        using Bytes = ListSynth::Bytes;

        const Bytes identityRequest { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };

        bool checksumFits (const Bytes& m, size_t bodyAt)
        {
            int sum = 0;
            for (size_t i = bodyAt; i + 2 < m.size(); ++i)
                sum += m[i];
            return (uint8_t) ((128 - sum % 128) % 128) == m[m.size() - 2];
        }

        // The Roland header F0 41 dev model, then the command byte.
        bool isRolandCommand (const Parameters::SysExDevice& device, const Bytes& m, uint8_t command)
        {
            const auto& model = device.modelId;
            return m.size() > 4 + model.size() && m[0] == 0xf0 && m[1] == 0x41 && m.back() == 0xf7
                   && std::equal (model.begin(), model.end(), m.begin() + 3) && m[3 + model.size()] == command;
        }

        bool waitFor (const std::function<bool()>& condition, double timeoutMs)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli> (timeoutMs);
            while (! condition())
            {
                if (std::chrono::steady_clock::now() > until)
                    return false;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            return true;
        }
    }

    ListSynth::ListSynth (Parameters::SysExDevice d) : ListSynth (std::move (d), Options()) {}

    ListSynth::ListSynth (Parameters::SysExDevice d, Options o)
        : device (std::move (d)), options (std::move (o)), state (std::make_shared<State>())
    {
        synth.setLatencyMs (options.latencyMs);
        // The responder runs on the thread that sends to the synth.
        synth.setResponder ([self = this] (const Bytes& received) { return self->answer (received); });
    }

    std::vector<SimulatedSynth::Answer> ListSynth::answer (const Bytes& received)
    {
        if (options.ignoreWrites && ! isRolandCommand (device, received, 0x11) && received != identityRequest)
            return {};
        if (received == identityRequest)
        {
            if (options.identityReply.empty())
                return {};
            return { { options.identityReply, 0 } };
        }
        if (isRolandCommand (device, received, 0x11))
            return answerRq1 (received);
        if (isRolandCommand (device, received, 0x12))
            takeDt1 (received);
        else if (device.messageTemplate.isNotEmpty())
            takeTemplate (received);
        else if (device.ipr)
            takeSingleParameter (received);
        return {};
    }

    std::vector<SimulatedSynth::Answer> ListSynth::answerRq1 (const Bytes& m)
    {
        const auto length = (size_t) options.rolandAddressBytes;
        const auto bodyAt = 4 + device.modelId.size();
        if (m.size() != bodyAt + 2 * length + 2 || ! checksumFits (m, bodyAt))
            return {};

        const Bytes address (m.begin() + (std::ptrdiff_t) bodyAt, m.begin() + (std::ptrdiff_t) (bodyAt + length));
        const Bytes size (m.begin() + (std::ptrdiff_t) (bodyAt + length), m.begin() + (std::ptrdiff_t) (bodyAt + 2 * length));
        const auto start = RolandMemory::number (address);
        const auto count = RolandMemory::number (size);

        Bytes data;
        {
            const std::lock_guard<std::mutex> hold (state->lock);
            if (options.rq1Answers >= 0 && state->rq1Answered >= options.rq1Answers)
                return {};
            ++state->rq1Answered;
            for (int64_t a = start; a < start + count; ++a)
            {
                const auto it = state->memory.find (a);
                data.push_back (it != state->memory.end() ? it->second : 0);
            }
        }
        return { { RolandMemory::dt1 (device.modelId, options.deviceId, address, data), 0 } };
    }

    bool ListSynth::takeDt1 (const Bytes& m)
    {
        const auto length = (size_t) options.rolandAddressBytes;
        const auto bodyAt = 4 + device.modelId.size();
        if (m.size() < bodyAt + length + 3 || ! checksumFits (m, bodyAt))
            return false;

        const Bytes address (m.begin() + (std::ptrdiff_t) bodyAt, m.begin() + (std::ptrdiff_t) (bodyAt + length));
        const Bytes data (m.begin() + (std::ptrdiff_t) (bodyAt + length), m.end() - 2);
        const std::lock_guard<std::mutex> hold (state->lock);
        const auto start = RolandMemory::number (address);
        for (size_t i = 0; i < data.size(); ++i)
            state->memory[start + (int64_t) i] = data[i];
        state->writes.push_back ({ address, data });
        return true;
    }

    bool ListSynth::takeTemplate (const Bytes& m)
    {
        juce::StringArray tokens;
        tokens.addTokens (device.messageTemplate, " ", "");
        tokens.removeEmptyStrings();

        const auto fixed = (size_t) tokens.size() - (size_t) (tokens.contains ("{addr}") ? 1 : 0)
                           - (size_t) (tokens.contains ("{data}") ? 1 : 0);
        const auto addressBytes = (size_t) options.templateAddressBytes;
        if (m.size() <= fixed + addressBytes)
            return false;
        const auto dataBytes = m.size() - fixed - addressBytes;

        Bytes address, data;
        size_t at = 0;
        for (const auto& t : tokens)
        {
            if (t == "{addr}")
            {
                address.assign (m.begin() + (std::ptrdiff_t) at, m.begin() + (std::ptrdiff_t) (at + addressBytes));
                at += addressBytes;
            }
            else if (t == "{data}")
            {
                data.assign (m.begin() + (std::ptrdiff_t) at, m.begin() + (std::ptrdiff_t) (at + dataBytes));
                at += dataBytes;
            }
            else
            {
                const auto b = m[at++];
                if (t == "dev")
                    continue;
                if (t.length() == 2 && t.endsWithIgnoreCase ("n"))
                {
                    if ((b >> 4) != t.substring (0, 1).getHexValue32())
                        return false;
                }
                else if (b != (uint8_t) t.getHexValue32())
                    return false;
            }
        }

        const std::lock_guard<std::mutex> hold (state->lock);
        state->parameters[address] = data;
        state->writes.push_back ({ address, data });
        return true;
    }

    bool ListSynth::takeSingleParameter (const Bytes& m)
    {
        const auto& header = device.modelId;
        if (device.manufacturerId.size() != 1 || m.size() != header.size() + 5 || m[1] != device.manufacturerId[0])
            return false;
        const Bytes address { m[2 + header.size()] };
        const Bytes data { m[3 + header.size()] };
        const std::lock_guard<std::mutex> hold (state->lock);
        state->parameters[address] = data;
        state->writes.push_back ({ address, data });
        return true;
    }

    void ListSynth::poke (const Bytes& address, const Bytes& data)
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        const auto start = RolandMemory::number (address);
        for (size_t i = 0; i < data.size(); ++i)
            state->memory[start + (int64_t) i] = data[i];
    }

    ListSynth::Bytes ListSynth::peek (const Bytes& address, size_t count) const
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        Bytes out;
        const auto start = RolandMemory::number (address);
        for (size_t i = 0; i < count; ++i)
        {
            const auto it = state->memory.find (start + (int64_t) i);
            out.push_back (it != state->memory.end() ? it->second : 0);
        }
        return out;
    }

    std::optional<ListSynth::Bytes> ListSynth::parameterData (const Bytes& address) const
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        if (const auto it = state->parameters.find (address); it != state->parameters.end())
            return it->second;
        return std::nullopt;
    }

    std::vector<std::pair<ListSynth::Bytes, ListSynth::Bytes>> ListSynth::writes() const
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        return state->writes;
    }

    std::vector<int> ListSynth::values (int from, int to, int step)
    {
        std::vector<int> out;
        if (step == 0)
            return out;
        for (int v = from; step > 0 ? v <= to : v >= to; v += step)
            out.push_back (v);
        return out;
    }

    std::vector<ListSynth::Bytes> ListSynth::ccSweep (int channel, int number, const std::vector<int>& values)
    {
        std::vector<Bytes> out;
        const auto status = (uint8_t) (0xb0 | ((channel - 1) & 0x0f));
        for (const auto v : values)
            out.push_back ({ status, (uint8_t) (number & 0x7f), (uint8_t) (v & 0x7f) });
        return out;
    }

    std::vector<ListSynth::Bytes> ListSynth::nrpnSweep (int channel, int msb, int lsb, const std::vector<int>& values,
                                                        bool fine)
    {
        std::vector<Bytes> out;
        const auto status = (uint8_t) (0xb0 | ((channel - 1) & 0x0f));
        for (const auto v : values)
        {
            out.push_back ({ status, 99, (uint8_t) (msb & 0x7f) });
            out.push_back ({ status, 98, (uint8_t) (lsb & 0x7f) });
            if (fine)
            {
                out.push_back ({ status, 6, (uint8_t) ((v >> 7) & 0x7f) });
                out.push_back ({ status, 38, (uint8_t) (v & 0x7f) });
            }
            else
                out.push_back ({ status, 6, (uint8_t) (v & 0x7f) });
        }
        return out;
    }

    bool ListSynth::isListening() const
    {
        return (bool) synth.onControlChange || (bool) synth.onSysEx;
    }

    bool ListSynth::waitUntilListening (double timeoutMs) const
    {
        return waitFor ([this] { return isListening(); }, timeoutMs);
    }

    bool ListSynth::waitUntilDeaf (double timeoutMs) const
    {
        return waitFor ([this] { return ! isListening(); }, timeoutMs);
    }

    void ListSynth::turnWhenListening (const std::vector<Bytes>& messages, double spacingMs)
    {
        if (! waitUntilListening())
            return;
        double at = 0;
        for (const auto& m : messages)
        {
            synth.emit (m, at);
            at += spacingMs;
        }
    }

    void ListSynth::turnByHand (const std::vector<Bytes>& messages, double spacingMs)
    {
        for (const auto& m : messages)
        {
            synth.deliverNow (m);
            Tavorin::Clock::advanceMs (spacingMs);
        }
    }
}
