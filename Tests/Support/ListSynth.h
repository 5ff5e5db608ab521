// A simulated synth that plays one parameter list's SysEx device, for the list
// check and the learn engine: it answers the Universal Identity Request, answers
// Roland RQ1 with DT1 from a parameter memory that DT1 writes change, keeps the
// values that template and single-parameter messages set, and sends a knob's
// messages with the pace of a hand turning it. Its parsing is its own, not the
// code under test's.
#pragma once

#include "LibraryFiles/SysExDevice.h"
#include "Support/SimulatedSynth.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Tavorin::Testing
{
    class ListSynth
    {
    public:
        using Bytes = std::vector<uint8_t>;

        // About 80 messages a second: a control turned at an ordinary pace.
        static constexpr double handSpacingMs = 12.0;

        struct Options
        {
            Bytes identityReply;          // the answer to F0 7E 7F 06 01 F7; none when empty
            uint8_t deviceId = 0x10;      // the device byte of the DT1 replies
            int rolandAddressBytes = 3;
            int templateAddressBytes = 1; // the {addr} width of a template device
            double latencyMs = 1;
            int rq1Answers = -1;          // RQ1 requests answered before it falls silent; -1 for all
            bool ignoreWrites = false;    // takes parameter messages without changing anything
        };

        explicit ListSynth (Parameters::SysExDevice device);
        ListSynth (Parameters::SysExDevice device, Options options);
        ListSynth (const ListSynth&) = delete;
        ListSynth& operator= (const ListSynth&) = delete;

        // Roland memory, addressed by seven-bit groups.
        void poke (const Bytes& address, const Bytes& data);
        Bytes peek (const Bytes& address, size_t count) const;

        // The data of the latest template or single-parameter message for the address.
        std::optional<Bytes> parameterData (const Bytes& address) const;

        // Every parameter write taken (DT1, template or single-parameter), in
        // order: address and data.
        std::vector<std::pair<Bytes, Bytes>> writes() const;

        // Messages a knob sends.
        static std::vector<int> values (int from, int to, int step = 1);
        static std::vector<Bytes> ccSweep (int channel, int number, const std::vector<int>& values);
        // CC 99, 98 and Data Entry MSB per value; with fine also Data Entry LSB
        // (the value as 14 bits).
        static std::vector<Bytes> nrpnSweep (int channel, int msb, int lsb, const std::vector<int>& values, bool fine);

        // Waits (at most a few seconds) until something listens to the synth,
        // then sends the messages one every spacingMs of real time.
        void turnWhenListening (const std::vector<Bytes>& messages, double spacingMs = handSpacingMs);

        // With a hand-driven clock installed: delivers each message on the
        // calling thread and moves the clock spacingMs on after it.
        void turnByHand (const std::vector<Bytes>& messages, double spacingMs = handSpacingMs);

        // True once the engine has set the transport's callbacks.
        bool isListening() const;
        bool waitUntilListening (double timeoutMs = 5000) const;
        bool waitUntilDeaf (double timeoutMs = 5000) const;

        SimulatedSynth synth;

    private:
        struct State;

        std::vector<SimulatedSynth::Answer> answer (const Bytes& received);
        std::vector<SimulatedSynth::Answer> answerRq1 (const Bytes& m);
        bool takeDt1 (const Bytes& m);
        bool takeTemplate (const Bytes& m);
        bool takeSingleParameter (const Bytes& m);

        const Parameters::SysExDevice device;
        const Options options;
        std::shared_ptr<State> state;
    };
}
