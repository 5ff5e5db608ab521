#include "LibraryFiles/SynthConfig.h"

#include <gtest/gtest.h>

using namespace Parameters;

TEST (SynthConfig, DefaultsMatchAFreshList)
{
    SynthConfig config;
    EXPECT_EQ (config.midiChannel, 1);
    EXPECT_TRUE (config.throttleEnabled);
    EXPECT_EQ (config.throttleIntervalMs, 5);
    EXPECT_EQ (config.presetSendDelayMs, 0);
    EXPECT_EQ (config.sysexDevice.defaultDeviceId, 0x10);
    EXPECT_EQ (config.sysexDevice.writeCommand, 0x12);
    EXPECT_EQ (config.sysexDevice.readCommand, 0x11);
    EXPECT_FALSE (config.sysexDevice.ipr);
    EXPECT_EQ (config.sysexDevice.iprChannelIndex, -1);
    EXPECT_FALSE (config.preferSysExOverCc);

    ParamDef def;
    EXPECT_EQ (def.ccMsb, -1);
    EXPECT_EQ (def.maxValue, 127);
    EXPECT_EQ (def.defaultValue, 64);
    EXPECT_EQ (def.sysexEncoding, SysExEncoding::none);

    MachineGroup group;
    EXPECT_TRUE (group.isExclusive);
}

TEST (SynthConfig, ParamIdJoinsSectionAndName)
{
    ParamDef def;
    def.name = "Cutoff";
    EXPECT_EQ (def.paramId(), "::Cutoff");
    def.section = "Filter";
    EXPECT_EQ (def.paramId(), "Filter::Cutoff");
}

TEST (SynthConfig, DeviceDescriptionNeedsManufacturerAndModelOrTemplate)
{
    SysExDevice device;
    EXPECT_FALSE (device.hasDescription());
    device.manufacturerId = { 0x41 };
    EXPECT_FALSE (device.hasDescription());
    device.messageTemplate = "F0 41 ...";
    EXPECT_TRUE (device.hasDescription());
    device.messageTemplate = {};
    device.modelId = { 0x00, 0x6B };
    EXPECT_TRUE (device.hasDescription());
}

TEST (SynthConfig, CopyIsIndependent)
{
    SynthConfig source;
    ParamDef def;
    def.usage.push_back ({ 1, "On", false, 0 });
    def.sysexAddress = { 1, 2, 3 };
    source.params.push_back (def);
    source.sectionGroups.push_back ({ "Tones", "Tone", { "Tone 1" }, { "1" } });
    source.sysexDevice.manufacturerId = { 0x41 };

    auto copy = source;
    copy.params[0].usage[0].label = "Off";
    copy.params[0].sysexAddress.push_back (4);
    copy.sectionGroups.clear();
    copy.sysexDevice.manufacturerId[0] = 0x42;

    EXPECT_EQ (source.params[0].usage[0].label, "On");
    EXPECT_EQ (source.params[0].sysexAddress.size(), 3u);
    EXPECT_EQ (source.sectionGroups.size(), 1u);
    EXPECT_EQ (source.sysexDevice.manufacturerId[0], 0x41);
}

TEST (SynthConfig, EncodingNamesAndWidths)
{
    struct Case
    {
        int value;
        const char* name;
        int bytes;
    };
    const Case cases[] = {
        { 0, "none", 0 },          { 1, "byte", 1 },         { 2, "nibble2", 2 },       { 3, "nibble4", 4 },
        { 4, "nibble4_32", 4 },    { 5, "bit14_ms_ls", 2 },  { 6, "nibble3", 3 },       { 7, "lsb_msb7", 2 },
        { 8, "bit21_ms", 3 },      { 9, "nibble4_s16", 4 },  { 10, "bit17_ms3", 3 },    { 11, "nibble2_ls", 2 },
        { 12, "signed7", 1 },      { 13, "msb_in_addr", 1 }, { 14, "bit14_ms_signed", 2 }, { 15, "lsb21", 3 },
        { 16, "bit32_ms5", 5 },
    };

    for (auto& c : cases)
    {
        auto encoding = (SysExEncoding) c.value;
        EXPECT_EQ (sysExEncodingName (encoding), c.name);
        EXPECT_EQ (sysExEncodingByteCount (encoding), c.bytes) << c.name;
        EXPECT_EQ ((int) sysExEncodingFromName (c.name), c.value);
    }

    EXPECT_EQ (sysExEncodingName ((SysExEncoding) 17), "none");
    EXPECT_EQ (sysExEncodingName ((SysExEncoding) -1), "none");
    EXPECT_EQ (sysExEncodingFromName ("Byte"), SysExEncoding::none);
    EXPECT_EQ (sysExEncodingFromName (""), SysExEncoding::none);
}
