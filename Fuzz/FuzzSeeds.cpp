// Writes the seed inputs of every driver's corpus with the project's own
// writers, and the inputs that crashed or misread the readers before they
// were mended: TavorinFuzzSeeds <corpus folder>. Seeds are named "seed-...",
// those inputs "crash-..."; what a fuzzing run adds keeps libFuzzer's names.
#include "FuzzSupport.h"

#include "LibraryFiles/Durability.h"
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/JsonWriter.h"
#include "LibraryFiles/LibraryFile.h"
#include "LibraryFiles/SaveJournal.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Plugin/ParametersState.h"
#include "Plugin/PluginStateJson.h"
#include "Services/NewsTestSupport.h"
#include "Support/SampleSynth.h"

#include <cstdio>

namespace
{
    using Bytes = std::vector<uint8_t>;

    juce::File corpus;

    void put (const char* driver, const juce::String& name, const void* data, size_t size)
    {
        const auto folder = corpus.getChildFile (driver);
        folder.createDirectory();
        folder.getChildFile (name).replaceWithData (data, size);
    }

    void put (const char* driver, const juce::String& name, const juce::String& text)
    {
        put (driver, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    void put (const char* driver, const juce::String& name, const Bytes& bytes)
    {
        put (driver, name, bytes.data(), bytes.size());
    }

    void put (const char* driver, const juce::String& name, const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (! Tavorin::Durability::readWholeFile (file, bytes))
        {
            std::fprintf (stderr, "no %s\n", file.getFullPathName().toRawUTF8());
            std::exit (1);
        }
        put (driver, name, bytes.getData(), bytes.getSize());
    }

    const char* const jsonDrivers[] = { "LibraryFileFuzzer", "SynthPackFuzzer", "SaveJournalFuzzer", "DeviceProfileFuzzer",
                                        "DeviceFileFuzzer", "PluginStateFuzzer", "NewsFuzzer", "PresenceRegistryFuzzer",
                                        "BackupFuzzer", "JsonFuzzer", "MidiGuideFuzzer" };

    Parameters::SynthConfig sampleConfig()
    {
        Parameters::SynthConfig config;
        config.synthId = "s1";
        config.manufacturer = "Roland";
        config.device = "Juno-106";
        config.sysexDevice.manufacturerId = { 0x41 };
        config.sysexDevice.modelId = { 0x00, 0x00, 0x5b };
        config.sysexDevice.readBlocks = { { { 0x02, 0x00, 0x00, 0x00 }, 150 } };
        Parameters::ParamDef cutoff;
        cutoff.section = "Filter";
        cutoff.name = "Cutoff";
        cutoff.ccMsb = 74;
        cutoff.usage = { { 0, "Closed", false, 0 }, { 1, "Open", true, 127 } };
        Parameters::ParamDef level = cutoff;
        level.name = "Level";
        level.protocol = Parameters::ParamDef::sysex;
        level.sysexAddress = { 0x02, 0x00, 0x10, 0x00 };
        level.sysexEncoding = Parameters::SysExEncoding::nibble2;
        level.sysexRawMax = 255;
        config.params = { cutoff, level };
        config.overviewParamIds = { "Filter::Cutoff" };
        return config;
    }

    void writeSeeds()
    {
        Tavorin::Fuzz::quiet();
        const auto folder = Tavorin::Fuzz::scratchFolder().getChildFile ("seeds");
        folder.createDirectory();
        Tavorin::SaveJournal journal (folder);

        LibraryData library;
        library.synths = { { "s1", "Juno-106", "Roland" }, { "s2", juce::String::fromUTF8 ("S\xc3\xbcnth"), "" } };
        library.categories = { { "c1", "Pads", "#3366ff" } };
        library.favorites = { { "f1", "Live", "" } };
        const auto libraryFile = LibraryFile::inFolder (folder);
        libraryFile.save (library, 7, &journal);
        put ("LibraryFileFuzzer", "seed-library.json", libraryFile.file);
        put ("LibraryFileFuzzer", "seed-plain.json", Tavorin::JsonWriter::toString (LibraryFile::toPayload (library)));
        put ("JsonFuzzer", "seed-library.json", libraryFile.file);

        const auto config = sampleConfig();
        SynthPackFile packs { folder };
        packs.save (Tavorin::Testing::sampleSynth(), &config, true, 3, &journal);
        put ("SynthPackFuzzer", "seed-pack.json", packs.fileFor ("s1"));
        put ("JsonFuzzer", "seed-pack.json", packs.fileFor ("s1"));
        put ("SaveJournalFuzzer", "seed-journal", folder.getChildFile (".savejournal"));

        PluginState state;
        state.selectedSynthId = "s1";
        state.storageFolder = folder.getFullPathName();
        put ("PluginStateFuzzer", "seed-state.json", PluginStateJson::toText (state, Parameters::ParametersState()));

        const NewsTesting::Signer signer ("fuzz");
        const auto feed = NewsTesting::toJson (NewsTesting::feed (3, { NewsTesting::message ("m1") }));
        put ("NewsFuzzer", "seed-feed.json", feed);
        const auto package = signer.sign (feed);
        put ("NewsFuzzer", "seed-package.vnews", package.getData(), package.getSize());

        put ("PresenceRegistryFuzzer", "seed-attached.json",
             juce::String (R"({"entries": [{"instanceId": "0123456789abcdef0123456789abcdef", "pid": 4242, "host": "studio", "attachedAt": "2026-01-02T03:04:05.678Z"}]})"));

        put ("DeviceFileFuzzer", "seed-roland.json",
             juce::String (R"({ "manufacturer": "Roland", "device": "Test", "sysex": { "protocol": "roland_dt1", "manufacturer_id": "41", "model_id": "00 00 00 5B",
  "default_device_id": "10", "min_interval_ms": 20, "commands": { "write": "12", "read": "11" },
  "identity": { "manufacturer": "41", "family": "5B 03", "member": "00 00" },
  "read_blocks": [ { "address": "02 00 00 00", "size": 150 } ], "setup": "Set Rx Exclusive to ON." } })"));

        // Every fourth shipped parameter list and device file.
        const auto lists = juce::File (TAVORIN_SOURCE_DIR).getChildFile ("Resources/ParamLists");
        for (auto* pattern : { "*.csv", "*.device.json" })
        {
            auto files = lists.findChildFiles (juce::File::findFiles, false, pattern);
            files.sort();
            for (int i = 0; i < files.size(); i += 4)
                put (juce::String (pattern) == "*.csv" ? "ParamsCsvFuzzer" : "DeviceFileFuzzer",
                     "seed-" + files[i].getFileName().replaceCharacters (" &", "__"), files[i]);
        }

        put ("MidiGuideFuzzer", "seed-index.json",
             juce::String (R"({"manufacturers": {"roland": {"name": "Roland", "slug": "roland", "devices": {"juno-106": {"name": "Juno-106", "slug": "juno-106", "has_ccs": true, "parameter_count": 24}, "tr-808": {"has_ccs": false}}}}})"));

        const auto profiles = juce::File (TAVORIN_SOURCE_DIR).getChildFile ("Resources/Profiles");
        auto profileFiles = profiles.findChildFiles (juce::File::findFiles, false, "profile-*.json");
        profileFiles.sort();
        for (int i = 0; i < profileFiles.size(); i += 8)
            put ("DeviceProfileFuzzer", "seed-" + profileFiles[i].getFileName(), profileFiles[i]);

        const juce::String mnfx = "22 serialization::archive 18 0 0 0 2 9 Warm Pads 0 0 3 1 4 Type 4 Keys 5 Other 1 x";
        put ("BackupFuzzer", "seed-preset.mnfx", mnfx);
        put ("BackupFuzzer", "seed-list.json", juce::String (R"({"presets": [{"name": "a.mnfx", "slot": 3}, {"name": "a.mnfx"}]})"));
        put ("BackupFuzzer", "seed-typhon.typhonpr", Bytes { 0x08, 0x46, 0x12, 0x04, 'B', 'a', 's', 's' });
        put ("BackupFuzzer", "seed-patch.PRM", juce::String ("PATCH_NAME(Brass 1);LFO_RATE(12);"));
        put ("BackupFuzzer", "seed-uno-name", juce::String ("21 - Warm Pad (PD)\n"));
    }

    void writeCrashes()
    {
        // Each of these crashed, hung or read out of bounds under the sanitizers.
        const Bytes headerPeek { 0x0a, 0x20, 0x20, 0x22, 0x73, 0x63, 0x68, 0x65, 0x6d, 0x61, 0x56, 0x65, 0x72, 0x73, 0x69, 0x6f,
                                 0x6e, 0x22, 0x3a, 0x20, 0x0a, 0x20, 0x20, 0xe0, 0xff, 0xff, 0x2c, 0x0d, 0x20, 0x20, 0x20 };
        const Bytes onlyMark { 0xef, 0xbb, 0xbf };
        for (auto* driver : { "LibraryFileFuzzer", "SynthPackFuzzer", "SaveJournalFuzzer", "PresenceRegistryFuzzer", "BackupFuzzer",
                              "ParamsCsvFuzzer" })
        {
            put (driver, "crash-header-peek-not-utf8", headerPeek);
            put (driver, "crash-only-byte-order-mark", onlyMark);
        }

        const auto deep = juce::String::repeatedString ("[", 13000);
        for (auto* driver : jsonDrivers)
        {
            put (driver, "crash-nested-13000", deep);
            put (driver, "crash-number-beyond-64-bits", juce::String ("[9223372036854775808]"));
            put (driver, "crash-exponent-beyond-int", juce::String ("[1e9999999999]"));
            put (driver, "crash-minus-at-end", juce::String ("[-"));
        }

        put ("SynthPackFuzzer", "crash-nrbase-1e99", juce::String (R"({"synth":{"nrBase":1e99}})"));
        put ("PluginStateFuzzer", "crash-window-width-1e99", juce::String (R"({"windowWidth": 1e99, "windowHeight": 4294968320})"));
        put ("MidiGuideFuzzer", "crash-parameter-count-1e99",
             juce::String (R"({"manufacturers": {"m": {"devices": {"d": {"has_ccs": true, "parameter_count": 1e99}}}}})"));
        put ("BackupFuzzer", "crash-minifreak-slot-1e99", juce::String (R"({"presets": [{"name": "a.mnfx", "slot": 1e99}]})"));
        put ("BackupFuzzer", "crash-uno-factory-int-min", juce::String ("Factory_-2147483648\n"));
        put ("BackupFuzzer", "crash-uno-name-not-utf8", Bytes { '0', '4', ' ', '-', ' ', 0xe0, 0xff, 0xff, '\n' });
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    corpus = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    writeSeeds();
    writeCrashes();
    return 0;
}
