// The "parameters" object of a pack file and its hex byte texts.
#include "LibraryFiles/JsonWriter.h"
#include "LibraryFiles/SynthPackFile.h"

#include <gtest/gtest.h>

using namespace Parameters;

namespace
{
juce::var parse (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }

SynthConfig read (const char* json)
{
    SynthConfig config;
    EXPECT_TRUE (synthConfigFromVar (parse (json), config)) << json;
    return config;
}

SynthConfig roundTrip (const SynthConfig& config)
{
    SynthConfig back;
    auto text = Tavorin::JsonWriter::toString (synthConfigToVar (config));
    EXPECT_TRUE (synthConfigFromVar (juce::JSON::parse (text), back));
    return back;
}

SynthConfig fullConfig()
{
    SynthConfig c;
    c.synthId = "s1";
    c.manufacturer = "Roland";
    c.device = "JD-Xi";
    c.csvPath = "/home/u/jdxi.csv";
    c.importDate = "2026-01-01T10:00:00.000+01:00";
    c.rowCount = 3;
    c.skippedRowCount = 1;
    c.midiChannel = 10;
    c.throttleEnabled = false;
    c.throttleIntervalMs = 12;
    c.presetSendDelayMs = 40;
    c.preferSysExOverCc = true;
    c.machineGroups = { { "A", "Alpha", false } };
    c.sectionGroups = { { "Tones", "Tone", { "Tone 1", "Tone 2" }, { "1", "2" } } };

    ParamDef cutoff;
    cutoff.section = "Filter";
    cutoff.name = "Cutoff";
    cutoff.protocol = ParamDef::sysex;
    cutoff.ccMsb = 74;
    cutoff.centered = true;
    cutoff.usage = { { 0, "Off", false, 0 }, { 1, "Low", true, 63 } };
    cutoff.sysexAddress = { 0x19, 0x01, 0x00, 0x0a };
    cutoff.sysexEncoding = SysExEncoding::nibble4_32;
    cutoff.sysexRawMin = 1;
    cutoff.sysexRawMax = 200;
    cutoff.sysexRawDefault = 64;
    cutoff.sysexDisplayMin = -63;
    cutoff.sysexDisplayMax = 63;
    c.params = { cutoff, ParamDef() };
    c.overviewParamIds = { "Filter::Cutoff" };

    auto& d = c.sysexDevice;
    d.manufacturerId = { 0x41 };
    d.modelId = { 0x00, 0x00, 0x00, 0x0e };
    d.defaultDeviceId = 0x7f;
    d.writeCommand = 0x12;
    d.readCommand = 0x11;
    d.minIntervalMs = 20;
    d.readBlocks = { { { 0x19, 0x00, 0x00 }, 64 } };
    d.ipr = true;
    d.iprChannelIndex = 3;
    d.messageTemplate = "F0 41 {dev} 12 {addr} {data} {sum} F7";
    d.setup = "Set Rx SysEx on";
    d.verified = "JD-Xi 2026";
    d.identityManufacturer = { 0x41 };
    d.identityFamily = { 0x0e, 0x03 };
    d.identityMember = { 0x00, 0x00 };
    return c;
}
}

TEST (SynthPackFileParameters, HexByteTexts)
{
    EXPECT_EQ (bytesToHexString ({ 0x41, 0x00, 0x20 }), "41 00 20");
    EXPECT_EQ (bytesToHexString ({ 0x0a }), "0A");
    EXPECT_EQ (bytesToHexString ({}), "");

    struct Case
    {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { "41,00 20", { 0x41, 0x00, 0x20 } },
        { "41 , 00 ,20", { 0x41, 0x00, 0x20 } },
        { "4100", {} },
        { "", {} },
        { " , ", {} },
        { "zz", { 0x00 } },
        { "0x7F 10h", { 0x7f, 0x10 } },
        { "-1 FF 100 FFFFFFFF", { 0x01, 0xff } }, // the sign is skipped like any non-digit
    };

    for (auto& c : cases)
        EXPECT_EQ (bytesFromHexString (c.text), c.bytes) << c.text;
}

