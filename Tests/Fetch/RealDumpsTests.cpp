// Real dumps of the models the built-in profiles name, read as the Get patches
// panel reads a user's dump file. The names each check expects are decoded
// here, from the layout in the maker's document named beside the file, not
// through the profile.
#include "Fetch/BuiltinProfiles.h"
#include "Fetch/Codecs.h"
#include "Fetch/DumpFile.h"
#include "Fetch/Fetcher.h"
#include "Support/SharedData.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <numeric>
#include <set>

namespace SlotStatus = Fetch::SlotStatus;
using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

namespace
{
    juce::File dumpsFolder() { return Tavorin::Testing::sharedData ("dumps"); }

    // The test's own split of the file, for its own decoding of the names.
    Messages messagesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto* p = static_cast<const uint8_t*> (block.getData());
        Messages out;
        Bytes current;
        bool inside = false;
        for (size_t i = 0; i < block.getSize(); ++i)
        {
            if (p[i] == 0xf0)
            {
                current = { 0xf0 };
                inside = true;
            }
            else if (inside)
            {
                current.push_back (p[i]);
                if (p[i] == 0xf7)
                {
                    out.push_back (current);
                    inside = false;
                }
            }
        }
        return out;
    }

    juce::String ascii (const uint8_t* p, size_t length)
    {
        juce::String text;
        for (size_t i = 0; i < length && p[i] != 0; ++i)
            text += juce::String::charToString (p[i] >= 0x20 && p[i] < 0x7f ? (juce::juce_wchar) p[i] : ' ');
        return text.trim();
    }

    // "Packed MS bit": each group of eight bytes is a byte of high bits, bit 0
    // for the first of the seven that follow.
    Bytes unpackMsBit (const Bytes& m, size_t from, size_t trailer = 1)
    {
        Bytes out;
        for (size_t g = from; g < m.size() - trailer; g += 8)
            for (size_t k = 1; k < 8 && g + k < m.size() - trailer; ++k)
                out.push_back ((uint8_t) ((m[g + k] & 0x7f) | (((m[g] >> (k - 1)) & 1) << 7)));
        return out;
    }

    // Name of a program that is one message with its data packed after a
    // header of `header` bytes.
    std::function<juce::String (const Messages&, size_t)> packedName (size_t header, size_t offset, size_t length)
    {
        return [=] (const Messages& all, size_t i) {
            const auto data = unpackMsBit (all[i], header);
            return data.size() >= offset + length ? ascii (data.data() + offset, length) : juce::String ("<short>");
        };
    }

    std::function<juce::String (const Messages&, size_t)> plainName (size_t at, size_t length)
    {
        return [=] (const Messages& all, size_t i) { return ascii (all[i].data() + at, length); };
    }

    struct Check
    {
        int slotIndex;       // the slot the program belongs in
        size_t message;      // the file's message that holds its name
    };

    struct DumpCase
    {
        const char* file;
        const char* profileId;
        int programs;                       // programs the file holds
        int firstSlot;                      // slot of its first program
        std::vector<Check> checks;
        std::function<juce::String (const Messages&, size_t)> nameOf;  // empty: the model has no names
        const char* document;
    };

    // Sequential programs are one message each: F0 01|10 id 02 bank program data F7.
    const DumpCase cases[] = {
        // DSI Mopho x4 operation manual, MIDI implementation: banks of 128, name at unpacked byte 184, 16 characters.
        { "Mopho_x4_AllBanks_V1.01.syx", "dsi-mopho-x4", 512, 0, { { 0, 0 }, { 130, 130 }, { 511, 511 } },
          packedName (6, 184, 16), "Mopho x4 manual" },
        // Prophet X user's guide, appendix E: banks 0-7 of 128, 4096 bytes packed MS bit; name at byte 418 (20).
        { "PX_Programs_v2.0.syx", "sequential-prophet-x", 512, 0, { { 0, 0 }, { 200, 200 }, { 511, 511 } },
          packedName (6, 418, 20), "Prophet X user's guide" },
        // Trigon-6 user's guide, MIDI implementation: banks of 100, 1024 bytes; name at byte 116 (20).
        { "Sequential_Trigon6/T6_Programs_v1.0.syx", "sequential-trigon-6", 500, 0, { { 0, 0 }, { 101, 101 }, { 499, 499 } },
          packedName (6, 116, 20), "Trigon-6 user's guide" },
        // OB-X8 manual: Oberheim id 10, model 58; the one program is bank 0 program 22; name at byte 102 (20).
        { "Oberheim_OBX8/OBx8-prest.syx", "oberheim-ob-x8", 1, 22, { { 22, 0 } }, packedName (6, 102, 20), "OB-X8 manual" },
        // TEO-5 factory programs: Oberheim id 10, model 5A, banks of 16; name at byte 159 (20).
        { "Oberheim_Teo5/TEO5_Factory_Programs_v1.00.syx", "oberheim-teo-5", 256, 0, { { 0, 0 }, { 17, 17 }, { 255, 255 } },
          packedName (6, 159, 20), "TEO-5 manual" },
        // DeepMind 12 user manual, SysEx: F0 00 20 32 20 dev 02 version bank program, 242 bytes packed; name at 223 (16).
        { "DM12_-_Juno_106_Presets_H.syx", "behringer-deepmind-12", 128, 7 * 128, { { 7 * 128, 0 }, { 7 * 128 + 127, 127 } },
          packedName (10, 223, 16), "DeepMind 12 user manual" },
        // Pro-800: program number 0-399 as two 7-bit bytes after 78, data packed from byte 11; name at 150 (20).
        { "Behringer_Pro_800/PRO-800_Presets_v1.4.4.syx", "behringer-pro-800", 100, 0, { { 0, 0 }, { 99, 99 } },
          packedName (11, 150, 20), "none found: the layout of the dump itself" },
        // WAVE user manual, SysEx: F0 00 20 32 00 01 39 00 74 06 bank preset version, 121 data bytes with the
        // 16-character name first, checksum. This bank was never renamed: every name is sixteen 1s.
        { "Behringer_Wave/bankA.syx", "behringer-wave", 100, 0, { { 0, 0 }, { 57, 57 }, { 99, 99 } }, plainName (13, 16),
          "WAVE user manual" },
        // Bass Station II: patch number at byte 8; the 16-character name at byte 137.
        { "NovationBassStationII_FactoryPack.syx", "novation-bass-station-2", 128, 0, { { 0, 0 }, { 1, 1 }, { 127, 127 } },
          plainName (137, 16), "none found: the factory pack itself" },
        // K5000 MIDI implementation, one single dump: F0 40 ch 20 00 0A 00 bank number, checksum, common data with the
        // 8-character name at byte 40 of the data counted from the checksum.
        { "Kawai_K5000/single sound bank A patch 1.syx", "kawai-k5000", 1, 0, { { 0, 0 } }, plainName (9 + 40, 8),
          "K5000 MIDI implementation" },
        // reface DX data list: bulk header, common block (30 00 00) with the 10-character name first, four operators, footer.
        { "refaceDX-00-Piano_1___.syx", "yamaha-reface-dx", 1, 0, { { 0, 1 } }, plainName (11, 10), "reface DX data list" },
        // Kyra: F0 3E 22 dev 00 ...; the 22-character name ends the patch before the checksum.
        { "Waldorf_Kya_Okb_TON.syx", "waldorf-kyra", 1, 0, { { 0, 0 } }, plainName (210, 22), "none found" },
        // Waldorf M: F0 3E 30 dev 72 01, the name first (23 characters).
        { "Waldorf_M/Wavetable-El.-Piano.syx", "waldorf-m", 1, 0, { { 0, 0 } }, plainName (6, 23), "none found" },
        // Pulse: F0 3E 0B dev 00 program data checksum F7, 77 bytes; no names.
        { "Waldorf_Pulse/waldorf_pulse_test.syx", "waldorf-pulse", 1, 0, { { 0, 0 } }, {}, "Pulse manual, SysEx" },
        // JV-1080 owner's manual, MIDI implementation: user patch 107 at 11 6B 00 00, common (12-character name
        // first) and the tones at 10 00, 12 00, 14 00, 16 00.
        { "RolandJV1080/Super JV Pad.syx", "roland-jv-1080", 1, 107, { { 107, 0 } }, plainName (9, 12),
          "JV-1080 owner's manual" },
        // D-50 owner's manual, MIDI implementation: the working patch at 00 00 00, 448 bytes; the patch name (18)
        // at byte 384 in the D-50's own character table. Nothing names a slot, so it lands in the first.
        { "Roland_D50/vibraphone edit buffer.syx", "roland-d-50", 1, 0, { { 0, 6 } },
          [] (const Messages& all, size_t i) {
              // Byte 384 is byte 0 of the seventh 64-byte block (00 03 00).
              const juce::String table (" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890-");
              juce::String text;
              for (size_t k = 0; k < 18; ++k)
                  text += juce::String::charToString (table[(int) (all[i][8 + k] & 0x3f)]);
              return text.trim();
          },
          "D-50 owner's manual" },
        // minilogue xd MIDI implementation: F0 42 3g 00 01 51 4C, program number in two 7-bit bytes, then the
        // program packed; it starts "PROG" and the 12-character name.
        { "KorgMinilogueXD/1982theme.syx", "korg-minilogue-xd", 1, 53, { { 53, 0 } }, packedName (9, 4, 12),
          "minilogue xd MIDI implementation" },
    };

    void PrintTo (const DumpCase& c, std::ostream* os) { *os << c.file; }

    std::string caseName (const ::testing::TestParamInfo<DumpCase>& info)
    {
        auto name = juce::File::createFileWithoutCheckingPath (info.param.file).getFileNameWithoutExtension().toStdString();
        for (auto& c : name)
            if (! std::isalnum ((unsigned char) c))
                c = '_';
        return name;
    }
}

