// The built plug-in loaded the way a host loads it: the VST3 bundle through
// JUCE's VST3 hosting in this process, and the LV2 bundle's manifest through
// lilv's lv2info.
#include "Support/MidiCapture.h"
#include "Support/PackFolder.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

using namespace Tavorin::Testing;

namespace
{
    constexpr double sampleRateHz = 48000.0;
    constexpr int blockSize = 512;

    // The bundle of the configuration that was built last.
    juce::File findBundle (const juce::String& format, const juce::String& bundleName)
    {
        juce::File newest;
        const juce::File artefacts (juce::String (TAVORIN_BUILD_DIR) + "/Tavorin_artefacts");

        for (const auto& config : artefacts.findChildFiles (juce::File::findDirectories, false))
        {
            const auto bundle = config.getChildFile (format).getChildFile (bundleName);
            if (bundle.exists() && (! newest.exists() || bundle.getLastModificationTime() > newest.getLastModificationTime()))
                newest = bundle;
        }

        return newest;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::String& error)
    {
        const auto bundle = findBundle ("VST3", "Tavorin.vst3");
        if (! bundle.exists())
        {
            error = "no Tavorin.vst3 under " + juce::String (TAVORIN_BUILD_DIR);
            return nullptr;
        }

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());

        if (types.isEmpty())
        {
            error = "no plug-in type in " + bundle.getFullPathName();
            return nullptr;
        }

        return format.createInstanceFromDescription (*types[0], sampleRateHz, blockSize, error);
    }

    // The plug-in's own parameters: not the bypass or the controller stand-ins
    // that the VST3 wrapper adds for incoming MIDI CCs.
    std::vector<juce::AudioProcessorParameter*> hostParameters (juce::AudioPluginInstance& instance)
    {
        std::vector<juce::AudioProcessorParameter*> parameters;
        for (auto* p : instance.getParameters())
            if (p != instance.getBypassParameter() && ! p->getName (100).startsWith ("MIDI CC "))
                parameters.push_back (p);
        return parameters;
    }
}

TEST (HostedPlugin, Vst3LoadsAsAMidiEffectWithThirtyTwoSlots)
{
    TempFolder noPreferences;
    ScopedEnvironment prefs ("TAVORIN_PREFS_DIR", noPreferences.get().getFullPathName().toStdString());
    juce::String error;
    auto instance = loadVst3 (error);
    ASSERT_NE (instance, nullptr) << error;

    const auto description = instance->getPluginDescription();
    EXPECT_EQ (description.name, "Tavorin");
    EXPECT_EQ (description.manufacturerName, "Tavorin Studio");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 0);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_LE (instance->getNumPrograms(), 1) << "a single program is not listed to the host";

    const auto parameters = hostParameters (*instance);
    ASSERT_EQ (parameters.size(), 32u);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), "Slot " + juce::String ((int) i + 1));
        EXPECT_TRUE (parameters[i]->isAutomatable());
    }
}

TEST (HostedPlugin, Vst3ShowsTheLastSynthsParameterListInItsSlots)
{
    TempFolder home;
    ScopedEnvironment homeEnvironment ("HOME", home.get().getFullPathName().toStdString());
    PackFolder folder;

    Parameters::SynthConfig list;
    for (auto [section, name, cc] : { std::tuple { "Filter", "Cutoff", 74 }, { "Filter", "Resonance", 71 }, { "Amp", "Level", 7 } })
    {
        Parameters::ParamDef def;
        def.section = section;
        def.name = name;
        def.ccMsb = cc;
        list.params.push_back (def);
    }
    list.overviewParamIds = { "Filter::Resonance", "Amp::Level" };
    ASSERT_TRUE (folder.writePack ("hosted-synth", list));
    folder.pointPreferencesAt ("hosted-synth");

    juce::String error;
    auto instance = loadVst3 (error);
    ASSERT_NE (instance, nullptr) << error;

    const auto parameters = hostParameters (*instance);
    ASSERT_EQ (parameters.size(), 32u);
    EXPECT_EQ (parameters[0]->getName (100), "Resonance");
    EXPECT_EQ (parameters[1]->getName (100), "Level");
    EXPECT_EQ (parameters[2]->getName (100), "Slot 3");
    EXPECT_EQ (parameters[0]->getNumSteps(), 128);
}

