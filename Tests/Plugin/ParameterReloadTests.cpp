// Rebuilding the parameter tree for the selected synth from its pack file.
#include "ParameterFixtures.h"
#include "Plugin/PluginProcessor.h"
#include "Support/MidiCapture.h"
#include "Support/PackFolder.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

namespace
{
    Parameters::SynthConfig filterList()
    {
        auto config = configOf ({ ccParam ("Filter", "Resonance", 71), ccParam ("Filter", "Cutoff", 74, 0, 127, 100),
                                  nrpnParam ("Env", "Attack", 0, 10) },
                                { "Filter::Cutoff", "Filter::Resonance" });
        config.throttleEnabled = true;
        config.throttleIntervalMs = 5;
        return config;
    }

    void select (TavorinAudioProcessor& processor, const juce::File& storage, const juce::String& synthId)
    {
        {
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            processor.pluginState.storageFolder = storage.getFullPathName();
            processor.pluginState.selectedSynthId = synthId;
        }
        processor.reloadParameterTree();
    }

    juce::String slotName (TavorinAudioProcessor& processor, int index)
    {
        return processor.getParameters()[index]->getName (0);
    }
}

TEST (ParameterReload, NewInstanceShowsTheLastSynthsOverviewInItsSlots)
{
    PackFolder folder;
    ASSERT_TRUE (folder.writePack ("synth1", filterList()));
    folder.pointPreferencesAt ("synth1");

    TavorinAudioProcessor processor;
    EXPECT_EQ (slotName (processor, 0), "Cutoff");
    EXPECT_EQ (slotName (processor, 1), "Resonance");
    EXPECT_EQ (slotName (processor, 2), "Slot 3");
    EXPECT_FLOAT_EQ (processor.slotParameters[0]->getRealValue(), 100.0f);
    EXPECT_NE (processor.parameterRegistry.find ("Env::Attack"), nullptr) << "shadow";
    EXPECT_EQ (processor.throttleIntervalMs.load(), 5);
}

TEST (ParameterReload, ThrottleIntervalIsTheLargerOfListAndDevice)
{
    struct Case { bool throttleEnabled; int throttleMs, deviceMinMs, expected; };
    const Case cases[] = { { false, 5, 0, 0 }, { true, 5, 20, 20 }, { false, 5, 20, 20 }, { true, 8, 0, 8 }, { true, -3, 0, 0 } };

    for (const auto& c : cases)
    {
        PackFolder folder;
        auto config = filterList();
        config.throttleEnabled = c.throttleEnabled;
        config.throttleIntervalMs = c.throttleMs;
        config.sysexDevice.manufacturerId = { 0x41 };
        config.sysexDevice.modelId = { 0x00, 0x00, 0x3A };
        config.sysexDevice.minIntervalMs = c.deviceMinMs;
        ASSERT_TRUE (folder.writePack ("s", config));

        TavorinAudioProcessor processor;
        select (processor, folder.storage(), "s");
        EXPECT_EQ (processor.throttleIntervalMs.load(), c.expected)
            << c.throttleEnabled << " " << c.throttleMs << " " << c.deviceMinMs;
    }
}

TEST (ParameterReload, UnreadablePackFilesGiveTheDefaultTree)
{
    struct Case { const char* name; juce::String text; };
    const auto plainList = Tavorin::JsonWriter::toString (SynthPackFile::payloadFor (Synthesizer ("A", "B"), nullptr));
    const Case cases[] = {
        { "not JSON", "{ this is not" },
        { "damaged envelope", "{\"envelopeVersion\":1,\"schemaVersion\":1,\"revisionId\":1,\"root\":\"sha256:00\","
                              "\"blocks\":[],\"payload\":{\"parameters\":{}}}" },
        { "parameters not an object", "{\"parameters\":\"Cutoff\"}" },
        { "parameters an array", "{\"parameters\":[1,2]}" },
        { "no parameters", plainList },
    };

    for (const auto& c : cases)
    {
        PackFolder folder;
        folder.writePackText ("s", c.text);
        TavorinAudioProcessor processor;
        select (processor, folder.storage(), "s");

        EXPECT_EQ (slotName (processor, 0), "Slot 1") << c.name;
        EXPECT_EQ (processor.parameterRegistry.config()->params.size(), 0u) << c.name;
        EXPECT_EQ (processor.throttleIntervalMs.load(), 0) << c.name;
    }
}

TEST (ParameterReload, PlainJsonWithoutEnvelopeIsRead)
{
    PackFolder folder;
    juce::DynamicObject::Ptr root = new juce::DynamicObject();
    root->setProperty ("parameters", synthConfigToVar (filterList()));
    folder.writePackText ("plain", Tavorin::JsonWriter::toString (juce::var (root.get())));

    TavorinAudioProcessor processor;
    select (processor, folder.storage(), "plain");
    EXPECT_EQ (slotName (processor, 0), "Cutoff");
}

TEST (ParameterReload, SynthIdThatIsNotAPlainNameNeverReachesAFile)
{
    PackFolder folder;
    // A readable pack where "synths/" + "../outside" + ".json" would lead.
    juce::DynamicObject::Ptr root = new juce::DynamicObject();
    root->setProperty ("parameters", synthConfigToVar (filterList()));
    ASSERT_TRUE (folder.storage().getChildFile ("outside.json").replaceWithText (Tavorin::JsonWriter::toString (juce::var (root.get()))));

    const char* ids[] = { "../outside", "..", "a/b", "/etc/passwd", "..\\outside" };

    for (auto* id : ids)
    {
        TavorinAudioProcessor processor;
        select (processor, folder.storage(), id);
        EXPECT_EQ (slotName (processor, 0), "Slot 1") << id;
        EXPECT_EQ (processor.parameterRegistry.config()->params.size(), 0u) << id;
    }
}

TEST (ParameterReload, TellsTheHostThatParameterInfoChanged)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            infoChanges += details.parameterInfoChanged ? 1 : 0;
        }
        int infoChanges = 0;
    };

    PackFolder folder;
    ASSERT_TRUE (folder.writePack ("s", filterList()));
    TavorinAudioProcessor processor;
    Listener listener;
    processor.addListener (&listener);
    select (processor, folder.storage(), "s");
    EXPECT_EQ (listener.infoChanges, 1);
    EXPECT_EQ (slotName (processor, 0), "Cutoff");

    select (processor, folder.storage(), "");
    EXPECT_EQ (slotName (processor, 0), "Slot 1") << "no synth: the default tree";
    processor.removeListener (&listener);
}