TEST (SynthPackFileParameters, RoundTripKeepsEveryField)
{
    auto source = fullConfig();
    auto back = roundTrip (source);

    EXPECT_EQ (back.synthId, "s1");
    EXPECT_EQ (back.importDate, source.importDate);
    EXPECT_EQ (back.midiChannel, 10);
    EXPECT_FALSE (back.throttleEnabled);
    EXPECT_EQ (back.throttleIntervalMs, 12);
    EXPECT_EQ (back.presetSendDelayMs, 40);
    EXPECT_TRUE (back.preferSysExOverCc);
    ASSERT_EQ (back.machineGroups.size(), 1u);
    EXPECT_FALSE (back.machineGroups[0].isExclusive);
    ASSERT_EQ (back.sectionGroups.size(), 1u);
    EXPECT_EQ (back.sectionGroups[0].instanceLabels[1], "2");
    ASSERT_EQ (back.params.size(), 2u);

    auto& p = back.params[0];
    EXPECT_EQ (p.paramId(), "Filter::Cutoff");
    EXPECT_EQ (p.protocol, ParamDef::sysex);
    EXPECT_TRUE (p.centered);
    ASSERT_EQ (p.usage.size(), 2u);
    EXPECT_TRUE (p.usage[1].isRange);
    EXPECT_EQ (p.usage[1].rangeMax, 63);
    EXPECT_EQ (p.sysexAddress, source.params[0].sysexAddress);
    EXPECT_EQ (p.sysexEncoding, SysExEncoding::nibble4_32);
    EXPECT_EQ (p.sysexRawDefault, 64);
    EXPECT_EQ (p.sysexDisplayMin, -63);
    EXPECT_EQ (back.params[1].protocol, ParamDef::cc);
    EXPECT_FALSE (back.params[1].centered);

    auto& d = back.sysexDevice;
    EXPECT_EQ (d.modelId, source.sysexDevice.modelId);
    EXPECT_EQ (d.defaultDeviceId, 0x7f);
    EXPECT_EQ (d.minIntervalMs, 20);
    ASSERT_EQ (d.readBlocks.size(), 1u);
    EXPECT_EQ (d.readBlocks[0].size, 64);
    EXPECT_TRUE (d.ipr);
    EXPECT_EQ (d.iprChannelIndex, 3);
    EXPECT_EQ (d.messageTemplate, source.sysexDevice.messageTemplate);
    EXPECT_EQ (d.setup, "Set Rx SysEx on");
    EXPECT_EQ (d.verified, "JD-Xi 2026");
    EXPECT_EQ (d.identityFamily, source.sysexDevice.identityFamily);
    EXPECT_EQ (back.overviewParamIds, source.overviewParamIds);
}

TEST (SynthPackFileParameters, WrittenKeysAndOrder)
{
    auto text = Tavorin::JsonWriter::toString (synthConfigToVar (fullConfig()), true);
    EXPECT_TRUE (text.startsWith (R"({"synthId": "s1", "manufacturer": "Roland", "device": "JD-Xi", "csvPath": )")) << text;
    EXPECT_TRUE (text.contains (R"("presetSendDelayMs": 40, "preferSysExOverCc": true, "sysexDevice": {"manufacturerId": "41", "modelId": "00 00 00 0E", "defaultDeviceId": "7F", "writeCommand": "12", "readCommand": "11", "minIntervalMs": 20, "template": )")) << text;
    EXPECT_TRUE (text.contains (R"("identityManufacturer": "41", "identityFamily": "0E 03", "identityMember": "00 00", "ipr": true, "iprChannelIndex": 3, "readBlocks": [{"address": "19 00 00", "size": 64}]}, "machineGroups": )")) << text;
    EXPECT_TRUE (text.contains (R"("orientation": "centered", "usage": [{"value": 0, "label": "Off", "isRange": false, "rangeMax": 0}, )")) << text;
    EXPECT_TRUE (text.contains (R"("sysexAddress": "19 01 00 0A", "sysexEncoding": "nibble4_32", "sysexRawMin": 1, "sysexRawMax": 200, "sysexRawDefault": 64, "sysexDisplayMin": -63, "sysexDisplayMax": 63})")) << text;
    EXPECT_TRUE (text.endsWith (R"("overviewParamIds": ["Filter::Cutoff"]})")) << text;

    // Defaults: no device description, no optional keys, empty arrays.
    auto plain = Tavorin::JsonWriter::toString (synthConfigToVar (SynthConfig()), true);
    EXPECT_EQ (plain, R"({"synthId": "", "manufacturer": "", "device": "", "csvPath": "", "importDate": "", "rowCount": 0, "skippedRowCount": 0, "midiChannel": 1, "throttleEnabled": true, "throttleIntervalMs": 5, "presetSendDelayMs": 0, "preferSysExOverCc": false, "machineGroups": [], "sectionGroups": [], "params": [], "overviewParamIds": []})");
}