TEST (HostedPlugin, Vst3PassesMidiThroughBlockAfterBlock)
{
    juce::String error;
    auto instance = loadVst3 (error);
    ASSERT_NE (instance, nullptr) << error;

    instance->prepareToPlay (sampleRateHz, blockSize);

    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> audio (0, blockSize);
        juce::MidiBuffer midi;
        const auto note = 40 + block;
        midi.addEvent (juce::MidiMessage::noteOn (1 + block % 16, note, (juce::uint8) 100), 10);
        midi.addEvent (juce::MidiMessage::noteOff (1 + block % 16, note, (juce::uint8) 0), 300);

        instance->processBlock (audio, midi);

        const auto events = eventsOf (midi);
        const auto channel = (uint8_t) (block % 16);
        const TimedBytes on { 10, { (uint8_t) (0x90 | channel), (uint8_t) note, 100 } };
        EXPECT_NE (std::find (events.begin(), events.end(), on), events.end()) << "block " << block;

        const auto offFound = std::any_of (events.begin(), events.end(), [&] (const TimedBytes& e)
        {
            return e.sample == 300 && e.bytes.size() == 3 && e.bytes[1] == note
                && ((e.bytes[0] & 0xF0) == 0x80 || ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] == 0));
        });
        EXPECT_TRUE (offFound) << "block " << block;
    }

    instance->releaseResources();
}

TEST (HostedPlugin, Lv2BundleDescribesAMidiPluginWithThirtyTwoSlots)
{
    const auto bundle = findBundle ("LV2", "Tavorin.lv2");
    ASSERT_TRUE (bundle.isDirectory()) << "no Tavorin.lv2 under " << TAVORIN_BUILD_DIR;

    ScopedEnvironment lv2Path ("LV2_PATH", bundle.getParentDirectory().getFullPathName().toStdString());
    juce::ChildProcess lv2info;
    ASSERT_TRUE (lv2info.start (juce::StringArray { "lv2info", "https://tavorin.studio/plugins/tavorin" }));
    const auto output = lv2info.readAllProcessOutput();
    lv2info.waitForProcessToFinish (10000);

    EXPECT_EQ (lv2info.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.startsWith ("https://tavorin.studio/plugins/tavorin")) << output;
    EXPECT_TRUE (output.contains ("Name:              Tavorin")) << output;
    EXPECT_TRUE (output.contains ("Symbol:      in")) << output;
    EXPECT_TRUE (output.contains ("Symbol:      out")) << output;
    EXPECT_FALSE (output.contains ("http://lv2plug.in/ns/lv2core#AudioPort")) << output;

    // MIDI in and out through the two atom ports, and the slots as parameters.
    const auto description = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    int midiPorts = 0;
    for (int at = description.indexOf ("midi:MidiEvent"); at >= 0; at = description.indexOf (at + 1, "midi:MidiEvent"))
        ++midiPorts;
    EXPECT_EQ (midiPorts, 2);

    for (int i = 1; i <= 32; ++i)
        EXPECT_TRUE (description.contains ("rdfs:label \"Slot " + juce::String (i) + "\"")) << i;
    EXPECT_FALSE (description.contains ("rdfs:label \"Slot 33\""));
}

