// The contents of the parameter lists that ship with the plug-in: every SysEx
// row of every list can be sent through its companion, and a value sent to a
// simulated synth comes back.
#include "Fetch/RolandSysEx.h"
#include "ParamLists/ParamListHeaders.h"
#include "ParamLists/ParamsCsvImporter.h"
#include "ParamLists/ParamsImport.h"
#include "Plugin/MidiOutSender.h"
#include "Plugin/SysExBuilder.h"
#include "Plugin/SysExDeviceJson.h"
#include "Plugin/SysExReadBack.h"
#include "Plugin/SysExReader.h"
#include "Support/RolandMemory.h"
#include "Support/SharedData.h"
#include "Support/SimulatedSynth.h"

#include <gtest/gtest.h>

#include "TavorinParamLists.h"

#include <map>
#include <set>

using Tavorin::Testing::RolandMemory;
using Tavorin::Testing::SimulatedSynth;
using Bytes = std::vector<uint8_t>;

namespace
{
    struct ShippedList
    {
        juce::String name;                     // maker and model, as the catalogue shows them
        Parameters::SynthConfig config;
        Parameters::ImportWarnings warnings;
        juce::String readError;
        int catalogueRows = 0;
        int catalogueSysExRows = 0;
        bool hasCompanion = false;
        bool companionUsable = false;
        juce::String companionError;
        juce::String protocol;
        juce::String headerLine;
        Parameters::SysExDevice sysex;
        std::vector<Parameters::ParamDef> sysexRows;
    };

    // Every embedded list as the import reads it: the catalogue entry, the
    // project's reader over its text, and its companion.
    std::vector<ShippedList> shippedLists()
    {
        std::vector<ShippedList> lists;
        for (const auto& entry : ParamsImport::bundledLists())
        {
            ShippedList list;
            list.name = entry.displayName();
            list.catalogueRows = entry.parameterCount;
            list.catalogueSysExRows = entry.sysexCount;
            list.headerLine = entry.csvText.upToFirstOccurrenceOf ("\n", false, false);
            Parameters::ParamsCsvImporter::parseText (entry.csvText, list.name + ".csv", list.config, list.warnings,
                                                      list.readError);
            for (const auto& p : list.config.params)
                if (p.sysexEncoding != Parameters::SysExEncoding::none)
                    list.sysexRows.push_back (p);

            list.hasCompanion = entry.deviceJson.isNotEmpty();
            if (list.hasCompanion)
            {
                list.companionUsable = Parameters::SysExDeviceJson::parseText (entry.deviceJson, list.sysex,
                                                                               list.companionError);
                list.protocol = juce::JSON::parse (entry.deviceJson)["sysex"]["protocol"].toString();
            }
            lists.push_back (std::move (list));
        }
        return lists;
    }

    std::set<juce::String> embeddedFileNames()
    {
        std::set<juce::String> names;
        for (int i = 0; i < TavorinParamLists::namedResourceListSize; ++i)
            names.insert (juce::String (juce::CharPointer_UTF8 (TavorinParamLists::originalFilenames[i])));
        return names;
    }

    // What the encoding can carry, as the builder clamps it.
    std::pair<int64_t, int64_t> encodingRange (Parameters::SysExEncoding e)
    {
        using E = Parameters::SysExEncoding;
        switch (e)
        {
            case E::byte:            return { 0, 127 };
            case E::nibble2:         return { 0, 255 };
            case E::nibble4:         return { 0, 65535 };
            case E::nibble4_32:      return { 0, 268435455 };
            case E::bit14_ms_ls:     return { 0, 16383 };
            case E::nibble3:         return { 0, 4095 };
            case E::lsb_msb7:        return { -8192, 16383 };
            case E::bit21_ms:        return { -1048576, 2097151 };
            case E::nibble4_s16:     return { -32768, 32767 };
            case E::bit17_ms3:       return { -65536, 65535 };
            case E::nibble2_ls:      return { 0, 255 };
            case E::signed7:         return { -64, 63 };
            case E::msb_in_addr:     return { 0, 255 };
            case E::bit14_ms_signed: return { -8192, 8191 };
            case E::lsb21:           return { -1048576, 2097151 };
            case E::bit32_ms5:       return { INT32_MIN, INT32_MAX };
            case E::none:            break;
        }
        return { 0, -1 };
    }

    // The value bytes the builder put into a message, found by its form.
    Bytes valueBytesOf (const Parameters::SysExDevice& device, const Parameters::ParamDef& p, const Bytes& m)
    {
        const auto width = (size_t) SysExBuilder::encodingWidth (p.sysexEncoding);
        if (device.ipr)
            return { m[m.size() - 2] };
        if (device.messageTemplate.isEmpty())
            return Bytes (m.end() - 2 - (long) width, m.end() - 2);   // DT1: ... data checksum F7
        juce::StringArray tokens;
        tokens.addTokens (device.messageTemplate, " ", "");
        tokens.removeEmptyStrings (true);
        // The value travels in the template's last message.
        int first = 0;
        for (int i = 0; i < tokens.size(); ++i)
            if (tokens[i] == "F0")
                first = i;
        size_t at = 1;
        for (int i = first + 1; i < tokens.size() - 1; ++i)
        {
            if (tokens[i] == "{data}")
                return Bytes (m.begin() + (long) at, m.begin() + (long) (at + width));
            at += tokens[i] == "{addr}" ? p.sysexAddress.size() : 1;
        }
        return {};
    }

    bool rolandChecksumGood (const Bytes& m, size_t modelIdLength)
    {
        int sum = 0;
        for (size_t i = 4 + modelIdLength; i < m.size() - 1; ++i)
            sum += m[i];
        return sum % 128 == 0;
    }

    // The synth names itself as the companion expects; no reply for a companion without an identity.
    Bytes identityReplyOf (const Parameters::SysExDevice& d)
    {
        if (d.identityFamily.empty())
            return {};
        Bytes reply { 0xf0, 0x7e, 0x10, 0x06, 0x02 };
        reply.insert (reply.end(), d.identityManufacturer.begin(), d.identityManufacturer.end());
        reply.insert (reply.end(), d.identityFamily.begin(), d.identityFamily.end());
        reply.insert (reply.end(), d.identityMember.begin(), d.identityMember.begin() + 2);
        reply.insert (reply.end(), { 0x00, 0x00, 0x00, 0x00, 0xf7 });
        return reply;
    }

    const ShippedList* listNamed (const std::vector<ShippedList>& lists, const char* name)
    {
        const auto it = std::find_if (lists.begin(), lists.end(), [&] (const auto& l) { return l.name == name; });
        return it == lists.end() ? nullptr : &*it;
    }

