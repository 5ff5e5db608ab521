// Building and reading back small libraries for the store's tests: synths made
// in memory, and a plain read of a folder into a store (what a load leaves:
// headers, revisions, and optionally the packs).
#pragma once

#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/LibraryFile.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Store/DataStore.h"

#include <fstream>
#include <sys/stat.h>
#include <utility>
#include <iterator>

namespace Tavorin::Testing
{
    // Keeps the store's log lines out of the output of busy tests and child processes.
    struct QuietLog : juce::Logger
    {
        QuietLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
        ~QuietLog() override { juce::Logger::setCurrentLogger (previous); }
        void logMessage (const juce::String&) override {}
        juce::Logger* previous;
    };

    // A loaded synth with banks of presets, marked for saving with "library.json".
    inline Synthesizer& addLoadedSynth (DataStore& store, const juce::String& id, const juce::String& name,
                                        int numBanks = 1, int presetsPerBank = 2)
    {
        Synthesizer synth (name, "Acme");
        synth.id = id;
        auto& configuration = synth.configurations.front();
        for (int b = 0; b < numBanks; ++b)
        {
            configuration.banks.push_back ({ "bank" + juce::String (b), "Bank " + juce::String (b), 0, b });
            for (int p = 0; p < presetsPerBank; ++p)
            {
                Preset preset;
                preset.id = id + "-p" + juce::String (b) + "-" + juce::String (p);
                preset.nr = p;
                preset.name = "Preset " + juce::String (p);
                preset.bankId = configuration.banks.back().id;
                preset.synthId = id;
                configuration.presets.push_back (preset);
            }
        }

        store.synths.push_back (std::move (synth));
        store.loadedSynthIds.insert (id);
        store.dirtySynthIds.insert (id);
        store.libraryDirty = true;
        return store.synths.back();
    }

    // Fills a fresh store from the folder as a load would: categories, lists and
    // headers from "library.json" with its revision, and every pack when asked.
    inline void readStore (DataStore& store, const juce::File& folder, bool loadPacks = true)
    {
        store.folder = folder;
        LibraryData data;
        int revision = 0;
        if (LibraryFile::inFolder (folder).load (data, &revision))
            store.knownRevisions[DataStore::libraryPath] = revision;

        store.categories = data.categories;
        store.favoriteLists = data.favorites;
        for (auto& header : data.synths)
        {
            Synthesizer synth;
            Parameters::SynthConfig config;
            int packRevision = 0;
            if (loadPacks && SynthPackFile { folder }.load (header.id, synth, config, &packRevision))
            {
                store.synths.push_back (synth);
                store.loadedSynthIds.insert (header.id);
                store.knownRevisions[DataStore::packPath (header.id)] = packRevision;
                if (! config.params.empty() || config.synthId.isNotEmpty())
                    store.parameters[header.id] = config;
            }
            else
            {
                store.synths.push_back (DataStore::stubFor (header));
            }
        }
    }

    // What changes whenever a file is replaced: its inode (a rename brings a new
    // one) and its modification time in nanoseconds. (juce::File's times have
    // whole seconds here.)
    inline std::pair<juce::uint64, juce::int64> stampOf (const juce::File& file)
    {
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return {};
        return { (juce::uint64) info.st_ino, (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec };
    }

    inline int revisionOnDisk (const juce::File& folder, const juce::String& relativePath)
    {
        return Integrity::peekRevisionId (folder.getChildFile (relativePath));
    }

    // The file's whole content through one descriptor, read to its end. (The
    // framework's loadFileAsString stops at the size the path has when it asks,
    // so a file replaced by a shorter one while it is read comes back cut short.)
    inline juce::String readWhole (const juce::File& file)
    {
        std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
        const std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }

    // The verdict of the file's envelope.
    inline int verdictOf (const juce::File& file)
    {
        juce::var payload;
        int schema = 0;
        return Integrity::unwrap (readWhole (file), Integrity::schemaVersion, payload, schema, nullptr);
    }
}
