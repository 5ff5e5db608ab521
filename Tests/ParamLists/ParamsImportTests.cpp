/*
 * Checks the embedded parameter lists from the raw resource table up to a list stored in a synth's
 * pack. Two tables of maker and model names are the reference: helpers derive the expected file
 * names and resource names from them, and the tests compare these with the resource table and with
 * the catalogue that ParamsImport builds from it. Parsing rules are tested apart from the embedded
 * data, on a small hand-made table passed to the same kind of lookup. The last tests cover
 * concurrent first use of the shared catalogue and storing a list for a synth of which only the
 * header was loaded.
 */
#include "ParamLists/ParamsImport.h"

#include "Plugin/SysExDeviceJson.h"

#include "TavorinParamLists.h"

#include "ParamLists/ParamListHeaders.h"
#include "Store/DataStore.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace
{
    // Manufacturer and model of the 43 embedded lists; the first 38 have a companion.
    const std::vector<std::pair<const char*, const char*>> withCompanion = {
        { "Access", "Virus A & Virus B & Virus C" }, { "Dave Smith Instruments", "Evolver" }, { "E-mu", "Morpheus" },
        { "E-mu", "Proteus 2000 family" }, { "KORG", "KingKORG" }, { "Kawai", "K1 & K1m & K1r" }, { "Kawai", "K4 & K4r" },
        { "Kawai", "K5000S & K5000W & K5000R" }, { "Korg", "MS2000" }, { "Korg", "R3" }, { "Oberheim", "Matrix-1000" },
        { "Roland", "Alpha Juno-1 & Alpha Juno-2" }, { "Roland", "D-110" }, { "Roland", "D-50" }, { "Roland", "GAIA SH-01" },
        { "Roland", "INTEGRA-7" }, { "Roland", "JD-800" }, { "Roland", "JD-990" }, { "Roland", "JD-XA" }, { "Roland", "JD-Xi" },
        { "Roland", "JP-8000" }, { "Roland", "JP-8080" }, { "Roland", "JUPITER-X & JUPITER-Xm" }, { "Roland", "JV-1010" },
        { "Roland", "JV-1080" }, { "Roland", "JV-80" }, { "Roland", "Juno-106" }, { "Roland", "MKS-50" }, { "Roland", "SH-32" },
        { "Roland", "U-220" }, { "Roland", "XV-5050" }, { "Waldorf", "Blofeld" }, { "Waldorf", "Microwave II & XT & XTk" },
        { "Yamaha", "AN1x" }, { "Yamaha", "CS1x" }, { "Yamaha", "DX7" }, { "Yamaha", "TX81Z" }, { "Yamaha", "reface DX" },
    };
    // A model here has a CSV file but no device file, so its list must use the short header and
    // carry no SysEx. Moving a model between the two tables changes the expected file count and
    // the protocol totals below.
    const std::vector<std::pair<const char*, const char*>> withoutCompanion = {
        { "Dave Smith Instruments", "Mopho Keyboard" }, { "Dave Smith Instruments", "Mopho" },
        { "Dave Smith Instruments", "Pro 2" }, { "Modal", "ARGON8" }, { "Novation", "Circuit Tracks" },
    };

    const juce::String& shortHeader = Tavorin::Testing::paramListShortHeader;
    const juce::String& fullHeader = Tavorin::Testing::paramListFullHeader;

    // Letters, digits and "_" kept, blanks and "." made "_", anything else dropped.
    juce::String resourceNameOf (const juce::String& fileName)
    {
        // Dropping a character does not drop the blanks around it, so "Kawai K4 & K4r.csv" gives
        // "Kawai_K4__K4r_csv" with two underscores, while "Roland JD-Xi.device.json" gives
        // "Roland_JDXi_device_json". Names that differ only in dropped characters would become
        // equal.
        juce::String name;
        for (auto c : fileName)
            if (c == ' ' || c == '.')
                name << '_';
            else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
                name << c;
        return name;
    }

    // Polynomial hash with factor 31 that wraps modulo 2^32; "A_" gives 31 * 65 + 95 = 2110. The
    // cast through unsigned char keeps a byte above 127 from being sign-extended where char is
    // signed.
    uint32_t hashOf (const char* name)
    {
        uint32_t h = 0;
        for (auto* p = name; *p != 0; ++p)
            h = 31 * h + (uint32_t) (unsigned char) *p;
        return h;
    }

    // Builds the order the resource table must have: two files per model with a companion, one per
    // model without, then the readme.
    std::vector<std::string> expectedFileNames()
    {
        std::vector<std::string> names;
        for (const auto& [maker, model] : withCompanion)
        {
            names.push_back (std::string (maker) + " " + model + ".csv");
            names.push_back (std::string (maker) + " " + model + ".device.json");
        }
        for (const auto& [maker, model] : withoutCompanion)
            names.push_back (std::string (maker) + " " + model + ".csv");
        // The extension takes part in the sort: "Mopho Keyboard.csv" comes before "Mopho.csv"
        // because a blank is smaller than a dot, though the bare names would sort the other way.
        // Capitals come before small letters, so "KORG" precedes "Kawai".
        std::sort (names.begin(), names.end()); // byte order
        // Added after the sort, as sorting it in would put it between the Oberheim and Roland
        // files.
        names.push_back ("README.txt");
        return names;
    }

    // An unknown name yields a null pointer and size 0, which becomes an empty string, so a wrong
    // name shows up as a failed text comparison in the caller.
    juce::String resourceText (const char* name)
    {
        int size = 0;
        const auto* data = TavorinParamLists::getNamedResource (name, size);
        return juce::String::fromUTF8 (data, size);
    }
}