    const Parameters::ParamDef* rowWithId (const std::vector<Parameters::ParamDef>& rows, const char* paramId)
    {
        const auto it = std::find_if (rows.begin(), rows.end(), [&] (const auto& q) { return q.paramId() == paramId; });
        return it == rows.end() ? nullptr : &*it;
    }
}

TEST (ShippedListContent, EveryListReadsWhole)
{
    const auto lists = shippedLists();
    const auto files = embeddedFileNames();
    ASSERT_EQ (lists.size(), 43u);
    int companions = 0;
    std::map<juce::String, int> protocols;
    for (const auto& list : lists)
    {
        const auto& c = list.config;
        EXPECT_TRUE (list.readError.isEmpty()) << list.name << ": " << list.readError;
        // The catalogue reads fixed positions, so every list has the shipped header exactly.
        EXPECT_EQ (list.headerLine, list.hasCompanion ? Tavorin::Testing::paramListFullHeader
                                                      : Tavorin::Testing::paramListShortHeader) << list.name;
        EXPECT_EQ (c.manufacturer + " " + c.device, list.name);
        EXPECT_EQ (files.count (list.name + ".csv"), 1u) << list.name;
        EXPECT_EQ (files.count (list.name + ".device.json"), list.hasCompanion ? 1u : 0u) << list.name;
        EXPECT_EQ (c.rowCount, list.catalogueRows) << list.name;
        EXPECT_EQ (c.skippedRowCount, 0) << list.name;
        EXPECT_EQ (list.warnings.skippedNoMapping, 0) << list.name;
        EXPECT_EQ (list.warnings.skippedMissingName, 0) << list.name;
        // A row whose address the reader could not use would have lost its SysEx form.
        EXPECT_EQ ((int) list.sysexRows.size(), list.catalogueSysExRows) << list.name;

        std::set<juce::String> ids;
        for (const auto& p : c.params)
            EXPECT_TRUE (ids.insert (p.paramId()).second) << list.name << ": " << p.paramId() << " twice";

        if (list.hasCompanion)
        {
            ++companions;
            ++protocols[list.protocol];
            EXPECT_TRUE (list.companionUsable) << list.name << ": " << list.companionError;
            EXPECT_TRUE (list.companionError.isEmpty()) << list.name << ": " << list.companionError;
            EXPECT_TRUE (list.sysex.setup.isNotEmpty()) << list.name;
        }
        else
        {
            EXPECT_TRUE (list.sysexRows.empty()) << list.name;
        }
    }
    EXPECT_EQ (companions, 38);
    const std::map<juce::String, int> expected { { "template", 18 }, { "roland_dt1", 17 }, { "roland_ipr", 3 } };
    EXPECT_EQ (protocols, expected);
}

TEST (ShippedListContent, EverySysExRowBuildsAWellFormedMessageAtItsMinimumDefaultAndMaximum)
{
    int checked = 0;
    for (const auto& list : shippedLists())
    {
        for (const auto& p : list.sysexRows)
        {
            const auto what = list.name + ": " + p.paramId();
            const auto [lowest, highest] = encodingRange (p.sysexEncoding);
            EXPECT_LE (p.sysexRawMin, p.sysexRawMax) << what;
            EXPECT_LE (p.sysexRawMin, p.sysexRawDefault) << what;
            EXPECT_LE (p.sysexRawDefault, p.sysexRawMax) << what;
            EXPECT_GE (p.sysexRawMin, lowest) << what;
            EXPECT_LE (p.sysexRawMax, highest) << what;
            if (list.sysex.ipr)
            {
                EXPECT_EQ (p.sysexAddress.size(), 1u) << what;
                EXPECT_LE (p.sysexRawMax, 127) << what;
            }
            else if (list.sysex.messageTemplate.isEmpty())
            {
                EXPECT_TRUE (p.sysexAddress.size() == 3 || p.sysexAddress.size() == 4) << what;
            }

            for (const int raw : { p.sysexRawMin, p.sysexRawDefault, p.sysexRawMax })
            {
                const auto built = SysExBuilder::buildSysExForParam (list.sysex, p, raw, 1);
                ASSERT_TRUE (SysExBuilder::isSendable (built)) << what << " at " << raw;
                const Bytes m (built.getRawData(), built.getRawData() + built.getRawDataSize());
                EXPECT_EQ (m.front(), 0xf0) << what;
                EXPECT_EQ (m.back(), 0xf7) << what;
                for (size_t i = 1; i + 1 < m.size(); ++i)
                    EXPECT_LT (m[i], 0x80) << what << " byte " << i;
                if (! list.sysex.ipr && list.sysex.messageTemplate.isEmpty())
                {
                    EXPECT_TRUE (rolandChecksumGood (m, list.sysex.modelId.size())) << what << " at " << raw;
                }
                if (p.sysexEncoding != Parameters::SysExEncoding::msb_in_addr)
                {
                    const auto value = valueBytesOf (list.sysex, p, m);
                    EXPECT_EQ (SysExBuilder::decodeValue (p.sysexEncoding, value.data(), (int) value.size()), raw)
                        << what << " at " << raw;
                }
                ++checked;
            }
        }
    }
    EXPECT_GT (checked, 0);
}

// A Roland list's value written as the plug-in sends it comes back through the
// reader; an IPR or template list's message, taken apart by its own form on the
// synth's side, gives the written value back too.
TEST (ShippedListContentThreads, AValueWrittenThroughEachCompanionIsReadBack)
{
    int dt1Lists = 0, iprLists = 0, templateLists = 0;
    for (const auto& list : shippedLists())
    {
        if (list.sysexRows.empty() || ! list.companionUsable)
            continue;
        const auto& p = list.sysexRows[list.sysexRows.size() / 2];
        const int written = p.sysexRawMax > p.sysexRawMin ? p.sysexRawMax - 1 : p.sysexRawMax;
        const auto built = SysExBuilder::buildSysExForParam (list.sysex, p, written, 3);
        const Bytes sent (built.getRawData(), built.getRawData() + built.getRawDataSize());

        if (! list.sysex.ipr && list.sysex.messageTemplate.isEmpty())
        {
            Fetch::RolandSysEx::Dt1 dt1;
            ASSERT_TRUE (Fetch::RolandSysEx::parseDt1 (sent, list.sysex.modelId, (int) p.sysexAddress.size(), dt1))
                << list.name;
            RolandMemory memory (list.sysex.modelId, (int) p.sysexAddress.size());
            memory.write (dt1.address, dt1.data);
            RolandMemory::Options options;
            options.identityReply = identityReplyOf (list.sysex);
            SimulatedSynth synth;
            synth.setResponder (memory.responder (options));

            Parameters::SynthConfig config;
            config.device = list.config.device;
            config.sysexDevice = list.sysex;
            config.params = { p };
            const auto result = Parameters::SysExReader::read (config, synth);
            EXPECT_TRUE (result.error.isEmpty()) << list.name << ": " << result.error;
            ASSERT_EQ (result.values.size(), 1u) << list.name;
            EXPECT_EQ (result.values[0].second, written) << list.name;
            EXPECT_FALSE (result.wrongModel) << list.name;
            ++dt1Lists;
            continue;
        }

        // The synth's side: the message arrives on channel 3 and carries the value in its form.
        SimulatedSynth synth;
        Bytes received;
        synth.setResponder ([&received] (const Bytes& m) {
            received = m;
            return std::vector<SimulatedSynth::Answer> {};
        });
        ASSERT_TRUE (synth.send (sent)) << list.name;
        ASSERT_FALSE (received.empty()) << list.name;
        const auto value = valueBytesOf (list.sysex, p, received);
        EXPECT_EQ (SysExBuilder::decodeValue (p.sysexEncoding, value.data(), (int) value.size()), written)
            << list.name;
        if (list.sysex.ipr)
        {
            EXPECT_EQ (received[2 + (size_t) list.sysex.iprChannelIndex] & 0x0f, 2) << list.name;
            EXPECT_EQ (received[received.size() - 3], p.sysexAddress[0]) << list.name;
        }
        ++(list.sysex.ipr ? iprLists : templateLists);
    }
    EXPECT_GT (dt1Lists, 0);
    EXPECT_GT (iprLists, 0);
    EXPECT_GT (templateLists, 0);
}

