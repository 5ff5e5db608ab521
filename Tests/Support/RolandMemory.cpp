#include "Support/RolandMemory.h"

#include <algorithm>

namespace Tavorin::Testing
{
    namespace
    {
        const RolandMemory::Bytes identityRequest { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };

        uint8_t checksum (RolandMemory::Bytes::const_iterator begin, RolandMemory::Bytes::const_iterator end)
        {
            int sum = 0;
            for (auto it = begin; it != end; ++it)
                sum += *it;
            return (uint8_t) ((128 - (sum % 128)) % 128);
        }
    }

    RolandMemory::RolandMemory (Bytes modelId, int addressBytes)
        : model (std::move (modelId)), addressLength (addressBytes)
    {
    }

    void RolandMemory::write (int64_t address, const Bytes& data)
    {
        for (size_t i = 0; i < data.size(); ++i)
            memory[address + (int64_t) i] = data[i];
    }

    void RolandMemory::write (const Bytes& address, const Bytes& data)
    {
        write (number (address), data);
    }

    int64_t RolandMemory::number (const Bytes& groups)
    {
        int64_t value = 0;
        for (auto b : groups)
            value = (value << 7) | (b & 0x7f);
        return value;
    }

    RolandMemory::Bytes RolandMemory::groups (int64_t value, int count)
    {
        Bytes out ((size_t) count);
        for (int i = count - 1; i >= 0; --i, value >>= 7)
            out[(size_t) i] = (uint8_t) (value & 0x7f);
        return out;
    }

    RolandMemory::Bytes RolandMemory::dt1 (const Bytes& modelId, uint8_t deviceId, const Bytes& address, const Bytes& data)
    {
        Bytes out { 0xf0, 0x41, deviceId };
        out.insert (out.end(), modelId.begin(), modelId.end());
        out.push_back (0x12);
        const auto body = out.size();
        out.insert (out.end(), address.begin(), address.end());
        out.insert (out.end(), data.begin(), data.end());
        out.push_back (checksum (out.begin() + (std::ptrdiff_t) body, out.end()));
        out.push_back (0xf7);
        return out;
    }

    std::vector<RolandMemory::Bytes> RolandMemory::rq1Requests (const std::vector<SimulatedSynth::Sent>& sent) const
    {
        std::vector<Bytes> out;
        for (const auto& s : sent)
            if (s.bytes.size() > 4 + model.size() && s.bytes[1] == 0x41
                && std::equal (model.begin(), model.end(), s.bytes.begin() + 3) && s.bytes[3 + model.size()] == 0x11)
                out.push_back (s.bytes);
        return out;
    }

    SimulatedSynth::Responder RolandMemory::responder (Options options) const
    {
        return [options, model = model, length = addressLength, memory = memory] (const Bytes& received) {
            std::vector<SimulatedSynth::Answer> answers;
            if (received == identityRequest)
            {
                if (! options.identityReply.empty())
                    answers.push_back ({ options.identityReply, 0 });
                return answers;
            }

            // F0 41 dev model 11 address size checksum F7
            const auto bodyAt = 4 + model.size();
            if (received.size() != bodyAt + 2 * (size_t) length + 2 || received[1] != 0x41
                || ! std::equal (model.begin(), model.end(), received.begin() + 3) || received[bodyAt - 1] != 0x11)
                return answers;
            const auto body = received.begin() + (std::ptrdiff_t) bodyAt;
            if (checksum (body, received.end() - 2) != received[received.size() - 2])
                return answers;

            const auto start = number (Bytes (body, body + length));
            const auto size = number (Bytes (body + length, body + 2 * length));
            if (options.silentAt.count (start) > 0)
                return answers;

            const auto chunk = options.chunkBytes > 0 ? (int64_t) options.chunkBytes : size;
            std::vector<Bytes> replies;
            for (int64_t at = start; at < start + size; at += chunk)
            {
                Bytes data;
                for (int64_t a = at; a < std::min (at + chunk, start + size); ++a)
                {
                    const auto it = memory.find (a);
                    data.push_back (it != memory.end() ? it->second : 0);
                }
                auto reply = dt1 (model, options.deviceId, groups (at, length), data);
                if (options.badChecksumAt.count (at) > 0)
                    reply[reply.size() - 2] = (uint8_t) ((reply[reply.size() - 2] + 1) & 0x7f);
                replies.push_back (std::move (reply));
            }
            if (options.reversed)
                std::reverse (replies.begin(), replies.end());
            for (auto& r : replies)
                answers.push_back ({ std::move (r), 1 });
            return answers;
        };
    }
}