class RealDumps : public ::testing::TestWithParam<DumpCase> {};

TEST_P (RealDumps, ReadWithTheModelsProfileGiveItsProgramsInTheirSlots)
{
    const auto& c = GetParam();
    const auto* profile = Fetch::BuiltinProfiles::find (c.profileId);
    ASSERT_NE (profile, nullptr) << c.profileId;
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("dumps");
    const auto file = dumpsFolder().getChildFile (c.file);
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    const auto messages = messagesOf (file);

    Messages loaded;
    juce::String loadError;
    ASSERT_TRUE (Fetch::DumpFile::load (file, loaded, loadError)) << loadError;
    const auto read = Fetch::DumpFile::read (*profile, loaded, file.getFileName(), 0, 1, Fetch::BankNumbers::manual);
    const auto& result = read.result;
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (read.leftOut, 0);
    ASSERT_EQ ((int) result.slots.size(), c.programs);

    for (int i = 0; i < c.programs; ++i)
        EXPECT_EQ (result.slots[(size_t) i].status, SlotStatus::ok) << "slot " << result.slots[(size_t) i].index;
    EXPECT_EQ (result.slots.front().index, c.firstSlot);

    for (const auto& check : c.checks)
    {
        const auto it = std::find_if (result.slots.begin(), result.slots.end(),
                                      [&] (const Fetch::SlotResult& s) { return s.index == check.slotIndex; });
        ASSERT_NE (it, result.slots.end()) << "slot " << check.slotIndex;
        const auto expected = c.nameOf ? c.nameOf (messages, check.message) : juce::String();
        if (c.nameOf)
        {
            EXPECT_TRUE (expected.isNotEmpty()) << "the test's own decoding found no name (" << c.document << ")";
        }
        EXPECT_EQ (it->name, expected) << "slot " << check.slotIndex << " (" << c.document << ")";
        EXPECT_FALSE (it->messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P (Files, RealDumps, ::testing::ValuesIn (cases), caseName);

// Programs assembled byte by byte from the format in the maker's document, for
// models whose real dump file is not at hand: each carries its own name at the
// documented place, so a slot shows the name of the program that belongs in it.
namespace
{
    Bytes asciiName (const juce::String& name, size_t length)
    {
        Bytes out (length, (uint8_t) ' ');
        for (size_t i = 0; i < length && i < (size_t) name.length(); ++i)
            out[i] = (uint8_t) name[(int) i];
        return out;
    }

    uint8_t sum7 (const Bytes& data) { return (uint8_t) (std::accumulate (data.begin(), data.end(), 0u) & 0x7f); }

    // "Packed MS bit", the inverse of unpackMsBit above.
    Bytes packMsBit (const Bytes& data)
    {
        Bytes out;
        for (size_t g = 0; g < data.size(); g += 7)
        {
            uint8_t high = 0;
            const auto n = std::min<size_t> (7, data.size() - g);
            for (size_t k = 0; k < n; ++k)
                high = (uint8_t) (high | (((data[g + k] >> 7) & 1) << k));
            out.push_back (high);
            for (size_t k = 0; k < n; ++k)
                out.push_back ((uint8_t) (data[g + k] & 0x7f));
        }
        return out;
    }

    struct Placed
    {
        int bank;       // the bank number the dump carries
        int program;    // the program number the dump carries
        int slotIndex;  // the slot it belongs in
    };

    struct DocumentedCase
    {
        const char* name;
        const char* profileId;
        std::function<Bytes (int bank, int program, const juce::String& name)> dump;
        std::vector<Placed> programs;
        bool namesRead;      // false: the document does not place the name
        const char* document;
    };

    const DocumentedCase documentedCases[] = {
        // WAVE user manual, SysEx: 74 06 bank preset version D0..D120 checksum; D0-D15 the preset name.
        { "BehringerWave", "behringer-wave",
          [] (int bank, int program, const juce::String& name) {
              Bytes data = asciiName (name, 16);
              data.resize (121, 0x0c);
              Bytes m { 0xf0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x39, 0x00, 0x74, 0x06, (uint8_t) bank, (uint8_t) program, 0x00 };
              std::copy (data.begin(), data.end(), std::back_inserter (m));
              m.push_back (sum7 (data));
              m.push_back (0xf7);
              return m;
          },
          { { 0, 0, 0 }, { 0, 42, 42 }, { 1, 0, 100 }, { 1, 99, 199 } }, true, "WAVE user manual" },
        // Morpheus Operation Manual, MIDI implementation chapter: F0 18 0C dd 01 version preset-lo preset-hi, the
        // parameters as 14-bit words low byte first (offset 0: 12 name characters), checksum, F7.
        { "EmuMorpheus", "emu-morpheus",
          [] (int, int program, const juce::String& name) {
              Bytes words;
              for (auto c : asciiName (name, 12))
                  words.insert (words.end(), { c, 0x00 });
              words.resize (2 * 278, 0x00);
              Bytes m { 0xf0, 0x18, 0x0c, 0x00, 0x01, 0x01, (uint8_t) (program & 0x7f), (uint8_t) (program >> 7) };
              std::copy (words.begin(), words.end(), std::back_inserter (m));
              m.push_back (sum7 (words));
              m.push_back (0xf7);
              return m;
          },
          { { 0, 0, 0 }, { 0, 63, 63 }, { 0, 127, 127 } }, true, "Morpheus Operation Manual" },
        // Pro 3 User's Guide, appendix F: F0 01 31 02 bank program, 4096 bytes packed MS bit, F7. The appendix
        // does not say where the name lies, so only the slots are checked.
        { "SequentialPro3", "sequential-pro-3",
          [] (int bank, int program, const juce::String&) {
              Bytes m { 0xf0, 0x01, 0x31, 0x02, (uint8_t) bank, (uint8_t) program };
              const auto packed = packMsBit (Bytes (4096, 0x00));
              std::copy (packed.begin(), packed.end(), std::back_inserter (m));
              m.push_back (0xf7);
              return m;
          },
          { { 0, 0, 0 }, { 0, 127, 127 }, { 3, 100, 484 }, { 7, 127, 1023 } }, false, "Pro 3 User's Guide" },
    };

    void PrintTo (const DocumentedCase& c, std::ostream* os) { *os << c.name; }
}

class DocumentedDumps : public ::testing::TestWithParam<DocumentedCase> {};

TEST_P (DocumentedDumps, ReadWithTheModelsProfileGiveEachProgramItsSlotAndName)
{
    const auto& c = GetParam();
    const auto* profile = Fetch::BuiltinProfiles::find (c.profileId);
    ASSERT_NE (profile, nullptr) << c.profileId;

    Messages messages;
    for (const auto& p : c.programs)
        messages.push_back (c.dump (p.bank, p.program, "Prog " + juce::String (p.slotIndex)));

    const auto read = Fetch::DumpFile::read (*profile, messages, "assembled.syx", 0, 1, Fetch::BankNumbers::manual);
    EXPECT_EQ (read.result.error, "");
    EXPECT_EQ (read.leftOut, 0);
    ASSERT_EQ (read.result.slots.size(), c.programs.size());
    for (const auto& p : c.programs)
    {
        const auto it = std::find_if (read.result.slots.begin(), read.result.slots.end(),
                                      [&] (const Fetch::SlotResult& s) { return s.index == p.slotIndex; });
        ASSERT_NE (it, read.result.slots.end()) << "slot " << p.slotIndex << " (" << c.document << ")";
        EXPECT_EQ (it->status, SlotStatus::ok) << "slot " << p.slotIndex;
        if (c.namesRead)
        {
            EXPECT_EQ (it->name, "Prog " + juce::String (p.slotIndex)) << "slot " << p.slotIndex << " (" << c.document << ")";
        }
    }
}

namespace
{
    std::string documentedCaseName (const ::testing::TestParamInfo<DocumentedCase>& param) { return param.param.name; }
}

INSTANTIATE_TEST_SUITE_P (Formats, DocumentedDumps, ::testing::ValuesIn (documentedCases), documentedCaseName);

// The Alpha Juno owner's manual's bulk dump: 16 messages of 4 tones, each tone 32
// bytes sent as low-nibble-first pairs, its name in bytes 21-30 as 6-bit indexes
// of the tone name table with other settings in the top two bits.
namespace
{
    Bytes alphaJunoBulk (const juce::StringArray& names)
    {
        const juce::String table ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -");
        Bytes file;
        for (int first = 0; first < names.size(); first += 4)
        {
            Bytes m { 0xf0, 0x41, 0x37, 0x00, 0x23, 0x20, 0x01, 0x00, (uint8_t) first };
            for (int t = first; t < first + 4; ++t)
            {
                Bytes tone (32, 0x25);
                for (int c = 0; c < 10; ++c)
                {
                    const auto index = table.indexOfChar (c < names[t].length() ? names[t][c] : ' ');
                    tone[(size_t) (21 + c)] = (uint8_t) (((c % 4) << 6) | index);
                }
                for (auto b : tone)
                    m.insert (m.end(), { (uint8_t) (b & 0x0f), (uint8_t) (b >> 4) });
            }
            m.push_back (0xf7);
            file.insert (file.end(), m.begin(), m.end());
        }
        return file;
    }
}

TEST (DocumentedBulkDumps, AlphaJunoTonesReadFourAMessageWithTheirNames)
{
    juce::StringArray names;
    for (int i = 0; i < 64; ++i)
        names.add ("Tone-" + juce::String (i + 1));

    for (const char* id : { "roland-alpha-juno", "roland-mks-50" })
    {
        const auto* profile = Fetch::BuiltinProfiles::find (id);
        ASSERT_NE (profile, nullptr) << id;

        const auto bytes = alphaJunoBulk (names);
        ASSERT_EQ (bytes.size(), (size_t) (16 * 266));
        Messages messages;
        for (size_t start = 0; start < bytes.size(); start += 266)
            messages.emplace_back (bytes.begin() + (std::ptrdiff_t) start, bytes.begin() + (std::ptrdiff_t) (start + 266));

        const auto read = Fetch::DumpFile::read (*profile, messages, "bulk.syx", 0, 1, Fetch::BankNumbers::manual);
        EXPECT_EQ (read.result.error, "") << id;
        ASSERT_EQ (read.result.slots.size(), (size_t) 64) << id;
        for (int slot : { 0, 1, 3, 4, 31, 62, 63 })
        {
            EXPECT_EQ (read.result.slots[(size_t) slot].index, slot) << id;
            EXPECT_EQ (read.result.slots[(size_t) slot].status, SlotStatus::ok) << id << " slot " << slot;
            EXPECT_EQ (read.result.slots[(size_t) slot].name, names[slot]) << id << " slot " << slot;
        }
    }
}

// The K5000's single dump puts its checksum before the data, so the data runs
// up to the byte before F7.
TEST (RealDumpsK5000, DataEndsAtTheLastByteBeforeF7)
{
    const auto* profile = Fetch::BuiltinProfiles::find ("kawai-k5000");
    ASSERT_NE (profile, nullptr);
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("dumps");
    const auto file = dumpsFolder().getChildFile ("Kawai_K5000/single sound bank A patch 1.syx");
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    const auto messages = messagesOf (file);
    ASSERT_EQ (messages.size(), 1u);
    Bytes data;
    ASSERT_TRUE (Fetch::Fetcher::decode (*profile, messages, data));
    const auto& m = messages.front();
    EXPECT_EQ (data, Bytes (m.begin() + 9, m.end() - 1)) << "K5000 MIDI implementation: checksum, then data, then F7";
}

// A profile shown as "Verified" tells the user it was read from a real unit.
// Each names here what confirms it: a real dump of the shared folder (read by
// RealDumps above) or a maker's document, or says that nothing does.
namespace
{
    struct VerifiedSource
    {
        const char* profileId;
        const char* dumpFile;   // in the shared dumps folder; empty: none
        const char* document;   // the maker's document; empty: none
    };

    const VerifiedSource verifiedSources[] = {
        { "audiothingies-micromonsta-2", "", "" },
        { "arturia-microfreak", "", "" },
        { "arturia-minifreak", "", "" },
        { "dreadbox-typhon", "", "" },
        { "dsi-mopho", "", "" },
        { "elektron-digitakt-2", "", "" },
        { "elektron-digitone-2", "", "" },
        { "elektron-syntakt", "", "" },
        { "kodamo-mask1ex", "", "" },
        { "modal-carbon8", "", "" },
        { "modal-cobalt8", "", "" },
        { "novation-bass-station-2", "NovationBassStationII_FactoryPack.syx", "" },
        { "roland-gaia-2", "", "" },
        { "roland-jv-1080", "RolandJV1080/Super JV Pad.syx", "JV-1080 owner's manual, MIDI implementation" },
        { "roland-se-02", "", "" },
    };
}

TEST (VerifiedProfiles, EachNamesTheDumpOrDocumentThatConfirmsIt)
{
    std::set<juce::String> listed;
    for (const auto& v : verifiedSources)
        listed.insert (v.profileId);

    std::set<juce::String> verified;
    for (const auto& p : Fetch::BuiltinProfiles::all())
        if (p.verified)
            verified.insert (p.id);
    EXPECT_EQ (verified, listed) << "every Verified profile needs a row here";

    std::set<juce::String> readByRealDumps;
    for (const auto& c : cases)
        readByRealDumps.insert (juce::String (c.profileId) + "|" + c.file);

    int unconfirmed = 0;
    for (const auto& v : verifiedSources)
    {
        if (juce::String (v.dumpFile).isNotEmpty())
        {
            EXPECT_EQ (readByRealDumps.count (juce::String (v.profileId) + "|" + v.dumpFile), 1u)
                << v.profileId << ": its dump is not among the files RealDumps reads";
            if (dumpsFolder().isDirectory())
            {
                EXPECT_TRUE (dumpsFolder().getChildFile (v.dumpFile).existsAsFile()) << v.dumpFile;
            }
        }
        else if (juce::String (v.document).isEmpty())
            ++unconfirmed;
    }
    // Nothing at hand confirms these; SOURCES.md lists them under "Verified without a source".
    EXPECT_EQ (unconfirmed, 13);
}