namespace
{
    // A Roland dump in the shared data, read in place: its DT1 blocks, and its
    // bytes by address; no blocks when the file is missing or a message is no
    // DT1 of the model.
    struct RolandDump
    {
        std::vector<Fetch::RolandSysEx::Dt1> blocks;
        std::map<int64_t, uint8_t> stored;
    };

    RolandDump readRolandDump (const juce::String& relativePath, const Bytes& modelId, int addressLength)
    {
        juce::MemoryBlock bytes;
        if (! Tavorin::Testing::sharedData ("dumps").getChildFile (relativePath).loadFileAsData (bytes))
            return {};
        RolandDump dump;
        Bytes message;
        for (size_t i = 0; i < bytes.getSize(); ++i)
        {
            message.push_back ((uint8_t) bytes[i]);
            if (message.back() != 0xf7)
                continue;
            Fetch::RolandSysEx::Dt1 dt1;
            if (! Fetch::RolandSysEx::parseDt1 (message, modelId, addressLength, dt1))
                return {};
            const auto start = RolandMemory::number (dt1.address);
            for (size_t k = 0; k < dt1.data.size(); ++k)
                dump.stored[start + (int64_t) k] = dt1.data[k];
            dump.blocks.push_back (dt1);
            message.clear();
        }
        return dump;
    }
}

// A real D-50 working-patch dump, read in place: the list's addresses cover the
// dump's seven blocks, and every stored value lies inside its row's range.
TEST (ShippedListContent, TheD50ListFitsARealWorkingPatchDump)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("dumps");
    const auto lists = shippedLists();
    const auto* d50 = listNamed (lists, "Roland D-50");
    ASSERT_NE (d50, nullptr);

    const auto [blocks, stored] = readRolandDump ("Roland_D50/vibraphone edit buffer.syx", d50->sysex.modelId, 3);
    ASSERT_EQ (blocks.size(), d50->sysex.readBlocks.size());

    const auto values = Parameters::SysExReadBack::valuesFrom (d50->config, blocks);
    EXPECT_EQ (values.size(), d50->config.params.size());
    for (const auto& p : d50->config.params)
    {
        const auto at = stored.find (RolandMemory::number (p.sysexAddress));
        ASSERT_NE (at, stored.end()) << p.paramId();
        EXPECT_GE (at->second, p.sysexRawMin) << p.paramId();
        EXPECT_LE (at->second, p.sysexRawMax) << p.paramId();
    }
}

namespace
{
    // The lists whose rows come from the public MIDI Guide dataset, with the
    // dataset's file each was taken from and the rows it keeps.
    struct GuideList
    {
        const char* list;
        const char* guideFile;
        int rows;
    };

    const GuideList guideLists[] = {
        { "Access Virus A & Virus B & Virus C", "Access/Virus A.csv", 91 },
        { "Korg MS2000", "KORG/MS2000.csv", 45 },
        { "Korg R3", "KORG/R3.csv", 126 },
        { "Roland JD-Xi", "Roland/JD-Xi.csv", 266 },
        { "Waldorf Blofeld", "Waldorf/Blofeld.csv", 111 },
        { "Yamaha AN1x", "Yamaha/AN1x.csv", 74 },
        { "Yamaha reface DX", "Yamaha/reface DX.csv", 25 },
        { "Modal ARGON8", "Modal Electronics/ARGON8M.csv", 104 },
        { "Dave Smith Instruments Evolver", "Dave Smith Instruments/Evolver.csv", 50 },
        { "Roland GAIA SH-01", "Roland/GAIA SH-01.csv", 6 },
        { "Roland JD-XA", "Roland/JD-XA.csv", 79 },
        { "Roland JUPITER-X & JUPITER-Xm", "Roland/Jupiter-X (Jupiter-Xm).csv", 21 },
        { "Roland JV-1010", "Roland/JV-1010.csv", 24 },
        { "Roland XV-5050", "Roland/XV-5050.csv", 33 },
        { "Kawai K5000S & K5000W & K5000R", "Kawai/K5000S & K5000R.csv", 33 },
    };

    bool isMidiPlumbing (const Parameters::ParamDef& p)
    {
        if (p.ccMsb >= 120)   // channel mode messages
            return true;
        for (const char* prefix : { "bank select", "data entry", "nrpn", "rpn" })
            if (p.name.toLowerCase().startsWith (prefix))
                return true;
        return false;
    }
}

