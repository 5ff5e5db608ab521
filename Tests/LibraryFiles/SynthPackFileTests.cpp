#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/JsonWriter.h"
#include "LibraryFiles/SaveJournal.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Support/LogCapture.h"
#include "Support/SampleSynth.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Tavorin;
using Tavorin::Testing::sampleSynth;

namespace
{
juce::File writePayload (const juce::File& folder, const juce::String& id, const char* payloadJson, bool wrapped = true)
{
    auto file = folder.getChildFile ("synths").getChildFile (id + ".json");
    file.getParentDirectory().createDirectory();
    auto payload = juce::JSON::parse (juce::String::fromUTF8 (payloadJson));
    if (wrapped)
        EXPECT_TRUE (Integrity::atomicWriteWrapped (file, payload, 3, nullptr));
    else
        EXPECT_TRUE (file.replaceWithText (payloadJson));
    return file;
}

struct Loaded
{
    bool ok = false;
    Synthesizer synth;
    Parameters::SynthConfig config;
    int revision = -1;
};

Loaded load (const juce::File& folder, const juce::String& id)
{
    Loaded l;
    l.ok = SynthPackFile { folder }.load (id, l.synth, l.config, &l.revision);
    return l;
}
}

TEST (SynthPackFile, NamesFilesByIdAndRefusesUnsafeIds)
{
    Testing::TempFolder temp;
    SynthPackFile pack { temp.get() };
    EXPECT_EQ (pack.fileFor ("abc"), temp / "synths/abc.json");
    EXPECT_EQ (SynthPackFile::relativePathFor ("abc"), "synths/abc.json");

    Testing::LogCapture log;
    for (auto* id : { "../library", "/etc/passwd", "a/b", "..", "", "~x" })
        EXPECT_EQ (pack.fileFor (id), juce::File()) << id;
    EXPECT_TRUE (log.contains ("SynthPackFile: refusing unsafe synth id \"../library\""));
    EXPECT_EQ (SynthPackFile {}.fileFor ("abc"), juce::File());

    // Nothing is read or written outside "synths".
    ASSERT_TRUE ((temp / "library.json").replaceWithText ("keep"));
    Synthesizer evil;
    evil.id = "../library";
    EXPECT_FALSE (pack.save (evil, nullptr, true, 1, nullptr));
    EXPECT_EQ ((temp / "library.json").loadFileAsString(), "keep");
    auto loaded = load (temp.get(), "../library");
    EXPECT_FALSE (loaded.ok);
}

TEST (SynthPackFile, RoundTripKeepsEverything)
{
    Testing::TempFolder temp;
    SaveJournal journal (temp.get());
    auto synth = sampleSynth();
    Parameters::SynthConfig config;
    config.midiChannel = 4;
    config.synthId = "s1";

    ASSERT_TRUE ((SynthPackFile { temp.get() }.save (synth, &config, false, 8, &journal)));
    EXPECT_TRUE ((temp / ".savejournal").loadFileAsString().contains ("\"path\": \"synths/s1.json\""));

    auto l = load (temp.get(), "s1");
    ASSERT_TRUE (l.ok);
    EXPECT_EQ (l.revision, 8);
    EXPECT_EQ (l.synth.name, "Juno-106");
    EXPECT_EQ (l.synth.nrBase, 0);
    EXPECT_TRUE (l.synth.useGlobalNumbering);
    EXPECT_EQ (l.synth.fetch.profileId, "roland-juno106");
    EXPECT_EQ (l.synth.fetch.deviceId, 3);
    EXPECT_FALSE (l.synth.fetch.keepPatchData);
    EXPECT_EQ (l.synth.fetch.bankNumbers, "alt");
    EXPECT_EQ (l.config.midiChannel, 4);
    ASSERT_EQ (l.synth.configurations.size(), 2u);

    auto& main = l.synth.configurations[0];
    EXPECT_EQ (main.id, "main");
    ASSERT_EQ (main.presets.size(), 2u);
    EXPECT_EQ (main.presets[0].nr, 5);
    EXPECT_EQ (main.presets[0].categoryIds, (std::vector<juce::String> { "c1", "", "c1" }));
    EXPECT_TRUE (main.presets[0].starred);
    EXPECT_EQ (main.presets[0].notes, "warm");
    ASSERT_EQ (main.modifieds.size(), 2u);
    EXPECT_TRUE (main.modifieds["p0"].empty());
    ASSERT_EQ (main.modifieds["p1"].size(), 1u);
    EXPECT_EQ (main.modifieds["p1"][0].name, "Brighter");
    EXPECT_EQ (main.modifieds["p1"][0].values[1], (std::pair<juce::String, int> { "::Level", -3 }));
    EXPECT_EQ (main.activeModifiedIds["p1"], "v1");
    EXPECT_EQ (l.synth.configurations[1].name, "Live");
    EXPECT_TRUE (l.synth.configurations[1].banks.empty());
}

