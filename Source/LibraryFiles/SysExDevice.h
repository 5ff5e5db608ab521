// How a synth takes and returns parameter SysEx: its ids, command bytes, message
// template and the identity reply it is recognised by.
#pragma once

#include "SysExReadBlock.h"

namespace Parameters
{
    struct SysExDevice
    {
        static constexpr uint8_t defaultDeviceIdByte = 0x10;
        static constexpr uint8_t defaultWriteCommand = 0x12;
        static constexpr uint8_t defaultReadCommand = 0x11;
        // The widest pause between two sends any file may ask for.
        static constexpr int maxIntervalMs = 1000;

        std::vector<uint8_t> manufacturerId;
        std::vector<uint8_t> modelId;
        uint8_t defaultDeviceId = defaultDeviceIdByte;
        uint8_t writeCommand = defaultWriteCommand;
        uint8_t readCommand = defaultReadCommand;
        int minIntervalMs = 0;
        std::vector<SysExReadBlock> readBlocks;
        bool ipr = false;
        int iprChannelIndex = -1;
        juce::String messageTemplate; // stored under the key "template"
        juce::String setup;
        juce::String verified;
        std::vector<uint8_t> identityManufacturer;
        std::vector<uint8_t> identityFamily;
        std::vector<uint8_t> identityMember;

        // A description is present with a manufacturer id and a model id or template.
        bool hasDescription() const
        {
            return ! manufacturerId.empty() && (! modelId.empty() || messageTemplate.isNotEmpty());
        }
    };
}