// Every row of a list taken from MIDI Guide is a row of the dataset's file, read
// in place: the same controller, range, default, orientation, value names and
// description; nothing but the MIDI plumbing of the file is left out.
TEST (ShippedListContent, ListsFromTheMidiGuideKeepTheDatasetsRows)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    const auto lists = shippedLists();
    for (const auto& g : guideLists)
    {
        const auto* shipped = listNamed (lists, g.list);
        ASSERT_NE (shipped, nullptr) << g.list;
        EXPECT_EQ (shipped->config.rowCount, g.rows) << g.list;

        const auto file = Tavorin::Testing::sharedData ("midi-guide").getChildFile (g.guideFile);
        Parameters::SynthConfig guide;
        Parameters::ImportWarnings warnings;
        juce::String error;
        ASSERT_TRUE (Parameters::ParamsCsvImporter::parse (file, guide, warnings, error)) << g.guideFile << ": " << error;

        int plumbing = 0;
        for (const auto& p : guide.params)
            plumbing += isMidiPlumbing (p) ? 1 : 0;
        EXPECT_EQ (shipped->config.rowCount, guide.rowCount - plumbing) << g.list;

        for (const auto& p : shipped->config.params)
        {
            const auto what = juce::String (g.list) + ": " + p.paramId();
            EXPECT_FALSE (isMidiPlumbing (p)) << what;
            EXPECT_FALSE (p.section.isEmpty()) << what;
            const auto source = std::find_if (guide.params.begin(), guide.params.end(), [&] (const auto& q) {
                return q.name == p.name && q.ccMsb == p.ccMsb && q.nrpnMsb == p.nrpnMsb && q.nrpnLsb == p.nrpnLsb;
            });
            ASSERT_NE (source, guide.params.end()) << what << " is not in " << g.guideFile;
            EXPECT_EQ (p.protocol, source->protocol) << what;
            EXPECT_EQ (p.minValue, source->minValue) << what;
            EXPECT_EQ (p.maxValue, source->maxValue) << what;
            EXPECT_EQ (p.defaultValue, source->defaultValue) << what;
            EXPECT_EQ (p.centered, source->centered) << what;
            EXPECT_EQ (p.description, source->description) << what;
            EXPECT_EQ (p.usage.size(), source->usage.size()) << what;
            if (source->section.isNotEmpty())
            {
                EXPECT_EQ (p.section, source->section) << what;
            }
        }
    }
}

// What a user of each newly written list gets for a few of its controls.
TEST (ShippedListContent, TheWrittenListsMapTheirControls)
{
    struct Case
    {
        const char* list;
        const char* paramId;
        int protocol, ccMsb, nrpnMsb, nrpnLsb, minValue, maxValue, defaultValue;
        bool centered;
        size_t usageEntries;
    };
    using P = Parameters::ParamDef;
    const Case cases[] = {
        { "Dave Smith Instruments Evolver", "Filter::FLT Freq", P::cc, 52, -1, -1, 0, 127, 63, false, 0 },
        { "Dave Smith Instruments Evolver", "Delay::DLY FDB2", P::cc, 109, -1, -1, 0, 127, 63, false, 0 },
        { "Roland GAIA SH-01", "General::Portamento time", P::cc, 5, -1, -1, 0, 127, 63, false, 0 },
        { "Roland JD-XA", "Filter::Cutoff", P::cc, 74, -1, -1, 0, 127, 63, false, 0 },
        { "Roland JD-XA", "LFO::P1 LFO Shape", P::nrpn, -1, 0, 3, 0, 16383, 8191, false, 0 },
        { "Roland JUPITER-X & JUPITER-Xm", "Vibrato::Vibrato Delay", P::cc, 78, -1, -1, 0, 127, 63, false, 0 },
        { "Roland JV-1010", "Tones::Level ENV Tone4", P::cc, 83, -1, -1, 0, 127, 63, false, 0 },
        { "Roland XV-5050", "Assignable Controllers::Custom1", P::cc, 85, -1, -1, 0, 127, 63, false, 0 },
        { "Roland SH-32", "OSC 1::Coarse Tune", P::cc, 21, -1, -1, 40, 88, 64, true, 0 },
        { "Roland SH-32", "OSC 2::Fine Tune", P::cc, 76, -1, -1, 14, 114, 64, true, 0 },
        { "Roland SH-32", "Patch Common::Unison Switch", P::cc, 70, -1, -1, 0, 1, 0, false, 2 },
        { "Roland SH-32", "Filter::Cutoff Key Follow", P::cc, 30, -1, -1, 44, 84, 64, true, 0 },
        { "Kawai K5000S & K5000W & K5000R", "Common::Pan", P::cc, 10, -1, -1, 0, 127, 64, true, 3 },
        { "Kawai K5000S & K5000W & K5000R", "Offsets::Cutoff Offset", P::nrpn, -1, 1, 32, 1792, 14719, 8192, true, 3 },
        { "Kawai K5000S & K5000W & K5000R", "Switches::Foot Switch 2", P::nrpn, -1, 32, 67, 0, 16383, 0, false, 2 },
        { "Dave Smith Instruments Pro 2", "Filter 1 & 2::Filter 2 Mode", P::nrpn, -1, 0, 97, 0, 127, 63, false, 0 },
        { "Dave Smith Instruments Pro 2", "Auxiliary Envelopes 4 & 5::Envelope 5 Amt", P::nrpn, -1, 1, 27, 0, 254, 127, true, 0 },
        { "Dave Smith Instruments Pro 2", "Low Frequency Oscillators::LFO 2 Shape", P::nrpn, -1, 1, 51, 0, 7, 0, false, 8 },
        { "Dave Smith Instruments Pro 2", "Modulation::Mod 16 Destination", P::nrpn, -1, 2, 52, 0, 142, 71, false, 0 },
        { "Dave Smith Instruments Pro 2", "Sequencer::BPM", P::nrpn, -1, 2, 71, 30, 250, 140, false, 0 },
        { "Oberheim Matrix-1000", "Patch::Keyboard Mode", P::sysex, -1, -1, -1, 0, 3, 0, false, 4 },
        { "Oberheim Matrix-1000", "DCO 2::DCO 2 Detune", P::sysex, -1, -1, -1, -32, 31, 0, true, 0 },
        { "KORG KingKORG", "Osc1::Type", P::cc, 8, -1, -1, 0, 127, 0, false, 5 },
        { "KORG KingKORG", "Voice::Unison Voice", P::cc, 3, -1, -1, 0, 127, 63, false, 4 },
        { "KORG KingKORG", "Common::Voice Mode", P::nrpn, -1, 5, 0, 0, 16383, 0, false, 3 },
        { "Novation Circuit Tracks", "Voice::Polyphony Mode", P::cc, 3, -1, -1, 0, 2, 2, false, 3 },
        { "Novation Circuit Tracks", "Oscillator::osc 2 cents", P::cc, 39, -1, -1, 0, 127, 64, true, 0 },
        { "Novation Circuit Tracks", "Mixer::post FX level", P::cc, 59, -1, -1, 52, 82, 64, true, 0 },
        { "Yamaha CS1x", "Performance Common::Bend Pitch Control", P::sysex, -1, -1, -1, 40, 88, 66, true, 0 },
        { "Yamaha CS1x", "Performance Common::Portamento Switch", P::sysex, -1, -1, -1, 0, 1, 0, false, 2 },
        { "E-mu Morpheus", "Preset::Bend Range", P::sysex, -1, -1, -1, 0, 13, 0, false, 1 },
        { "E-mu Morpheus", "Secondary Layer::Filt Morph", P::sysex, -1, -1, -1, 0, 255, 0, false, 0 },
    };
    const auto lists = shippedLists();
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.list) + ": " + c.paramId;
        const auto* list = listNamed (lists, c.list);
        ASSERT_NE (list, nullptr) << what;
        const auto* p = rowWithId (list->config.params, c.paramId);
        ASSERT_NE (p, nullptr) << what;
        EXPECT_EQ (p->protocol, c.protocol) << what;
        EXPECT_EQ (p->ccMsb, c.ccMsb) << what;
        EXPECT_EQ (p->nrpnMsb, c.nrpnMsb) << what;
        EXPECT_EQ (p->nrpnLsb, c.nrpnLsb) << what;
        EXPECT_EQ (p->minValue, c.minValue) << what;
        EXPECT_EQ (p->maxValue, c.maxValue) << what;
        EXPECT_EQ (p->defaultValue, c.defaultValue) << what;
        EXPECT_EQ (p->centered, c.centered) << what;
        EXPECT_EQ (p->usage.size(), c.usageEntries) << what;
    }
}