TEST (SynthPackFile, WrittenLayoutOfEmptyLists)
{
    auto synth = sampleSynth();
    synth.fetch = {};
    synth.fetch.deviceId = 5;
    synth.fetch.keepPatchData = false;
    auto text = JsonWriter::toString (SynthPackFile::payloadFor (synth, nullptr), true);

    EXPECT_TRUE (text.startsWith (R"({"synth": {"id": "s1", "name": "Juno-106", "manufacturer": "Roland", "nrBase": 0, "useGlobalNumbering": true, "activeConfigurationId": "main"}, "configurations": [)")) << text;
    EXPECT_TRUE (text.contains (R"("favoriteListIds": null, "starred": false, "disliked": false, "notes": ""})")) << text;
    EXPECT_TRUE (text.contains (R"("modifieds": [{"presetId": "p0", "snapshots": []}, {"presetId": "p1", "snapshots": [{"id": "v1", "name": "Brighter", "values": [{"paramId": "Filter::Cutoff", "value": 90}, )")) << text;
    EXPECT_TRUE (text.endsWith (R"({"id": "cfg2", "name": "Live", "banks": null, "presets": null, "modifieds": [], "activeModifiedIds": {}}]})")) << text;
    EXPECT_FALSE (text.contains ("\"parameters\""));

    Synthesizer none;
    none.id = "x";
    none.configurations.clear();
    EXPECT_TRUE (JsonWriter::toString (SynthPackFile::payloadFor (none, nullptr), true).contains ("\"configurations\": null"));
}