TEST (HostedPlugin, Lv2BundleNamesItsMakersHomepageAndMailbox)
{
    const auto bundle = findBundle ("LV2", "Tavorin.lv2");
    ASSERT_TRUE (bundle.isDirectory()) << "no Tavorin.lv2 under " << TAVORIN_BUILD_DIR;

    const auto description = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    EXPECT_TRUE (description.contains ("foaf:homepage <https://tavorin.studio> ;")) << description;
    EXPECT_TRUE (description.contains ("foaf:mbox <mailto:support@tavorin.studio> ;")) << description;

    // As an LV2 host reads them: absolute, not resolved inside the bundle.
    ScopedEnvironment lv2Path ("LV2_PATH", bundle.getParentDirectory().getFullPathName().toStdString());
    juce::ChildProcess lv2info;
    ASSERT_TRUE (lv2info.start (juce::StringArray { "lv2info", "https://tavorin.studio/plugins/tavorin" }));
    const auto output = lv2info.readAllProcessOutput();
    lv2info.waitForProcessToFinish (10000);
    EXPECT_TRUE (output.contains ("Author Email:      mailto:support@tavorin.studio\n")) << output;
    EXPECT_TRUE (output.contains ("Author Homepage:   https://tavorin.studio\n")) << output;
}

namespace
{
    // A list whose sends go out at once (no throttling), CC 7 on channel 3.
    Parameters::SynthConfig hostedLevelList()
    {
        Parameters::SynthConfig list;
        list.midiChannel = 3;
        list.throttleEnabled = false;
        for (auto [name, cc] : { std::pair { "Level", 7 }, { "Pan", 10 } })
        {
            Parameters::ParamDef def;
            def.section = "Amp";
            def.name = name;
            def.ccMsb = cc;
            list.params.push_back (def);
        }
        list.overviewParamIds = { "Amp::Level", "Amp::Pan" };
        return list;
    }

    juce::String injectedState (const PackFolder& folder)
    {
        auto versions = std::make_unique<juce::DynamicObject>();
        versions->setProperty ("mode", "modified");
        versions->setProperty ("modifieds", juce::Array<juce::var>());
        versions->setProperty ("activeModifieds", juce::var (new juce::DynamicObject()));

        auto root = std::make_unique<juce::DynamicObject>();
        root->setProperty ("selectedSynthId", "hosted-synth");
        root->setProperty ("storageFolder", folder.storage().getFullPathName());
        root->setProperty ("parametersState", juce::var (versions.release()));
        return Tavorin::JsonWriter::toString (juce::var (root.release()));
    }

    // The plug-in's own state bytes in the form a VST3 host keeps them.
    juce::MemoryBlock hostFormOf (const juce::String& pluginState)
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")
            ->addTextElement (juce::MemoryBlock (pluginState.toRawUTF8(), pluginState.getNumBytesAsUTF8()).toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        return block;
    }

    // The plug-in's own bytes inside a VST3 host's state (with the
    // framework's private trailer after them).
    juce::String pluginBytesOf (const juce::MemoryBlock& hostForm)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostForm.getData(), (int) hostForm.getSize());
        juce::MemoryBlock bytes;
        if (xml != nullptr)
            if (auto* component = xml->getChildByName ("IComponent"))
                bytes.fromBase64Encoding (component->getAllSubText());
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    }

    // Sets the plug-in's first slot as a host's automation does and returns
    // the controllers on the list's channel of the next block, or, when
    // waitForSend is set, of the first block that has any: an edit off the
    // plug-in's message thread is sent from there a few milliseconds later.
    std::vector<std::vector<uint8_t>> automateFirstSlot (juce::AudioPluginInstance& instance, int value,
                                                         bool waitForSend = true)
    {
        auto* slot = hostParameters (instance)[0];
        slot->beginChangeGesture();
        slot->setValueNotifyingHost ((float) value / 127.0f);
        slot->endChangeGesture();

        constexpr int maximumWaitMs = 5000;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) maximumWaitMs;
        std::vector<std::vector<uint8_t>> controllers;

        do
        {
            juce::AudioBuffer<float> audio (0, blockSize);
            juce::MidiBuffer midi;
            instance.processBlock (audio, midi);

            for (const auto& e : eventsOf (midi))
                if (e.bytes.size() == 3 && e.bytes[0] == 0xb2)
                    controllers.push_back (e.bytes);

            if (! controllers.empty() || ! waitForSend)
                break;

            juce::Thread::sleep (1);
        }
        while (juce::Time::getMillisecondCounter() < deadline);

        return controllers;
    }
}