// The messages a user's edits turn into, byte for byte, for lists whose
// maker documents the message itself.
TEST (ShippedListContent, TheWrittenSysExListsSendTheMakersMessages)
{
    struct Case
    {
        const char* list;
        const char* paramId;
        int value;
        Bytes expected;
    };
    const Case cases[] = {
        // Remote Parameter Edit: F0 10 06 06 <parm> <value> F7, signed values in 7-bit two's complement.
        { "Oberheim Matrix-1000", "Patch::Keyboard Mode", 2, { 0xf0, 0x10, 0x06, 0x06, 0x30, 0x02, 0xf7 } },
        { "Oberheim Matrix-1000", "DCO 2::DCO 2 Detune", -1, { 0xf0, 0x10, 0x06, 0x06, 0x0c, 0x7f, 0xf7 } },
        { "Oberheim Matrix-1000", "DCO 2::DCO 2 Detune", -32, { 0xf0, 0x10, 0x06, 0x06, 0x0c, 0x60, 0xf7 } },
        { "Oberheim Matrix-1000", "Mix::Mix", 63, { 0xf0, 0x10, 0x06, 0x06, 0x14, 0x3f, 0xf7 } },
        // Parameter change on channel 1: F0 43 1n 4B <60 00 ll> <data> F7.
        { "Yamaha CS1x", "Performance Common::Bend Pitch Control", 0x42, { 0xf0, 0x43, 0x10, 0x4b, 0x60, 0x00, 0x53, 0x42, 0xf7 } },
        // Parameter Data to device 00: F0 18 0C dd 03 <number, LSB first> <14-bit value, LSB first> F7;
        // preset parameters are 8192 + offset (Filt Morph of the primary layer: offset 239).
        { "E-mu Morpheus", "Primary Layer::Filt Morph", 200, { 0xf0, 0x18, 0x0c, 0x00, 0x03, 0x6f, 0x41, 0x48, 0x01, 0xf7 } },
    };
    const auto lists = shippedLists();
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.list) + ": " + c.paramId + " = " + juce::String (c.value);
        const auto* list = listNamed (lists, c.list);
        ASSERT_NE (list, nullptr) << what;
        const auto* p = rowWithId (list->sysexRows, c.paramId);
        ASSERT_NE (p, nullptr) << what;
        const auto built = SysExBuilder::buildSysExForParam (list->sysex, *p, c.value, 1);
        const Bytes m (built.getRawData(), built.getRawData() + built.getRawDataSize());
        EXPECT_EQ (m, c.expected) << what;
    }
}

namespace
{
    // The lists written from the shared parameter tables, and each one's table.
    const char* const tableLists[] = {
        "Roland JV-1080", "Roland JV-80", "Roland JP-8000", "Roland JP-8080", "Roland JD-800", "Roland JD-990",
        "Roland D-110", "Roland U-220", "Roland INTEGRA-7", "Kawai K1 & K1m & K1r", "Kawai K4 & K4r",
        "Waldorf Microwave II & XT & XTk", "Dave Smith Instruments Mopho", "Dave Smith Instruments Mopho Keyboard",
        "E-mu Proteus 2000 family",
    };

    struct TableRow
    {
        juce::String section, name, kind, bytes;
        Bytes address;   // SysEx address bytes; the NRPN number for an NRPN row
        int min = 0, max = 0, valueNames = 0;
    };

    // A shared parameter table read in place: its rows without the header lines.
    std::vector<TableRow> tableRows (const juce::String& list)
    {
        const auto file = Tavorin::Testing::sharedData ("param-sources").getChildFile (list + ".tsv");
        juce::StringArray lines;
        file.readLines (lines);
        std::vector<TableRow> rows;
        bool header = true;
        for (const auto& line : lines)
        {
            if (line.startsWith ("#") || line.trim().isEmpty())
                continue;
            if (std::exchange (header, false))
                continue;
            juce::StringArray cells;
            cells.addTokens (line, "\t", "");
            while (cells.size() < 12)
                cells.add ({});
            TableRow r { cells[0], cells[1], cells[2], cells[4], {}, cells[5].getIntValue(), cells[6].getIntValue(), 0 };
            if (r.kind == "nrpn")
                r.address = { (uint8_t) (cells[3].getIntValue() >> 7), (uint8_t) (cells[3].getIntValue() & 0x7f) };
            else
                for (const auto& b : juce::StringArray::fromTokens (cells[3], " ", ""))
                    r.address.push_back ((uint8_t) b.getHexValue32());
            r.valueNames = cells[10].isEmpty() ? 0 : juce::StringArray::fromTokens (cells[10], "|", "").size();
            rows.push_back (std::move (r));
        }
        return rows;
    }

    // What the plug-in sends for one edit of a list's row, message by message.
    std::vector<Bytes> sentFor (const ShippedList& list, const Parameters::ParamDef& p, int value)
    {
        auto config = list.config;
        config.sysexDevice = list.sysex;
        std::vector<Bytes> out;
        MidiOutSender sender;
        sender.output = [&out] (juce::MidiMessage m) { out.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize()); };
        sender.sendForParam (p, value, 1, &config);
        return out;
    }
}