TEST (TavorinParamLists, HoldsTheFilesInByteOrderWithTheReadmeLast)
{
    const auto expected = expectedFileNames();
    // 38 models with two files, 5 with one, and the readme: 76 + 5 + 1 = 82. Both counts are fatal
    // assertions because the loop uses the table's index on the expected names.
    ASSERT_EQ (TavorinParamLists::namedResourceListSize, 82);
    ASSERT_EQ (expected.size(), 82u);

    std::set<uint32_t> hashes;
    for (int i = 0; i < TavorinParamLists::namedResourceListSize; ++i)
    {
        const juce::String fileName (juce::CharPointer_UTF8 (TavorinParamLists::originalFilenames[i]));
        const juce::String resourceName (TavorinParamLists::namedResourceList[i]);
        EXPECT_EQ (fileName.toStdString(), expected[(size_t) i]) << i;
        EXPECT_EQ (resourceName, resourceNameOf (fileName)) << fileName;
        // Goes back from resource name to file name, so the two arrays and the lookup function
        // must agree on each entry.
        EXPECT_EQ (juce::String (TavorinParamLists::getNamedResourceOriginalFilename (resourceName.toRawUTF8())), fileName);

        // Starts at -1 so that a lookup which leaves the size untouched fails the check below.
        int size = -1;
        EXPECT_NE (TavorinParamLists::getNamedResource (resourceName.toRawUTF8(), size), nullptr) << resourceName;
        EXPECT_GT (size, 0) << resourceName;
        hashes.insert (hashOf (resourceName.toRawUTF8()));
    }
    // Fewer than 82 distinct values would mean that two resource names share a hash, which a
    // lookup that switches on the hash alone could not tell apart.
    EXPECT_EQ (hashes.size(), 82u);
}

