// A storage folder with a library written by the library's own writers, and the
// data-tree files of a folder as bytes, for comparing a folder with what it held.
#pragma once

#include "LibraryFiles/Durability.h"
#include "LibraryFiles/LibraryFile.h"
#include "LibraryFiles/SaveJournal.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Store/BackupManager.h"
#include "Store/DataStore.h"
#include "Support/TempFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace Tavorin::Testing
{
    // Relative path ("/" separators) -> bytes of every file in the eight data-tree entries.
    using TreeFiles = std::map<juce::String, juce::MemoryBlock>;

    inline TreeFiles dataTreeFiles (const juce::File& folder)
    {
        TreeFiles files;
        for (const auto& name : BackupManager::dataTreeEntries())
        {
            const auto entry = folder.getChildFile (name);
            juce::Array<juce::File> found;
            if (entry.existsAsFile())
                found.add (entry);
            else if (entry.isDirectory())
                found = entry.findChildFiles (juce::File::findFiles, true);

            for (auto& file : found)
            {
                juce::MemoryBlock bytes;
                file.loadFileAsData (bytes);
                files[file.getRelativePathFrom (folder).replaceCharacter ('\\', '/')] = bytes;
            }
        }
        return files;
    }

    inline juce::StringArray pathsOf (const TreeFiles& files)
    {
        juce::StringArray paths;
        for (auto& [path, bytes] : files)
            paths.add (path);
        return paths;
    }

    inline juce::String synthIdFor (const juce::String& tag, int index)
    {
        return tag + "synth" + juce::String (index);
    }

    // Writes "library.json" and one pack per synth (ids "<tag>synth<i>") with
    // presets named after the tag, and one kept patch file per synth.
    inline void writeLibrary (const juce::File& root, const juce::String& tag, int synthCount, int presetsPerSynth = 4,
                              bool withJournal = true)
    {
        root.createDirectory();
        SaveJournal journal (root);
        auto* journalToUse = withJournal ? &journal : nullptr;

        LibraryData data;
        for (int i = 0; i < synthCount; ++i)
        {
            Synthesizer synth ("Synth " + tag + juce::String (i), "Maker");
            synth.id = synthIdFor (tag, i);
            auto& configuration = synth.configurations.front();
            Bank bank;
            bank.id = "bank-" + tag;
            bank.name = "A";
            configuration.banks.push_back (bank);
            for (int p = 0; p < presetsPerSynth; ++p)
            {
                Preset preset;
                preset.id = synth.id + "-p" + juce::String (p);
                preset.nr = p;
                preset.name = tag + " preset " + juce::String (p);
                preset.bankId = bank.id;
                preset.synthId = synth.id;
                configuration.presets.push_back (preset);
            }
            SynthPackFile { root }.save (synth, nullptr, true, 1, journalToUse);
            data.synths.push_back ({ synth.id, synth.name, synth.manufacturer });

            auto patch = root.getChildFile ("patchdata/" + synth.id + "/" + synth.id + "-p0.syx");
            patch.getParentDirectory().createDirectory();
            const uint8_t sysex[] = { 0xf0, 0x7d, (uint8_t) i, 0xf7 };
            patch.replaceWithData (sysex, sizeof (sysex));
        }
        LibraryFile::inFolder (root).save (data, 1, journalToUse);
    }

    // The bytes of a file, for comparing.
    inline juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // The storage folder's restore lock, held as a running restore holds it.
    // For its lifetime the system refuses (ENOLCK, as some network file systems
    // do) every flock of a storage folder's save lock; other locks work.
    class RefusedSaveLock
    {
    public:
        RefusedSaveLock() : scoped (refusingSaveLocks()) {}

    private:
        static Durability::SystemCalls refusingSaveLocks()
        {
            auto calls = Durability::platformCalls();
            calls.flock = [] (int descriptor, int operation)
            {
                char path[4096] = {};
                const auto link = "/proc/self/fd/" + std::to_string (descriptor);
                const auto length = ::readlink (link.c_str(), path, sizeof (path) - 1);
                if (length > 0 && juce::String (path).endsWith (juce::String ("/") + DataStore::saveLockFileName))
                {
                    errno = ENOLCK;
                    return -1;
                }
                return ::flock (descriptor, operation);
            };
            return calls;
        }

        Durability::ScopedSystemCalls scoped;
    };

    class HeldRestoreLock
    {
    public:
        explicit HeldRestoreLock (const juce::File& root)
        {
            const auto backups = root.getChildFile (BackupManager::backupsFolderName);
            backups.createDirectory();
            descriptor = ::open (backups.getChildFile (BackupManager::restoreLockFileName).getFullPathName().toRawUTF8(),
                                 O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            held = descriptor >= 0 && ::flock (descriptor, LOCK_EX) == 0;
        }

        ~HeldRestoreLock()
        {
            if (descriptor >= 0)
                ::close (descriptor);
        }

        HeldRestoreLock (const HeldRestoreLock&) = delete;
        HeldRestoreLock& operator= (const HeldRestoreLock&) = delete;

        bool isHeld() const noexcept { return held; }

    private:
        int descriptor = -1;
        bool held = false;
    };

    // A library file whose envelope no longer matches its payload.
    inline void damage (const juce::File& file)
    {
        auto text = file.loadFileAsString();
        file.replaceWithText (text.replaceFirstOccurrenceOf ("Maker", "Mender"));
    }
}