// The examples of each table, byte for byte, as the plug-in sends them on
// MIDI channel 1 with the companion's device id.
TEST (ShippedListContent, TheTablesExamplesAreSentByteForByte)
{
    struct Case
    {
        const char* list;
        const char* paramId;
        int value;
        std::vector<Bytes> expected;
    };
    const Case cases[] = {
        { "Roland JV-1080", "Tone 3::Cutoff frequency", 100, { { 0xf0, 0x41, 0x10, 0x6a, 0x12, 0x03, 0x00, 0x14, 0x51, 0x64, 0x34, 0xf7 } } },
        { "Roland JV-1080", "Common::Reverb:type", 6, { { 0xf0, 0x41, 0x10, 0x6a, 0x12, 0x03, 0x00, 0x00, 0x27, 0x06, 0x50, 0xf7 } } },
        { "Roland JV-1080", "Common::Default tempo", 120, { { 0xf0, 0x41, 0x10, 0x6a, 0x12, 0x03, 0x00, 0x00, 0x2c, 0x07, 0x08, 0x42, 0xf7 } } },
        { "Roland JV-1080", "Tone 1::Reverb send level", 98, { { 0xf0, 0x41, 0x10, 0x6a, 0x12, 0x03, 0x00, 0x11, 0x00, 0x62, 0x0a, 0xf7 } } },
        { "Roland JV-80", "Tone 1::Cutoff Frequency", 100, { { 0xf0, 0x41, 0x10, 0x46, 0x12, 0x00, 0x08, 0x28, 0x4a, 0x64, 0x22, 0xf7 } } },
        { "Roland JV-80", "Common::Reverb Type", 6, { { 0xf0, 0x41, 0x10, 0x46, 0x12, 0x00, 0x08, 0x20, 0x0d, 0x06, 0x45, 0xf7 } } },
        { "Roland JV-80", "Tone 4::Pan", 64, { { 0xf0, 0x41, 0x10, 0x46, 0x12, 0x00, 0x08, 0x2b, 0x5e, 0x04, 0x00, 0x6b, 0xf7 } } },
        { "Roland JP-8080", "Filter::Cutoff Frequency", 100, { { 0xf0, 0x41, 0x10, 0x00, 0x06, 0x12, 0x01, 0x00, 0x40, 0x29, 0x64, 0x32, 0xf7 } } },
        { "Roland JP-8080", "Control Assign::Cutoff Frequency", 147, { { 0xf0, 0x41, 0x10, 0x00, 0x06, 0x12, 0x01, 0x00, 0x40, 0x6a, 0x01, 0x13, 0x41, 0xf7 } } },
        { "Roland JP-8080", "Control::Velocity Switch", 1, { { 0xf0, 0x41, 0x10, 0x00, 0x06, 0x12, 0x01, 0x00, 0x41, 0x1b, 0x01, 0x22, 0xf7 } } },
        { "Roland JP-8000", "Filter::Cutoff Frequency", 100, { { 0xf0, 0x41, 0x10, 0x00, 0x06, 0x12, 0x01, 0x00, 0x40, 0x29, 0x64, 0x32, 0xf7 } } },
        { "Roland JP-8000", "Control Assign::Cutoff Frequency", 147, { { 0xf0, 0x41, 0x10, 0x00, 0x06, 0x12, 0x01, 0x00, 0x40, 0x6a, 0x01, 0x13, 0x41, 0xf7 } } },
        { "Roland JP-8000", "OSC 2::OSC2 Range", 37, { { 0xf0, 0x41, 0x10, 0x00, 0x06, 0x12, 0x01, 0x00, 0x40, 0x23, 0x25, 0x77, 0xf7 } } },
        { "Roland JD-800", "Common::Tone Layer", 15, { { 0xf0, 0x41, 0x10, 0x3d, 0x12, 0x00, 0x00, 0x21, 0x0f, 0x50, 0xf7 } } },
        { "Roland JD-800", "Tone A / TVF::Cutoff Frequency", 80, { { 0xf0, 0x41, 0x10, 0x3d, 0x12, 0x00, 0x01, 0x05, 0x50, 0x2a, 0xf7 } } },
        { "Roland JD-800", "Tone B / WG::Waveform", 2, { { 0xf0, 0x41, 0x10, 0x3d, 0x12, 0x00, 0x01, 0x37, 0x00, 0x02, 0x46, 0xf7 } } },
        { "Roland JD-990", "Tone A / TVF::Cutoff Frequency", 80, { { 0xf0, 0x41, 0x10, 0x57, 0x12, 0x03, 0x00, 0x01, 0x0f, 0x50, 0x1d, 0xf7 } } },
        { "Roland JD-990", "Tone A / WG::Waveform", 150, { { 0xf0, 0x41, 0x10, 0x57, 0x12, 0x03, 0x00, 0x00, 0x77, 0x01, 0x16, 0x6f, 0xf7 } } },
        { "Roland JD-990", "Structure::Tone A/B Structure", 2, { { 0xf0, 0x41, 0x10, 0x57, 0x12, 0x03, 0x00, 0x00, 0x28, 0x02, 0x53, 0xf7 } } },
        { "Roland D-110", "Partial 1 / Filter::Cutoff", 80, { { 0xf0, 0x41, 0x10, 0x16, 0x12, 0x04, 0x00, 0x25, 0x50, 0x07, 0xf7 } } },
        { "Roland D-110", "Global::Partial Mute 1-4", 3, { { 0xf0, 0x41, 0x10, 0x16, 0x12, 0x04, 0x00, 0x0c, 0x03, 0x6d, 0xf7 } } },
        { "Roland U-220", "Vibrato LFO::Rate", 40, { { 0xf0, 0x41, 0x10, 0x2b, 0x12, 0x10, 0x10, 0x2a, 0x28, 0x0e, 0xf7 } } },
        { "Roland U-220", "Pitch::Coarse", 44, { { 0xf0, 0x41, 0x10, 0x2b, 0x12, 0x10, 0x10, 0x21, 0x2c, 0x13, 0xf7 } } },
        { "Roland INTEGRA-7", "SN-S Partial 1::Filter Cutoff", 100, { { 0xf0, 0x41, 0x10, 0x00, 0x00, 0x64, 0x12, 0x19, 0x01, 0x20, 0x0c, 0x64, 0x56, 0xf7 } } },
        { "Roland INTEGRA-7", "SN-S Partial 2::OSC Pitch", 52, { { 0xf0, 0x41, 0x10, 0x00, 0x00, 0x64, 0x12, 0x19, 0x01, 0x21, 0x03, 0x34, 0x0e, 0xf7 } } },
        { "Roland INTEGRA-7", "PCM-S Partial 2::LFO1 Rate", 100, { { 0xf0, 0x41, 0x10, 0x00, 0x00, 0x64, 0x12, 0x19, 0x00, 0x22, 0x6e, 0x06, 0x04, 0x4d, 0xf7 } } },
        { "Roland INTEGRA-7", "PCM-S MFX::MFX Parameter 1", 32868, { { 0xf0, 0x41, 0x10, 0x00, 0x00, 0x64, 0x12, 0x19, 0x00, 0x02, 0x11, 0x08, 0x00, 0x06, 0x04, 0x42, 0xf7 } } },
        { "Kawai K1 & K1m & K1r", "Source 2::Coarse", 96, { { 0xf0, 0x40, 0x00, 0x10, 0x00, 0x03, 0x1c, 0x02, 0x60, 0xf7 } } },
        { "Kawai K1 & K1m & K1r", "Source 3::Wave", 200, { { 0xf0, 0x40, 0x00, 0x10, 0x00, 0x03, 0x23, 0x05, 0x48, 0xf7 } } },
        { "Kawai K1 & K1m & K1r", "Vibrato LFO::Speed", 35, { { 0xf0, 0x40, 0x00, 0x10, 0x00, 0x03, 0x10, 0x00, 0x23, 0xf7 } } },
        { "Kawai K4 & K4r", "Filter 2::Cutoff", 80, { { 0xf0, 0x40, 0x00, 0x10, 0x00, 0x04, 0x37, 0x04, 0x50, 0xf7 } } },
        { "Kawai K4 & K4r", "Source 4::Wave", 131, { { 0xf0, 0x40, 0x00, 0x10, 0x00, 0x04, 0x24, 0x07, 0x03, 0xf7 } } },
        { "Kawai K4 & K4r", "Sources::Effect [K4] / Output [K4r]", 5, { { 0xf0, 0x40, 0x00, 0x10, 0x00, 0x04, 0x0b, 0x00, 0x05, 0xf7 } } },
        { "Waldorf Microwave II & XT & XTk", "Filter 1::Cutoff", 100, { { 0xf0, 0x3e, 0x0e, 0x00, 0x20, 0x00, 0x00, 0x3e, 0x64, 0xf7 } } },
        { "Waldorf Microwave II & XT & XTk", "Oscillator 1::Octave", 76, { { 0xf0, 0x3e, 0x0e, 0x00, 0x20, 0x00, 0x00, 0x01, 0x4c, 0xf7 } } },
        { "Waldorf Microwave II & XT & XTk", "Wave Envelope::Trigger", 2, { { 0xf0, 0x3e, 0x0e, 0x00, 0x20, 0x00, 0x01, 0x0d, 0x02, 0xf7 } } },
        { "E-mu Proteus 2000 family", "Layer 1 / Filter::Frequency", 200,
          { { 0xf0, 0x18, 0x0f, 0x00, 0x55, 0x01, 0x02, 0x01, 0x07, 0x7f, 0x7f, 0xf7 },
            { 0xf0, 0x18, 0x0f, 0x00, 0x55, 0x01, 0x02, 0x02, 0x07, 0x00, 0x00, 0xf7 },
            { 0xf0, 0x18, 0x0f, 0x00, 0x55, 0x01, 0x02, 0x02, 0x0c, 0x48, 0x01, 0xf7 } } },
        { "E-mu Proteus 2000 family", "Common / Link 1::Volume", -10,
          { { 0xf0, 0x18, 0x0f, 0x00, 0x55, 0x01, 0x02, 0x01, 0x07, 0x7f, 0x7f, 0xf7 },
            { 0xf0, 0x18, 0x0f, 0x00, 0x55, 0x01, 0x02, 0x02, 0x0a, 0x76, 0x7f, 0xf7 } } },
        { "E-mu Proteus 2000 family", "Layer 3 / LFO 1::Shape", -1,
          { { 0xf0, 0x18, 0x0f, 0x00, 0x55, 0x01, 0x02, 0x01, 0x07, 0x7f, 0x7f, 0xf7 },
            { 0xf0, 0x18, 0x0f, 0x00, 0x55, 0x01, 0x02, 0x02, 0x07, 0x02, 0x00, 0xf7 },
            { 0xf0, 0x18, 0x0f, 0x00, 0x55, 0x01, 0x02, 0x02, 0x0d, 0x7f, 0x7f, 0xf7 } } },
        // NRPN through CC 99, 98, 6 and 38.
        { "Dave Smith Instruments Mopho", "Filter::Frequency", 164, { { 0xb0, 0x63, 0x00 }, { 0xb0, 0x62, 0x0f }, { 0xb0, 0x06, 0x01 }, { 0xb0, 0x26, 0x24 } } },
        { "Dave Smith Instruments Mopho", "Modulation 1::Amount", 97, { { 0xb0, 0x63, 0x00 }, { 0xb0, 0x62, 0x42 }, { 0xb0, 0x06, 0x00 }, { 0xb0, 0x26, 0x61 } } },
        { "Dave Smith Instruments Mopho", "Feedback / Audio In::Audio Input Level", 100, { { 0xb0, 0x63, 0x00 }, { 0xb0, 0x62, 0x74 }, { 0xb0, 0x06, 0x00 }, { 0xb0, 0x26, 0x64 } } },
        { "Dave Smith Instruments Mopho Keyboard", "Filter::Frequency", 164, { { 0xb0, 0x63, 0x00 }, { 0xb0, 0x62, 0x0f }, { 0xb0, 0x06, 0x01 }, { 0xb0, 0x26, 0x24 } } },
        { "Dave Smith Instruments Mopho Keyboard", "Modulation 1::Amount", 97, { { 0xb0, 0x63, 0x00 }, { 0xb0, 0x62, 0x42 }, { 0xb0, 0x06, 0x00 }, { 0xb0, 0x26, 0x61 } } },
        { "Dave Smith Instruments Mopho Keyboard", "Feedback / Audio In::Feedback Gain", 100, { { 0xb0, 0x63, 0x00 }, { 0xb0, 0x62, 0x6e }, { 0xb0, 0x06, 0x00 }, { 0xb0, 0x26, 0x64 } } },
    };
    const auto lists = shippedLists();
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.list) + ": " + c.paramId + " = " + juce::String (c.value);
        const auto* list = listNamed (lists, c.list);
        ASSERT_NE (list, nullptr) << what;
        const auto* p = rowWithId (list->config.params, c.paramId);
        ASSERT_NE (p, nullptr) << what;
        EXPECT_EQ (sentFor (*list, *p, c.value), c.expected) << what;
    }

    // The U-220 table's Part 3 example: the list's Part 1 row moved to Part 3's address.
    const auto* u220 = listNamed (lists, "Roland U-220");
    ASSERT_NE (u220, nullptr);
    const auto* tone = rowWithId (u220->config.params, "Tone::Tone");
    ASSERT_NE (tone, nullptr);
    auto part3 = *tone;
    part3.sysexAddress[1] = 0x12;
    EXPECT_EQ (sentFor (*u220, part3, 10),
               (std::vector<Bytes> { { 0xf0, 0x41, 0x10, 0x2b, 0x12, 0x10, 0x12, 0x19, 0x0a, 0x3b, 0xf7 } }));
}

