// Every reader of JSON from outside runs the shared check before parsing: a
// document nested 100,000 levels deep (which overflows the stack of the
// framework's recursive parser) or a number beyond 64 bits is refused as
// damaged, while the same document without it reads.
#include "Fetch/BackupImport.h"
#include "Fetch/DeviceProfile.h"
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/LibraryFile.h"
#include "LibraryFiles/SaveJournal.h"
#include "LibraryFiles/SynthPackFile.h"
#include "ParamLists/MidiGuide.h"
#include "Plugin/PluginStateJson.h"
#include "Plugin/SysExDeviceJson.h"
#include "Services/News.h"
#include "Store/PresenceRegistry.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace Tavorin;

namespace
{
struct Reader
{
    const char* name;
    juce::String good;                                  // a document the reader takes
    std::function<bool (const juce::String&)> reads;   // true when the text was read as JSON
};

// good with a member "junk" of the given value added at the front.
juce::String withJunk (const juce::String& good, const juce::String& junk)
{
    const auto rest = good.fromFirstOccurrenceOf ("{", false, false).trimStart();
    return "{\"junk\": " + junk + (rest.startsWith ("}") ? " " : ", ") + rest;
}

juce::File written (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}
}

TEST (JsonLimitsReaders, EveryReaderRefusesDeepNestingAndHugeNumbers)
{
    Testing::TempFolder temp;

    const std::vector<Reader> readers = {
        { "envelope unwrap", "{\"a\": 1}", [] (const juce::String& text)
          {
              juce::var payload;
              int schema = 0;
              return Integrity::isReadable (Integrity::unwrap (text, 1, payload, schema, nullptr));
          } },
        { "library index", "{\"synths\": []}", [&] (const juce::String& text)
          {
              LibraryData data;
              return LibraryFile { written (temp / "library.json", text) }.load (data);
          } },
        { "synth pack", "{\"synth\": {\"id\": \"s1\"}}", [&] (const juce::String& text)
          {
              written (temp / "synths/s1.json", text);
              Synthesizer synth;
              Parameters::SynthConfig config;
              return SynthPackFile { temp.get() }.load ("s1", synth, config, nullptr);
          } },
        { "revision peek", "{\"revisionId\": 5}", [&] (const juce::String& text)
          { return Integrity::peekRevisionId (written (temp / "peek.json", text)) == 5; } },
        { "journal root", "{\"merkleRoot\": \"r\"}", [&] (const juce::String& text)
          { return SaveJournal::rootOnDisk (written (temp / "root.json", text)) == "r"; } },
        { "presence registry", "{\"entries\": [{\"instanceId\": \"a\", \"pid\": 1}]}", [&] (const juce::String& text)
          { return readEntries (written (temp / ".attached.json", text)).size() == 1; } },
        { "device profile", "{}", [] (const juce::String& text)
          {
              Fetch::DeviceProfile profile;
              juce::String error;
              Fetch::DeviceProfile::fromJSONText (text, profile, error);
              return ! error.startsWith ("not valid JSON");
          } },
        { "device file", "{}", [] (const juce::String& text)
          {
              Parameters::SysExDevice device;
              juce::String error;
              Parameters::SysExDeviceJson::parseText (text, device, error);
              return ! error.contains ("valid JSON");
          } },
        { "plug-in state", "{\"selectedSynthId\": \"a\"}", [] (const juce::String& text)
          {
              const auto bytes = text.toStdString();
              return PluginStateJson::read (bytes.data(), (int) bytes.size(), PluginState()).has_value();
          } },
        { "news feed", "{}", [] (const juce::String& text)
          {
              juce::String error;
              News::parse (text, error);
              return ! error.startsWith ("not JSON");
          } },
        { "MIDI Guide index", R"({"manufacturers": {"m": {"devices": {"d": {"has_ccs": true, "parameter_count": 3}}}}})",
          [] (const juce::String& text) { return MidiGuide::parseIndex (text).size() == 1; } },
        { "MiniFreak V list", "{\"presets\": []}", [&] (const juce::String& text)
          {
              Fetch::DeviceProfile profile;
              profile.backupFormat = "minifreak-v";
              Fetch::BackupImport::BackupRead out;
              juce::String error;
              Fetch::BackupImport::read (profile, written (temp / "Backup 1.json", text), out, error);
              return error != "not a MiniFreak V backup list";
          } },
    };

    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    const juce::String badValues[] = { deep, "9223372036854775808", "1e9999999999", "[-" };

    for (auto& reader : readers)
    {
        EXPECT_TRUE (reader.reads (reader.good)) << reader.name;
        EXPECT_TRUE (reader.reads (withJunk (reader.good, "[1, -2.5, \"x\"]"))) << reader.name;
        for (auto& bad : badValues)
            EXPECT_FALSE (reader.reads (withJunk (reader.good, bad))) << reader.name << " took " << bad.substring (0, 20);
    }
}

TEST (JsonLimitsReaders, MidiGuideCountsBeyondTheIntRangeAreHeldAtItsEnd)
{
    const auto devices = MidiGuide::parseIndex (
        R"({"manufacturers": {"m": {"devices": {"d": {"has_ccs": true, "parameter_count": 1e99}}}}})");
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_EQ (devices[0].parameterCount, INT_MAX);
}