TEST (SynthPackFileParameters, OptionalDeviceKeysAndDroppedDescriptions)
{
    SynthConfig c;
    c.sysexDevice.manufacturerId = { 0x41 }; // neither model id nor template
    c.sysexDevice.identityManufacturer = { 0x41 };
    EXPECT_EQ (roundTrip (c).sysexDevice.manufacturerId, std::vector<uint8_t>());

    c.sysexDevice.modelId = { 0x01 };
    auto back = roundTrip (c);
    EXPECT_EQ (back.sysexDevice.modelId, std::vector<uint8_t> { 0x01 });
    EXPECT_TRUE (back.sysexDevice.identityManufacturer.empty()); // family empty: identity not written
    EXPECT_FALSE (back.sysexDevice.ipr);
    EXPECT_EQ (back.sysexDevice.iprChannelIndex, -1);

    ParamDef noEncoding;
    noEncoding.sysexAddress = { 1, 2 };
    ParamDef longAddress;
    longAddress.sysexAddress = { 1, 2, 3, 4, 5, 6 };
    longAddress.sysexEncoding = SysExEncoding::byte;
    c.params = { noEncoding, longAddress };
    auto text = Tavorin::JsonWriter::toString (synthConfigToVar (c), true);
    EXPECT_FALSE (text.contains ("sysexAddress") || text.contains ("sysexEncoding") || text.contains ("sysexRaw"));
}

TEST (SynthPackFileParameters, RefusesReadBlocksWhoseSizeTheAddressCannotCarry)
{
    // Three address bytes carry 21 bits of size, four carry 28.
    struct Case
    {
        const char* block;
        int kept; // size, or 0 when refused
    };
    const Case cases[] = {
        { R"({"address": "01 02 03", "size": 2097151})", 2097151 },
        { R"({"address": "01 02 03", "size": 2097152})", 0 },
        { R"({"address": "01 02 03 04", "size": 268435455})", 268435455 },
        { R"({"address": "01 02 03 04", "size": 268435456})", 0 },
        { R"({"address": "01 02 03 04", "size": 1e99})", 0 },
        { R"({"address": "01 02 03 04", "size": -1e99})", 0 },
    };
    for (const auto& c : cases)
    {
        const auto json = juce::String (R"({"sysexDevice": {"readBlocks": [)") + c.block + "]}}";
        const auto device = read (json.toRawUTF8()).sysexDevice;
        std::vector<int> sizes;
        for (const auto& block : device.readBlocks)
            sizes.push_back (block.size);
        EXPECT_EQ (sizes, c.kept == 0 ? std::vector<int> {} : std::vector<int> { c.kept }) << c.block;
    }
}

TEST (SynthPackFileParameters, ClampsIntervalsToWhatADeviceFileMayAsk)
{
    struct Case
    {
        const char* json;
        int minIntervalMs, throttleIntervalMs;
    };
    const Case cases[] = {
        { R"({"throttleIntervalMs": 20, "sysexDevice": {"minIntervalMs": 30}})", 30, 20 },
        { R"({"throttleIntervalMs": 5000, "sysexDevice": {"minIntervalMs": 5000}})", 1000, 1000 },
        { R"({"throttleIntervalMs": 1e99, "sysexDevice": {"minIntervalMs": 1e99}})", 1000, 1000 },
        { R"({"throttleIntervalMs": -5, "sysexDevice": {"minIntervalMs": -1e99}})", 0, 0 },
        { R"({"sysexDevice": {}})", 0, 5 },
    };
    for (const auto& c : cases)
    {
        const auto config = read (c.json);
        EXPECT_EQ (config.sysexDevice.minIntervalMs, c.minIntervalMs) << c.json;
        EXPECT_EQ (config.throttleIntervalMs, c.throttleIntervalMs) << c.json;
    }
}