TEST (SynthPackFile, ReadsEveryFieldLoosely)
{
    Testing::TempFolder temp;
    struct Case
    {
        const char* nrBase;
        int expected;
    };
    const Case cases[] = { { "0", 0 }, { "1", 1 }, { "2", 1 }, { "7", 1 }, { "-1", 1 }, { "null", 1 }, { "\"0\"", 0 }, { "0.5", 0 },
                           // Beyond the int range: held at its end, never wrapped round to 0.
                           { "1e99", 1 }, { "-1e99", 1 }, { "4294967296", 1 }, { "\"-2147483648\"", 1 },
                           { "\"4294967296\"", 1 }, { "1e-99", 0 } };
    for (auto& c : cases)
    {
        auto json = juce::String (R"({"synth": {"id": "s", "nrBase": )") + c.nrBase + "}}";
        writePayload (temp.get(), "s", json.toRawUTF8());
        EXPECT_EQ (load (temp.get(), "s").synth.nrBase, c.expected) << c.nrBase;
    }

    writePayload (temp.get(), "s", R"({"synth": {"id": "s", "name": 5, "useGlobalNumbering": null, "fetch": {"deviceId": null, "keepPatchData": null, "profileId": 12}},
        "configurations": [7, {"id": "c", "banks": [{"id": "b", "msb": "3"}, "x"], "presets": [{"starred": true, "disliked": true, "categoryIds": "notalist", "nr": "12"}, null],
          "modifieds": [{"presetId": "p", "snapshots": [{"values": [{"paramId": "a", "value": 1}, 5]}]}, 3, {"presetId": "p", "snapshots": [{"id": "v2", "name": "Two"}]}, {"presetId": "q", "snapshots": []}],
          "activeModifiedIds": [1]}, {"activeModifiedIds": {"p": 5}}]})");
    auto l = load (temp.get(), "s");
    ASSERT_TRUE (l.ok);
    EXPECT_EQ (l.synth.name, "5");
    EXPECT_FALSE (l.synth.useGlobalNumbering);
    EXPECT_EQ (l.synth.fetch.deviceId, 0);
    EXPECT_FALSE (l.synth.fetch.keepPatchData);
    EXPECT_EQ (l.synth.fetch.profileId, "12");
    EXPECT_EQ (l.synth.activeConfigurationId, "");
    ASSERT_EQ (l.synth.configurations.size(), 3u);
    EXPECT_TRUE (l.synth.configurations[0].id.isEmpty() && l.synth.configurations[0].presets.empty());

    auto& c = l.synth.configurations[1];
    ASSERT_EQ (c.banks.size(), 2u);
    EXPECT_EQ (c.banks[0].msb, 3);
    EXPECT_EQ (c.banks[1].id, "");
    ASSERT_EQ (c.presets.size(), 2u);
    EXPECT_TRUE (c.presets[0].disliked);
    EXPECT_FALSE (c.presets[0].starred);
    EXPECT_TRUE (c.presets[0].categoryIds.empty());
    EXPECT_EQ (c.presets[0].nr, 12);
    ASSERT_EQ (c.modifieds.size(), 2u);
    ASSERT_EQ (c.modifieds["p"].size(), 2u);
    EXPECT_EQ (c.modifieds["p"][0].id.length(), 32);
    EXPECT_EQ (c.modifieds["p"][0].name, "Version");
    EXPECT_EQ (c.modifieds["p"][0].values.size(), 1u);
    EXPECT_EQ (c.modifieds["p"][1].id, "v2");
    EXPECT_TRUE (c.modifieds["q"].empty());
    EXPECT_TRUE (c.activeModifiedIds.empty()); // an array is not a real object here
    EXPECT_EQ (l.synth.configurations[2].activeModifiedIds["p"], "5");

    // A version without an id gets a new one at every read.
    EXPECT_NE (load (temp.get(), "s").synth.configurations[1].modifieds["p"][0].id, c.modifieds["p"][0].id);
}

TEST (SynthPackFile, EmptyPayloadAndPlainFiles)
{
    Testing::TempFolder temp;
    writePayload (temp.get(), "s", "{}");
    auto l = load (temp.get(), "s");
    ASSERT_TRUE (l.ok);
    EXPECT_EQ (l.revision, 3);
    EXPECT_EQ (l.synth.id, "s"); // the file name gives the id
    EXPECT_EQ (l.synth.nrBase, 1);
    EXPECT_EQ (l.synth.fetch.deviceId, -1);
    EXPECT_TRUE (l.synth.configurations.empty());
    EXPECT_EQ (l.config.midiChannel, 1);

    writePayload (temp.get(), "p", R"({"synth": {"id": "p", "name": "Old"}, "configurations": null, "parameters": "text"})", false);
    l = load (temp.get(), "p");
    ASSERT_TRUE (l.ok);
    EXPECT_EQ (l.revision, 0);
    EXPECT_EQ (l.synth.name, "Old");
    EXPECT_TRUE (l.synth.configurations.empty());
    EXPECT_EQ (l.config.throttleIntervalMs, 5);
}

TEST (SynthPackFile, TheFileNameDecidesTheId)
{
    Testing::TempFolder temp;
    writePayload (temp.get(), "mine", R"({"synth": {"id": "other", "name": "Copied"}})");
    ASSERT_TRUE (writePayload (temp.get(), "other", R"({"synth": {"id": "other", "name": "Other"}})").existsAsFile());

    Testing::LogCapture log;
    auto l = load (temp.get(), "mine");
    ASSERT_TRUE (l.ok);
    EXPECT_EQ (l.synth.id, "mine");
    EXPECT_TRUE (log.contains ("stores synth id \"other\"; using the file's id \"mine\""));

    // A later save goes back to the same file, never to the other synth's.
    ASSERT_TRUE ((SynthPackFile { temp.get() }.save (l.synth, nullptr, false, 4, nullptr)));
    EXPECT_EQ (load (temp.get(), "other").synth.name, "Other");
    EXPECT_EQ (load (temp.get(), "mine").synth.name, "Copied");
}