TEST (HostedPlugin, Vst3StateFromTheHostPutsTheInstanceInModifiedMode)
{
    TempFolder home;
    ScopedEnvironment homeEnvironment ("HOME", home.get().getFullPathName().toStdString());
    PackFolder folder;
    ASSERT_TRUE (folder.writePack ("hosted-synth", hostedLevelList()));

    juce::String error;
    auto instance = loadVst3 (error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (sampleRateHz, blockSize);

    // Without a state the instance is in default mode: nothing is sent.
    EXPECT_TRUE (automateFirstSlot (*instance, 90, false).empty());

    const auto state = hostFormOf (injectedState (folder));
    instance->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (hostParameters (*instance)[0]->getName (100), "Level");

    EXPECT_EQ (automateFirstSlot (*instance, 100), (std::vector<std::vector<uint8_t>> { { 0xb2, 7, 100 } }));
    instance->releaseResources();
}

TEST (HostedPlugin, Vst3StateSavedByOneInstanceRestoresASecond)
{
    TempFolder home;
    ScopedEnvironment homeEnvironment ("HOME", home.get().getFullPathName().toStdString());
    PackFolder folder;
    ASSERT_TRUE (folder.writePack ("hosted-synth", hostedLevelList()));

    juce::String error;
    auto first = loadVst3 (error);
    ASSERT_NE (first, nullptr) << error;
    const auto state = hostFormOf (injectedState (folder));
    first->setStateInformation (state.getData(), (int) state.getSize());

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    EXPECT_TRUE (pluginBytesOf (saved).contains ("\"mode\": \"modified\"")) << pluginBytesOf (saved);

    auto second = loadVst3 (error);
    ASSERT_NE (second, nullptr) << error;
    EXPECT_EQ (hostParameters (*second)[0]->getName (100), "Slot 1");
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    second->prepareToPlay (sampleRateHz, blockSize);

    const auto firstSlots = hostParameters (*first), secondSlots = hostParameters (*second);
    ASSERT_EQ (secondSlots.size(), 32u);
    for (size_t i = 0; i < secondSlots.size(); ++i)
        EXPECT_EQ (secondSlots[i]->getName (100), firstSlots[i]->getName (100)) << i;

    EXPECT_EQ (automateFirstSlot (*second, 42), (std::vector<std::vector<uint8_t>> { { 0xb2, 7, 42 } }));

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (pluginBytesOf (again), pluginBytesOf (saved));
    second->releaseResources();
}

TEST (HostedPlugin, Vst3EditorOpensAndClosesAgainAndAgainWhileBlocksRun)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    TempFolder home;
    ScopedEnvironment homeEnvironment ("HOME", home.get().getFullPathName().toStdString());
    ScopedEnvironment prefs ("TAVORIN_PREFS_DIR", (home.get().getChildFile ("prefs")).getFullPathName().toStdString());
    ScopedEnvironment documents ("XDG_DOCUMENTS_DIR", (home.get().getChildFile ("Documents")).getFullPathName().toStdString());
    ScopedEnvironment news ("TAVORIN_NEWS_URL", "off");

    juce::String error;
    auto instance = loadVst3 (error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (sampleRateHz, blockSize);

    // The host's audio thread keeps running blocks while the window comes and goes.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (0, blockSize);
        while (! stop.load())
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, blocks.load() % 128), 0);
            instance->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto before = blocks.load();
        // Closed in every stage: at once, while the library loads, and after it.
        pump (round * 150);
        EXPECT_GE (editor->getWidth(), 1024);
        editor.reset();
        pump (20);
        EXPECT_GE (blocks.load(), before) << "the audio thread never stopped";
    }

    const auto before = blocks.load();
    pump (100);
    EXPECT_GT (blocks.load(), before);
    stop = true;
    audio.join();
    instance->releaseResources();
    EXPECT_TRUE (home.get().getChildFile ("Documents/Tavorin Studio").isDirectory()) << "the window found its default folder";
}