TEST (SynthPackFileParameters, ReadsLoosely)
{
    auto device = read (R"({"sysexDevice": {"manufacturerId": "41", "modelId": "01", "defaultDeviceId": "a", "writeCommand": "1FF", "readCommand": "", "iprChannelIndex": 2,
        "readBlocks": [{"address": "01 02", "size": 4}, {"address": "01 02 03 04 05", "size": 4}, {"address": "01 02 03", "size": 0}, {"address": "01 02 03", "size": 8}, {"address": "01 02 03 04"}]}})");
    EXPECT_EQ (device.sysexDevice.defaultDeviceId, 0x0a);
    EXPECT_EQ (device.sysexDevice.writeCommand, 0xff);
    EXPECT_EQ (device.sysexDevice.readCommand, 0x11);
    EXPECT_EQ (device.sysexDevice.iprChannelIndex, 2); // read without "ipr"
    EXPECT_FALSE (device.sysexDevice.ipr);
    ASSERT_EQ (device.sysexDevice.readBlocks.size(), 1u);
    EXPECT_EQ (device.sysexDevice.readBlocks[0].size, 8);

    EXPECT_EQ (read (R"({"sysexDevice": {"defaultDeviceId": 16}})").sysexDevice.defaultDeviceId, 0x16);

    auto groups = read (R"({"sectionGroups": [{"label": "T", "sections": ["a", "b", "c"], "instanceLabels": ["1", "2"]},
        {"label": "", "sections": ["a"], "instanceLabels": ["1"]}, {"label": "T", "sections": [], "instanceLabels": []},
        {"label": "Ok", "sections": ["a", 2], "instanceLabels": ["1", "2"]}], "machineGroups": [{"prefix": "p"}, 5]})");
    ASSERT_EQ (groups.sectionGroups.size(), 1u);
    EXPECT_EQ (groups.sectionGroups[0].sections[1], "2");
    ASSERT_EQ (groups.machineGroups.size(), 2u);
    EXPECT_TRUE (groups.machineGroups[0].isExclusive);
    EXPECT_TRUE (groups.machineGroups[1].prefix.isEmpty());

    auto params = read (R"({"params": [{"protocol": "nrpn"}, {}, {"protocol": "NRPN", "orientation": "Centered"}, {"protocol": "SysEx", "orientation": "centered"},
        {"sysexAddress": "10 20"}, {"sysexAddress": "10", "sysexRawMin": 10, "sysexRawMax": 200, "sysexEncoding": "byte"},
        {"sysexEncoding": "byte", "sysexRawMin": 3}, {"sysexAddress": "", "sysexRawMin": 3}, "not an object", [1],
        {"ccMsb": "12abc", "minValue": 2.9, "maxValue": null, "name": 5, "usage": [{"label": "x"}, 7]}]})");
    ASSERT_EQ (params.params.size(), 11u);
    EXPECT_EQ (params.params[0].protocol, ParamDef::cc);
    EXPECT_EQ (params.params[1].protocol, ParamDef::cc);
    EXPECT_EQ (params.params[1].maxValue, 127);
    EXPECT_EQ (params.params[1].defaultValue, 64);
    EXPECT_EQ (params.params[2].protocol, ParamDef::nrpn);
    EXPECT_FALSE (params.params[2].centered);
    EXPECT_EQ (params.params[3].protocol, ParamDef::sysex);
    EXPECT_TRUE (params.params[3].centered);
    EXPECT_EQ (params.params[4].sysexEncoding, SysExEncoding::none);
    EXPECT_EQ (params.params[4].sysexAddress.size(), 2u);
    EXPECT_EQ (params.params[5].sysexRawDefault, 10);
    EXPECT_EQ (params.params[5].sysexDisplayMin, 10);
    EXPECT_EQ (params.params[5].sysexDisplayMax, 200);
    EXPECT_EQ (params.params[6].sysexRawMin, 0); // no address: SysEx keys not read
    EXPECT_EQ (params.params[7].sysexRawMin, 0);
    EXPECT_EQ (params.params[8].ccMsb, -1);
    EXPECT_EQ (params.params[9].maxValue, 127);
    auto& loose = params.params[10];
    EXPECT_EQ (loose.ccMsb, 12);
    EXPECT_EQ (loose.minValue, 2);
    EXPECT_EQ (loose.maxValue, 0); // null reads as 0, not the default
    EXPECT_EQ (loose.name, "5");
    ASSERT_EQ (loose.usage.size(), 2u);
    EXPECT_EQ (loose.usage[1].label, "");

    // An address that reads back empty vanishes at the next save.
    auto back = roundTrip (params);
    EXPECT_TRUE (back.params[4].sysexAddress.empty());

    auto ids = read (R"({"overviewParamIds": ["a", "b", "a", "", ""], "midiChannel": 99, "throttleEnabled": null})");
    EXPECT_EQ (ids.overviewParamIds, (std::vector<juce::String> { "a", "b", "" }));
    EXPECT_EQ (ids.midiChannel, 99);
    EXPECT_FALSE (ids.throttleEnabled);
    EXPECT_EQ (read (R"({"midiChannel": 0})").midiChannel, 0);
}

TEST (SynthPackFileParameters, NonObjectsLeaveTheListAlone)
{
    SynthConfig config;
    config.midiChannel = 7;
    for (auto& v : { juce::var ("text"), juce::var (3), juce::var (true), juce::var() })
    {
        EXPECT_FALSE (synthConfigFromVar (v, config));
        EXPECT_EQ (config.midiChannel, 7);
    }

    EXPECT_TRUE (synthConfigFromVar (parse ("[1, 2]"), config));
    EXPECT_EQ (config.midiChannel, 1);
}