TEST (SynthPackFile, RefusedFilesLeaveOutputsAlone)
{
    Testing::TempFolder temp;
    auto file = writePayload (temp.get(), "s", R"({"synth": {"id": "s", "name": "A"}})");
    auto good = file.loadFileAsString();

    const juce::String texts[] = { good.replace ("\"A\"", "\"B\""), good.replace ("\"payload\"", "\"payloads\""),
                                   good.replace ("\"envelopeVersion\": 1", "\"envelopeVersion\": 2"), "nope" };
    for (auto& text : texts)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        Synthesizer synth;
        synth.name = "kept";
        Parameters::SynthConfig config;
        config.midiChannel = 9;
        int revision = -1;
        Testing::LogCapture log;
        EXPECT_FALSE ((SynthPackFile { temp.get() }.load ("s", synth, config, &revision)));
        EXPECT_EQ (synth.name, "kept");
        EXPECT_EQ (config.midiChannel, 9);
        EXPECT_EQ (revision, 0);
        EXPECT_EQ (log.text(), "SynthPackFile: refusing to load " + file.getFullPathName());
    }

    Testing::LogCapture log;
    EXPECT_FALSE (load (temp.get(), "missing").ok);
    EXPECT_TRUE (log.lines().isEmpty());
}

TEST (SynthPackFile, EmptySynthNeverReplacesAPackWithData)
{
    Testing::TempFolder temp;
    SynthPackFile pack { temp.get() };
    Synthesizer empty;
    empty.id = "s";

    struct Case
    {
        const char* what;
        juce::String onDisk; // full file text
        bool refused;
    };

    auto envelope = [] (const char* payload)
    {
        auto v = juce::JSON::parse (payload);
        Testing::TempFolder t;
        auto f = t / "x.json";
        Integrity::atomicWriteWrapped (f, v, 1, nullptr);
        return f.loadFileAsString();
    };

    const auto withPresets = envelope (R"({"configurations": [{"presets": [{"id": "p"}]}]})");
    const Case cases[] = {
        { "presets", withPresets, true },
        { "banks", envelope (R"({"configurations": [{}, {"banks": [{}]}]})"), true },
        { "modifieds", envelope (R"({"configurations": [{"modifieds": [{}]}]})"), true },
        { "plain document with presets", R"({"configurations": [{"presets": [{}]}]})", true },
        { "damaged envelope with presets", withPresets.replace ("\"id\": \"p\"", "\"id\": \"q\""), true },
        { "envelope that lost its root", withPresets.replace ("\"merkleRoot\"", "\"merkleRootX\""), true },
        { "only active versions", envelope (R"({"configurations": [{"activeModifiedIds": {"p": "v"}}]})"), false },
        { "empty lists", envelope (R"({"configurations": [{"presets": [], "banks": null}]})"), false },
        { "not JSON", "garbage", false },
    };

    for (auto& c : cases)
    {
        auto file = pack.fileFor ("s");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (c.onDisk));

        Testing::LogCapture log;
        EXPECT_EQ (pack.save (empty, nullptr, false, 2, nullptr), ! c.refused) << c.what;
        if (c.refused)
        {
            EXPECT_EQ (file.loadFileAsString(), c.onDisk) << c.what;
            EXPECT_EQ (log.text(), "SynthPackFile::save: refusing to overwrite " + file.getFullPathName()
                                       + " - in-memory synth is empty but disk has data. Pass force=true to override.");
            EXPECT_TRUE (pack.save (empty, nullptr, true, 2, nullptr)) << c.what;
        }
    }

    Synthesizer noId;
    noId.id = {};
    EXPECT_FALSE (pack.save (noId, nullptr, true, 1, nullptr));
}