// Every section of each list written from a shared table: its first and last
// rows carry the table's name, address and value bytes, and a range that lies
// inside the table's (a few ranges are cut to what both readings of a source allow).
TEST (ShippedListContent, TheTableListsKeepTheirTablesRows)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("param-sources");
    const auto lists = shippedLists();
    for (const auto* name : tableLists)
    {
        const auto* list = listNamed (lists, name);
        ASSERT_NE (list, nullptr) << name;
        const auto table = tableRows (name);
        ASSERT_FALSE (table.empty()) << name;
        EXPECT_LE (list->config.rowCount, (int) table.size()) << name;
        EXPECT_GE (list->config.rowCount, (int) table.size() - 20) << name;

        std::map<juce::String, std::vector<const Parameters::ParamDef*>> sections;
        for (const auto& p : list->config.params)
            sections[p.section].push_back (&p);
        for (const auto& [section, rows] : sections)
            for (const auto* p : { rows.front(), rows.back() })
            {
                const auto what = juce::String (name) + ": " + p->paramId();
                const auto row = std::find_if (table.begin(), table.end(), [&] (const TableRow& t) {
                    return t.section == p->section && t.name == p->name;
                });
                ASSERT_NE (row, table.end()) << what;
                if (row->kind == "nrpn")
                {
                    EXPECT_EQ (p->protocol, Parameters::ParamDef::nrpn) << what;
                    EXPECT_EQ (p->nrpnMsb, row->address[0]) << what;
                    EXPECT_EQ (p->nrpnLsb, row->address[1]) << what;
                    EXPECT_GE (p->minValue, row->min) << what;
                    EXPECT_LE (p->maxValue, row->max) << what;
                    continue;
                }
                EXPECT_EQ (p->protocol, Parameters::ParamDef::sysex) << what;
                // A layer's E-mu rows carry the layer after the table's ID.
                EXPECT_TRUE (std::equal (row->address.begin(), row->address.end(), p->sysexAddress.begin(),
                                         p->sysexAddress.begin() + (long) std::min (row->address.size(), p->sysexAddress.size())))
                    << what;
                EXPECT_EQ (p->sysexAddress.size() - row->address.size(), section.startsWith ("Layer ") ? 1u : 0u) << what;
                const auto width = SysExBuilder::encodingWidth (p->sysexEncoding);
                EXPECT_EQ (width, row->bytes.startsWith ("2") ? 2 : row->bytes.startsWith ("4") ? 4 : 1) << what;
                EXPECT_GE (p->sysexRawMin, row->min) << what;
                EXPECT_LE (p->sysexRawMax, row->max) << what;
                EXPECT_LE ((int) p->usage.size(), row->valueNames) << what;
            }
    }
}

