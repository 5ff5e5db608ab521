// A synthesizer that answers as a device profile says: it keeps a program
// store with generated names, follows bank select and program change, and
// answers program, edit-buffer, bank, name-list and Elektron list requests
// through inverse codecs. Plug its responder into a SimulatedSynth.
#pragma once

#include "Fetch/BankNumbers.h"
#include "Fetch/DeviceProfile.h"
#include "Fetch/SimulatedSynth.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace Fetch
{
    class ProfileSynth
    {
    public:
        using Bytes = std::vector<uint8_t>;

        struct Options
        {
            Fetch::BankNumbers answersTo = Fetch::BankNumbers::manual;
            bool followsProgramChanges = true;
            // Bank select numbers of no bank: stay in the bank selected before,
            // or stop answering edit-buffer requests.
            bool silentOnUnknownBank = false;
            size_t rolandPacketBytes = 128;
            // Roland blocks inside a slot as (offset, size) in bytes; empty: one
            // contiguous range. The holes between them are the memory map's own.
            std::vector<std::pair<uint32_t, uint32_t>> rolandLayout;
            bool dropMiddleRolandPacket = false;
            // Blocks of a Roland answer left out by position; -1 is the last.
            std::set<int> dropRolandBlocks;
            std::set<int> emptySlots;   // Elektron list entries left out
        };

        explicit ProfileSynth (Fetch::DeviceProfile profile);
        ProfileSynth (Fetch::DeviceProfile profile, Options options);

        SimulatedSynth::Responder responder();

        // What the user would send from the synth for a listen read.
        std::vector<Bytes> dump() const;

        // The name a read should find for a slot (after the profile's own
        // name rules), and its decoded patch data.
        juce::String nameOf (int slot) const;
        const Bytes& dataOf (int slot) const;
        int slotCount() const { return (int) names.size(); }

        // The messages that carry one slot's program, as the synth sends them.
        std::vector<Bytes> programMessages (int slot) const;
        // One bank dump (records) starting at a slot.
        std::vector<Bytes> bankDumpMessages (int firstSlot) const;
        // A Roland program's DT1 messages at an address.
        std::vector<Bytes> rolandMessages (uint32_t address, const Bytes& raw) const;

        int selectedSlot() const;

        // Inverse codecs of the fetcher's decoding.
        static Bytes encode (Fetch::DeviceProfile::DataCodec codec, const Bytes& data);
        static size_t encodedSize (Fetch::DeviceProfile::DataCodec codec, size_t dataBytes);

        const Fetch::DeviceProfile profile;
        const Options options;

    private:
        std::vector<SimulatedSynth::Answer> answer (const Bytes& received);
        void generate();
        Bytes wrap (const Bytes& payload, int slot) const;
        Bytes rolandRaw (int slot) const;
        std::vector<Bytes> elektronList (const Bytes& request) const;
        std::vector<Bytes> bankNameMessages (int bank) const;
        int bankOfSlot (int slot) const;
        int programOfSlot (int slot) const;

        std::vector<juce::String> names;
        std::vector<Bytes> data;
        std::vector<int> firstSlotOfBank;
        std::map<Bytes, int> programRequests;   // request -> slot
        std::map<Bytes, int> bankRequests;      // request -> bank

        mutable std::mutex lock;
        int msb = 0, lsb = 0;
        int currentSlot = 0;
        bool unknownBank = false;
    };
}