TEST (SynthPackFile, APresetWithoutAnIdGetsOneSoItsSynthCanBeSavedAgain)
{
    Testing::TempFolder temp;
    writePayload (temp.get(), "s", R"({"synth": {"id": "s"}, "configurations": [{"id": "main", "presets": [
        {"name": "Old", "nr": 1}, {"id": "p2", "name": "Kept"}],
        "modifieds": [{"presetId": "", "snapshots": [{"id": "v1", "name": "Bright"}]}]}]})");

    Testing::LogCapture log;
    auto l = load (temp.get(), "s");
    ASSERT_TRUE (l.ok);
    auto& main = l.synth.configurations[0];
    ASSERT_EQ (main.presets.size(), 2u);
    const auto newId = main.presets[0].id;
    EXPECT_EQ (newId.length(), 32);
    EXPECT_EQ (main.presets[1].id, "p2");
    EXPECT_EQ (main.modifieds.count (""), 0u);
    ASSERT_EQ (main.modifieds[newId].size(), 1u);
    EXPECT_EQ (main.modifieds[newId][0].id, "v1");
    EXPECT_TRUE (log.contains ("PresetConfiguration: preset \"Old\" of configuration \"\" had no id; it is now " + newId))
        << log.text();

    // Choosing a version of it and saving works, and the file reads back.
    main.activeModifiedIds[newId] = "v1";
    ASSERT_TRUE ((SynthPackFile { temp.get() }.save (l.synth, nullptr, false, 4, nullptr)));
    auto again = load (temp.get(), "s");
    ASSERT_TRUE (again.ok);
    EXPECT_EQ (again.synth.configurations[0].presets[0].id, newId);
    EXPECT_EQ (again.synth.configurations[0].activeModifiedIds[newId], "v1");
}

namespace
{
// A synth and list with hostile text in every field, and the lists the pack
// writes as null while empty both empty and full.
std::pair<Synthesizer, Parameters::SynthConfig> hostilePack()
{
    const auto odd = [] (const char* prefix) {
        return juce::String::fromUTF8 (prefix) + juce::String::fromUTF8 (" Grüße 日本 \xf0\x9f\x8e\xb9 \"q\" \\ \r\n\t\b\f\a \x01\x1f\x7f");
    };

    auto synth = sampleSynth();
    synth.name = odd ("name");
    synth.manufacturer = "";
    synth.activeConfigurationId = odd ("active");
    synth.fetch.inputPort = odd ("in");
    synth.fetch.lastFetched = "2026-12-26T23:59:59.999";
    synth.fetch.deviceId = std::numeric_limits<int>::min();

    auto& main = synth.configurations[0];
    main.name = odd ("configuration");
    main.banks.push_back ({ odd ("bank"), "", std::numeric_limits<int>::max(), -1 });
    Preset preset;
    preset.id = odd ("preset");
    preset.nr = std::numeric_limits<int>::max();
    preset.name = odd ("preset name");
    preset.categoryIds = { odd ("category") };
    preset.favoriteListIds = { "f1", "" };
    preset.disliked = true;
    preset.notes = odd ("notes");
    main.presets.push_back (preset);
    main.modifieds[odd ("edited")] = { { odd ("version"), "", { { odd ("param"), std::numeric_limits<int>::min() } } },
                                       { "", odd ("empty id"), {} } };
    main.activeModifiedIds[odd ("edited")] = odd ("version");
    main.activeModifiedIds["Zed"] = "z";
    main.activeModifiedIds["alpha"] = "a";

    Parameters::SynthConfig config;
    config.synthId = synth.id;
    config.manufacturer = odd ("maker");
    config.importDate = "2026-12-26";
    config.rowCount = std::numeric_limits<int>::max();
    config.throttleIntervalMs = 1000;
    config.preferSysExOverCc = true;
    config.sysexDevice.manufacturerId = { 0x41 };
    config.sysexDevice.modelId = { 0x00, 0x00, 0x3a };
    config.sysexDevice.messageTemplate = odd ("F0 41");
    config.sysexDevice.identityFamily = { 0x01, 0x02 };
    config.sysexDevice.ipr = true;
    config.sysexDevice.iprChannelIndex = 4;
    config.sysexDevice.readBlocks = { { { 0x10, 0x00 }, 128 } };
    config.machineGroups = { { "A:", odd ("machine"), false } };
    config.sectionGroups = { { odd ("group"), "Osc", { "Osc 1", "Osc 2" }, { "1", "2" } } };

    Parameters::ParamDef cc;
    cc.section = odd ("section");
    cc.name = odd ("cutoff");
    cc.ccMsb = 74;
    cc.usage = { { 0, odd ("off"), false, 0 }, { 1, "on", true, 127 } };
    Parameters::ParamDef sysex;
    sysex.name = "Level";
    sysex.protocol = Parameters::ParamDef::sysex;
    sysex.centered = true;
    sysex.sysexAddress = { 0x10, 0x00, 0x20 };
    sysex.sysexEncoding = Parameters::SysExEncoding::nibble2;
    sysex.sysexRawMax = 255;
    Parameters::ParamDef nrpn;
    nrpn.protocol = Parameters::ParamDef::nrpn;
    nrpn.minValue = std::numeric_limits<int>::min();
    config.params = { cc, sysex, nrpn };
    config.overviewParamIds = { cc.paramId(), odd ("missing") };
    return { synth, config };
}

// The file the writer made before it wrote from the synth directly: the
// envelope built as vars around payloadFor, written by the JSON writer.
std::string fileThroughVars (const Synthesizer& synth, const Parameters::SynthConfig* config, int revision,
                             const juce::String& writtenAt)
{
    const auto payload = SynthPackFile::payloadFor (synth, config);
    std::string canonical;
    EXPECT_TRUE (Integrity::canonicalize (payload, canonical));
    const auto blocks = Integrity::computeBlocks (canonical);

    juce::Array<juce::var> blockList;
    for (auto& block : blocks)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("index", block.index);
        entry->setProperty ("size", block.size);
        entry->setProperty ("hash", block.hash);
        blockList.add (juce::var (entry));
    }