// The real JV-1080 patch in the shared dumps, read in place: every row of the
// list lies in the dump (a user patch at 11 6B, the temporary patch's layout)
// and every stored value is inside its row's range.
TEST (ShippedListContent, TheJv1080ListFitsARealPatchDump)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("dumps");
    const auto lists = shippedLists();
    const auto* jv = listNamed (lists, "Roland JV-1080");
    ASSERT_NE (jv, nullptr);

    const auto [blocks, stored] = readRolandDump ("RolandJV1080/Super JV Pad.syx", jv->sysex.modelId, 4);
    EXPECT_EQ (blocks.size(), 5u);

    ASSERT_EQ (jv->config.rowCount, 571);
    for (const auto& p : jv->config.params)
    {
        auto address = p.sysexAddress;
        ASSERT_EQ (address.size(), 4u) << p.paramId();
        EXPECT_EQ (address[0], 0x03) << p.paramId();
        address[0] = 0x11;
        address[1] = 0x6b;
        Bytes value;
        for (int k = 0; k < SysExBuilder::encodingWidth (p.sysexEncoding); ++k)
        {
            const auto at = stored.find (RolandMemory::number (address) + k);
            ASSERT_NE (at, stored.end()) << p.paramId();
            value.push_back (at->second);
        }
        const auto raw = SysExBuilder::decodeValue (p.sysexEncoding, value.data(), (int) value.size());
        EXPECT_GE (raw, p.sysexRawMin) << p.paramId();
        EXPECT_LE (raw, p.sysexRawMax) << p.paramId();
    }
}

// Values written through each Roland companion written from a table come back
// when the simulated synth is read: the first and last row of the list and a
// row of every value width it uses.
TEST (ShippedListContentThreads, EachTableRolandListReadsBackWhatWasWritten)
{
    const auto lists = shippedLists();
    int read = 0;
    for (const auto* name : tableLists)
    {
        const auto* list = listNamed (lists, name);
        ASSERT_NE (list, nullptr) << name;
        if (! juce::String (name).startsWith ("Roland"))
            continue;
        ASSERT_TRUE (list->companionUsable) << name;
        ASSERT_TRUE (list->sysex.messageTemplate.isEmpty() && ! list->sysex.ipr) << name;

        std::vector<Parameters::ParamDef> rows { list->sysexRows.front(), list->sysexRows.back() };
        std::set<int> widths;
        for (const auto& p : list->sysexRows)
            if (widths.insert (SysExBuilder::encodingWidth (p.sysexEncoding)).second)
                rows.push_back (p);

        const auto addressLength = (int) rows.front().sysexAddress.size();
        RolandMemory memory (list->sysex.modelId, addressLength);
        std::vector<int> written;
        for (const auto& p : rows)
        {
            const int value = p.sysexRawMax > p.sysexRawMin ? p.sysexRawMax - 1 : p.sysexRawMax;
            written.push_back (value);
            for (const auto& m : SysExBuilder::buildSysExMessagesForParam (list->sysex, p, value, 1))
            {
                Fetch::RolandSysEx::Dt1 dt1;
                ASSERT_TRUE (Fetch::RolandSysEx::parseDt1 (Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize()),
                                                           list->sysex.modelId, addressLength, dt1)) << name;
                memory.write (dt1.address, dt1.data);
            }
        }
        RolandMemory::Options options;
        options.identityReply = identityReplyOf (list->sysex);
        SimulatedSynth synth;
        synth.setResponder (memory.responder (options));

        Parameters::SynthConfig config;
        config.device = list->config.device;
        config.sysexDevice = list->sysex;
        config.params = rows;
        const auto result = Parameters::SysExReader::read (config, synth);
        EXPECT_TRUE (result.error.isEmpty()) << name << ": " << result.error;
        EXPECT_FALSE (result.wrongModel) << name;
        ASSERT_EQ (result.values.size(), rows.size()) << name;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            EXPECT_EQ (result.values[i].first, rows[i].paramId()) << name;
            EXPECT_EQ (result.values[i].second, written[i]) << name << ": " << rows[i].paramId();
        }
        ++read;
    }
    EXPECT_EQ (read, 9);
}
