// A main window over a library built in memory, for the tests of browsing,
// sending and cards: a home and preference folder of the test's own, news that
// never downloads, a real processor whose engine the layout writes, and the
// kit's look-and-feel.
#pragma once

#include "Editor/MainLayout.h"
#include "Plugin/PluginProcessor.h"
#include "Services/NewsTestSupport.h"
#include "Store/DataStore.h"
#include "Store/Prefs.h"
#include "Support/MidiCapture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempFolder.h"
#include "UI/Support/UiTest.h"

#include <memory>

namespace Tavorin::Testing
{
    // A home and preference folder of the test's own, and news that never downloads.
    struct UserSandbox
    {
        TempFolder home;
        ScopedEnvironment homeVariable { "HOME", home.get().getFullPathName().toStdString() };
        ScopedEnvironment prefsVariable { "TAVORIN_PREFS_DIR", (home / "prefs").getFullPathName().toStdString() };
        NewsTesting::Signer signer { "test-key" };
        NewsTesting::NewsSandbox newsSandbox { signer };
    };

    class MainLayoutRig : public UiTest
    {
    protected:
        UserSandbox user;
        const TempFolder& home = user.home;
        TavorinAudioProcessor processor;
        DataStore store;
        std::unique_ptr<MainLayout> layout;

        void TearDown() override
        {
            if (layout != nullptr)
                layout->setLookAndFeel (nullptr);
            layout.reset();
            UiTest::TearDown();
        }

        MainLayout& make (int width = 1024, int height = 640)
        {
            if (layout != nullptr)
                layout->setLookAndFeel (nullptr);
            layout = std::make_unique<MainLayout> (store, processor.midiEngine, &processor.parameterRegistry);
            layout->setLookAndFeel (lookAndFeel.get());
            layout->setSize (width, height);
            return *layout;
        }

        // A loaded synth with one configuration "main" and the banks given.
        Synthesizer& addSynth (const juce::String& id, const juce::String& name, std::vector<Bank> banks = {},
                               const juce::String& manufacturer = {}, const juce::String& profileId = {})
        {
            Synthesizer synth;
            synth.id = id;
            synth.name = name;
            synth.manufacturer = manufacturer;
            synth.fetch.profileId = profileId;
            synth.configurations = { PresetConfiguration::makeMain() };
            synth.activeConfigurationId = PresetConfiguration::mainId;
            synth.configurations.front().banks = std::move (banks);
            store.synths.push_back (synth);
            store.loadedSynthIds.insert (id);
            return store.synths.back();
        }

        Preset& addPreset (const juce::String& synthId, const juce::String& id, const juce::String& name, int nr,
                           const juce::String& bankId = {})
        {
            auto* synth = store.findSynth (synthId);
            Preset p;
            p.id = id;
            p.name = name;
            p.nr = nr;
            p.bankId = bankId;
            p.synthId = synthId;
            auto& presets = synth->activeConfiguration()->presets;
            presets.push_back (p);
            return presets.back();
        }

        // The MIDI settings of a synth's parameter list.
        void setMidi (const juce::String& synthId, int channel, int delayMs)
        {
            Parameters::SynthConfig config;
            config.synthId = synthId;
            config.midiChannel = channel;
            config.presetSendDelayMs = delayMs;
            store.parameters[synthId] = config;
        }

        // One audio block through the processor.
        std::vector<TimedBytes> block (int samples = 512)
        {
            juce::AudioBuffer<float> audio (0, samples);
            juce::MidiBuffer midi;
            processor.processBlock (audio, midi);
            return eventsOf (midi);
        }
    };

    // A storage folder with Alpha (bank A, six presets) and Zeta (bank U at 2/5,
    // "Strings", "Sub Bass", "Soft Pad" at 10 to 12), saved as the folder preference.
    struct SmallLibrary
    {
        juce::String zetaId;
        juce::String softPadId;
    };

    inline SmallLibrary writeSmallLibrary (const juce::File& folder)
    {
        SmallLibrary written;
        DataStore store;
        store.loadFromFolder (folder, DataStore::LoadMode::Full);
        const auto alpha = store.addSynthesizer ("Alpha", "Maker");
        written.zetaId = store.addSynthesizer ("Zeta", "Maker");
        store.updateSynthesizer (alpha, "Alpha", "Maker");
        store.updateSynthesizer (written.zetaId, "Zeta", "Maker");
        const auto a1 = store.addBank (alpha, "A", 0, 0);
        const auto z1 = store.addBank (written.zetaId, "U", 2, 5);
        const char* alphaNames[] = { "Warm Pad", "Deep Bass", "Glass Pad", "Lead", "Bells", "Choir" };
        for (int i = 0; i < 6; ++i)
        {
            Preset p;
            p.name = alphaNames[i];
            p.nr = i;
            p.bankId = a1;
            store.addPreset (alpha, p);
        }
        const char* zetaNames[] = { "Strings", "Sub Bass", "Soft Pad" };
        for (int i = 0; i < 3; ++i)
        {
            Preset p;
            p.name = zetaNames[i];
            p.nr = 10 + i;
            p.bankId = z1;
            const auto id = store.addPreset (written.zetaId, p);
            if (i == 2)
                written.softPadId = id;
        }
        store.saveAll();
        Tavorin::Prefs::saveFolderPref (folder.getFullPathName());
        return written;
    }

    inline Bank bank (const juce::String& id, const juce::String& name, int msb, int lsb)
    {
        Bank b;
        b.id = id;
        b.name = name;
        b.msb = msb;
        b.lsb = lsb;
        return b;
    }
}