    int presets = 0;
    for (auto& configuration : synth.configurations)
        presets += (int) configuration.presets.size();

    auto* envelope = new juce::DynamicObject();
    envelope->setProperty ("envelopeVersion", Integrity::envelopeVersion);
    envelope->setProperty ("schemaVersion", Integrity::schemaVersion);
    envelope->setProperty ("revisionId", revision);
    envelope->setProperty ("writtenAt", writtenAt);
    envelope->setProperty ("appVersion", Integrity::appVersion);
    envelope->setProperty (SynthPackFile::configCountKey, (int) synth.configurations.size());
    envelope->setProperty (SynthPackFile::presetCountKey, presets);
    envelope->setProperty ("blockSize", Integrity::blockSizeBytes);
    envelope->setProperty ("blocks", blockList);
    envelope->setProperty ("merkleRoot", Integrity::computeMerkleRoot (blocks));
    envelope->setProperty ("payload", payload);
    return JsonWriter::toUtf8 (juce::var (envelope));
}
}

TEST (SynthPackFile, WritesTheBytesTheVarPathWrote)
{
    Testing::TempFolder temp;
    SaveJournal journal (temp.get());
    SynthPackFile pack { temp.get() };
    auto [synth, config] = hostilePack();

    Synthesizer bare ("Bare", "");
    bare.id = "bare";
    bare.configurations.clear();

    Synthesizer big ("Big", "Maker");
    big.id = "big";
    for (int i = 0; i < 3000; ++i)
    {
        Preset preset;
        preset.id = "p" + juce::String (i);
        preset.nr = i % 128;
        preset.name = juce::String::fromUTF8 ("Preset Grüße ") + juce::String (i);
        big.configurations[0].presets.push_back (preset);
    }

    struct Case
    {
        const Synthesizer* synth;
        const Parameters::SynthConfig* config;
    };
    const Parameters::SynthConfig emptyList;
    const Case cases[] = { { &synth, &config }, { &synth, nullptr }, { &bare, &emptyList }, { &bare, nullptr },
                           { &big, nullptr } };

    int revision = 0;
    for (const auto& c : cases)
    {
        ASSERT_TRUE (pack.save (*c.synth, c.config, true, ++revision, &journal));
        const auto file = pack.fileFor (c.synth->id);
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));

        const auto writtenAt = Integrity::peekHeaderValue (file, "writtenAt").toString();
        ASSERT_TRUE (writtenAt.isNotEmpty());
        EXPECT_EQ (written.toString().toStdString(), fileThroughVars (*c.synth, c.config, revision, writtenAt))
            << c.synth->id << " revision " << revision;

        Synthesizer loaded;
        Parameters::SynthConfig loadedConfig;
        EXPECT_TRUE (pack.load (c.synth->id, loaded, loadedConfig));
    }
}