TEST (TavorinParamLists, FindsResourcesByExactName)
{
    EXPECT_STREQ (TavorinParamLists::namedResourceList[0], "Access_Virus_A__Virus_B__Virus_C_csv");
    EXPECT_STREQ (TavorinParamLists::getNamedResourceOriginalFilename ("Roland_JDXi_device_json"), "Roland JD-Xi.device.json");
    EXPECT_STREQ (TavorinParamLists::getNamedResourceOriginalFilename ("Kawai_K4__K4r_csv"), "Kawai K4 & K4r.csv");
    EXPECT_STREQ (TavorinParamLists::getNamedResourceOriginalFilename ("README_txt"), "README.txt");
    EXPECT_EQ (TavorinParamLists::getNamedResourceOriginalFilename ("Korg_M1"), nullptr);

    // The cast gives the braced list a single element type; a bare nullptr beside string literals
    // would not deduce.
    for (const char* unknown : { static_cast<const char*> (nullptr), "", "Korg_M1", "korg_m1_csv" })
    {
        // A non-zero start value shows that a failed lookup resets the size instead of leaving the
        // caller's old one.
        int size = 7;
        EXPECT_EQ (TavorinParamLists::getNamedResource (unknown, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    int size = 0;
    const auto* data = TavorinParamLists::getNamedResource ("Korg_R3_csv", size);
    ASSERT_NE (data, nullptr);
    EXPECT_TRUE (juce::String::fromUTF8 (data, size).startsWith ("manufacturer,device,"));
}

TEST (ParamsImport, CataloguesTheEmbeddedLists)
{
    const auto& lists = ParamsImport::bundledLists();
    ASSERT_EQ (lists.size(), 43u);
    // The same address on a second call means the catalogue is kept and returned by reference, not
    // rebuilt.
    EXPECT_EQ (&lists, &ParamsImport::bundledLists());

    std::vector<std::string> displayNames;
    std::map<juce::String, int> protocols;
    int companions = 0;
    for (const auto& d : lists)
    {
        displayNames.push_back (d.displayName().toStdString());
        EXPECT_TRUE (d.manufacturerSlug.isEmpty() && d.slug.isEmpty());
        EXPECT_FALSE (d.performanceOnly) << d.displayName();

        const auto resource = resourceNameOf (d.displayName() + ".csv");
        EXPECT_EQ (d.csvText, resourceText (resource.toRawUTF8())) << d.displayName();

        // Counts the catalogue takes from the text itself.
        juce::StringArray lines;
        lines.addLines (d.csvText);
        // Lines holding only white space are removed too, so what remains is the header and one
        // line per parameter; the header is the one subtracted below.
        lines.removeEmptyStrings (true);
        EXPECT_EQ (d.parameterCount, lines.size() - 1) << d.displayName();

        // Compares maker and name separately and with case, so "KORG" and "Korg" stay different
        // makers even though both occur in the table.
        const bool companion = std::any_of (withCompanion.begin(), withCompanion.end(), [&] (const auto& p) {
            return d.manufacturer == p.first && d.name == p.second;
        });
        EXPECT_EQ (lines[0], companion ? fullHeader : shortHeader) << d.displayName();
        if (! companion)
        {
            EXPECT_TRUE (d.deviceJson.isEmpty()) << d.displayName();
            EXPECT_EQ (d.sysexCount, 0) << d.displayName();
            continue;
        }

        ++companions;
        const auto json = resourceNameOf (d.displayName() + ".device.json");
        EXPECT_EQ (d.deviceJson, resourceText (json.toRawUTF8())) << d.displayName();

        Parameters::SysExDevice device;
        juce::String problem;
        EXPECT_TRUE (Parameters::SysExDeviceJson::parseText (d.deviceJson, device, problem)) << d.displayName() << ": " << problem;
        const auto file = juce::JSON::parse (d.deviceJson);
        EXPECT_EQ (file.getProperty ("manufacturer", {}).toString(), d.manufacturer);
        EXPECT_EQ (file.getProperty ("device", {}).toString(), d.name);
        EXPECT_TRUE (file.getProperty ("source", {}).toString().isNotEmpty());
        // A device file that names no protocol is counted as "roland_dt1", so that total includes
        // the files relying on the default. The three totals add up to the companions: 18 + 17 + 3
        // = 38.
        ++protocols[file.getProperty ("sysex", {}).getProperty ("protocol", "roland_dt1").toString()];
    }
    EXPECT_EQ (companions, 38);
    EXPECT_EQ (protocols["template"], 18);
    EXPECT_EQ (protocols["roland_dt1"], 17);
    EXPECT_EQ (protocols["roland_ipr"], 3);

    auto expectedOrder = expectedFileNames();
    std::vector<std::string> listNames;
    // Filters the sorted file names instead of sorting display names, which keeps the order set by
    // the extensions. Cutting four characters removes ".csv".
    for (const auto& name : expectedOrder)
        if (juce::String (name).endsWith (".csv"))
            listNames.push_back (name.substr (0, name.size() - 4));
    EXPECT_EQ (displayNames, listNames);

    // The position is valid for both displayNames and lists, since the loop above added one name
    // per list in order. The name must be present: a miss gives the size, which is no valid index
    // into lists.
    auto at = [&] (const char* name) { return std::find (displayNames.begin(), displayNames.end(), name) - displayNames.begin(); };
    EXPECT_LT (at ("KORG KingKORG"), at ("Kawai K1 & K1m & K1r"));

    const auto jdxi = lists[(size_t) at ("Roland JD-Xi")];
    EXPECT_EQ (jdxi.deviceJson, resourceText ("Roland_JDXi_device_json"));
    const auto pro2 = lists[(size_t) at ("Dave Smith Instruments Pro 2")];
    EXPECT_TRUE (pro2.deviceJson.isEmpty());
    EXPECT_EQ (pro2.sysexCount, 0);
}

// A model without a written list is not in the catalogue: no one-row stand-in
// is offered, found or ranked above a MIDI Guide list for it.
TEST (ParamsImport, OffersNoStandInForAModelWithoutAList)
{
    for (const auto& d : ParamsImport::bundledLists())
    {
        EXPECT_GE (d.parameterCount, 6) << d.displayName();
        EXPECT_FALSE (d.csvText.contains ("Placeholder")) << d.displayName();
        EXPECT_FALSE (d.deviceJson.contains ("Placeholder")) << d.displayName();
    }

    struct Model
    {
        const char* manufacturer;
        const char* model;
    };
    // Several of these lie close to listed models, such as "JV-2080" beside "JV-1080" and
    // "KingKORG NEO" beside "KingKORG", so a loose comparison would wrongly report them as exact.
    const Model withoutList[] = { { "Korg", "M1" }, { "Roland", "JV-2080" }, { "Yamaha", "MODX" }, { "Behringer", "Wave" },
                                  { "Roland", "JX-8P" }, { "KORG", "KingKORG NEO" }, { "Waldorf", "Q" } };
    for (const auto& m : withoutList)
    {
        // Near matches may still be returned; the rule is only that none of them is marked exact.
        for (const auto& match : MidiGuide::findMatches (ParamsImport::bundledLists(), m.model, m.manufacturer))
            EXPECT_FALSE (match.exact) << m.manufacturer << " " << m.model << ": " << match.device.displayName();
        for (const auto& d : ParamsImport::bundledLists())
            EXPECT_NE (d.displayName(), juce::String (m.manufacturer) + " " + m.model);
    }
}

TEST (ParamsImport, ReadsAnyResourceTable)
{
    // Static storage lets the lookup lambda use the map without a capture, and keeps the returned
    // text pointers valid while the catalogue is built. The assignment below refills it on each
    // run.
    static std::map<std::string, std::string> data;
    // "A_csv" mixes quoted values with stray blanks, blank lines and three kinds of line end. It
    // still holds three parameters, and only Gain counts for SysEx: Level has an empty quoted
    // address and Pan's row ends before that column.
    data = {
        { "A_csv", "manufacturer,device,section,parameter_name,sysex_address\n"
                   "\"Acme \",\" Box\",Effects,Gain,\"10 00\"\r\n\r\n  \n"
                   "Acme,Box,\"Controllers\",Level,\"\"\rAcme,Box,Controllers,Pan\n" },
        { "A_device_json", "{\"sysex\": {}}" },
        { "B_csv", "manufacturer,device\nOnly one field\n" },
        { "C_csv", " device,manufacturer\nX,Y\n" },
        { "D_csv", "manufacturer,device,section\nAcme,Filter Box,Effects\nAcme,Filter Box,Filter\n" },
        { "E_txt", "manufacturer,device\nAcme,Text\n" },
        { "F_CSV", "MANUFACTURER,device\nAcme,Upper\n" },
        { "G_csv", "" },
    };
    // Both arrays are read by the same index and must match the count of 9 passed below. The last
    // entry is named in the table but has no data in the map.
    const char* names[] = { "A_csv", "A_device_json", "B_csv", "C_csv", "D_csv", "E_txt", "F_CSV", "G_csv", "F_device_json" };
    const char* files[] = { "A.csv", "A.device.json", "B.csv", "C.csv", "D.csv", "E.txt", "F.CSV", "G.csv", "F.device.json" };
    auto lookup = [] (const char* name, int& size) -> const char* {
        // A null name is replaced before the search because building a std::string from a null
        // pointer is undefined. "G_csv" is found with size 0, unlike an unknown name, which gives
        // a null pointer.
        const auto it = data.find (name != nullptr ? name : "");
        size = it != data.end() ? (int) it->second.size() : 0;
        return it != data.end() ? it->second.data() : nullptr;
    };

    const auto lists = ParamsImport::catalogue (names, files, 9, lookup);
    // A, D and F remain, in table order. B has a row with a single field, C has its columns
    // swapped, E is not a CSV file and G is empty.
    ASSERT_EQ (lists.size(), 3u);

    EXPECT_EQ (lists[0].manufacturer, "Acme");
    EXPECT_EQ (lists[0].name, "Box");
    EXPECT_EQ (lists[0].parameterCount, 3);
    EXPECT_EQ (lists[0].sysexCount, 1);
    // Effects and Controllers alone make a list performance-only; in "Filter Box" the one Filter
    // row beside Effects is enough to clear the flag.
    EXPECT_TRUE (lists[0].performanceOnly);
    EXPECT_EQ (lists[0].deviceJson, "{\"sysex\": {}}");

    EXPECT_EQ (lists[1].name, "Filter Box");
    EXPECT_FALSE (lists[1].performanceOnly);
    EXPECT_EQ (lists[1].sysexCount, 0);

    // "F.CSV" is a list; its companion is named after "F" and found exactly.
    EXPECT_EQ (lists[2].name, "Upper");
    EXPECT_TRUE (lists[2].deviceJson.isEmpty()); // no data behind "F_device_json"
}

TEST (ParamsImportThreads, BuildsTheCatalogueOnceForConcurrentCallers)
{
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates. The index is captured by value because the loop changes it; joining makes the
    // writes visible to the checks.
    std::vector<const std::vector<MidiGuide::Device>*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &ParamsImport::bundledLists(); });
    for (auto& t : threads)
        t.join();

    for (auto* p : seen)
    {
        EXPECT_EQ (p, &ParamsImport::bundledLists());
        EXPECT_EQ (p->size(), 43u);
    }
}

// The Synthesizers tab imports for any row, also a synth the window has not opened:
// its list goes into its pack on disk like any other.
TEST (ParamsImport, StoresTheListOfASynthTheWindowHasNotOpened)
{
    Tavorin::Testing::TempFolder folder;
    juce::String synthId;
    {
        // The writer lives in its own scope, so the pack is saved and this store is gone before
        // the next one opens the folder.
        DataStore writer;
        ASSERT_TRUE (writer.loadFromFolder (folder.get(), DataStore::LoadMode::Full));
        synthId = writer.addSynthesizer ("Pro 3", "Sequential");
        Parameters::SynthConfig own;
        own.synthId = synthId;
        own.midiChannel = 4;
        writer.setParameters (synthId, own);
        writer.saveAll();
    }
    DataStore store;
    // Loading headers only leaves the synth known but its parameters unloaded, the state this test
    // needs; the assertion below confirms it.
    ASSERT_TRUE (store.loadFromFolder (folder.get(), DataStore::LoadMode::HeadersOnly));
    ASSERT_FALSE (store.isLoaded (synthId));

    Parameters::SynthConfig list;
    list.synthId = synthId;
    list.midiChannel = 9;
    Tavorin::Testing::LogCapture log;
    juce::String settingsNote;
    ASSERT_TRUE (ParamsImport::storeList (store, synthId, list, &settingsNote));
    EXPECT_FALSE (log.contains ("refusing")) << log.text();
    // The note compares with the list on disk, which the stub did not hold.
    EXPECT_TRUE (settingsNote.contains ("MIDI channel 9 (was 4)")) << settingsNote;
    // Nothing is left waiting for a later save: storeList has to write the pack itself.
    EXPECT_TRUE (store.dirtySynthIds.empty());

    // A fresh store reads the folder again, so channel 9 can only come from disk and not from the
    // memory of the store used above.
    DataStore again;
    ASSERT_TRUE (again.loadFromFolder (folder.get(), DataStore::LoadMode::Full));
    ASSERT_EQ (again.parameters.count (synthId), 1u);
    EXPECT_EQ (again.parameters.at (synthId).midiChannel, 9);
}
