// A Roland synth's parameter memory for the simulated synth: answers RQ1 with
// DT1 replies (split, reordered, damaged or withheld on request) and the
// Universal Identity Request with a set identity reply.
#pragma once

#include "Support/SimulatedSynth.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace Tavorin::Testing
{
    class RolandMemory
    {
    public:
        using Bytes = std::vector<uint8_t>;

        struct Options
        {
            size_t chunkBytes = 0;          // data bytes per DT1 reply; 0 answers each request in one
            bool reversed = false;          // replies of one request in reverse address order
            std::set<int64_t> badChecksumAt;   // replies starting at these addresses carry a wrong checksum
            std::set<int64_t> silentAt;        // requests for these addresses get no answer
            Bytes identityReply;            // the answer to F0 7E 7F 06 01 F7; none when empty
            uint8_t deviceId = 0x10;
        };

        RolandMemory (Bytes modelId, int addressBytes);

        // Stores bytes at an address given as one number of seven-bit groups.
        void write (int64_t address, const Bytes& data);
        void write (const Bytes& address, const Bytes& data);

        // A responder for SimulatedSynth::setResponder; it keeps a copy of the memory.
        SimulatedSynth::Responder responder (Options options) const;

        // Seven-bit groups, most significant first.
        static int64_t number (const Bytes& groups);
        static Bytes groups (int64_t value, int count);
        // DT1 with its checksum, built here rather than by the code under test.
        static Bytes dt1 (const Bytes& modelId, uint8_t deviceId, const Bytes& address, const Bytes& data);

        // The RQ1 requests for this model among the messages sent to the synth.
        std::vector<Bytes> rq1Requests (const std::vector<SimulatedSynth::Sent>& sent) const;

    private:
        Bytes model;
        int addressLength;
        std::map<int64_t, uint8_t> memory;
    };
}
