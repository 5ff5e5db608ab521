// Readers of the backups that makers' own editors keep on disk (MiniFreak V,
// the Typhon Preset Manager, the UNO Synth Editor, Roland Boutique .PRM
// files), turned into the slot outcomes a read over MIDI gives: names and
// categories, no patch data. Backup folders are only read.
#pragma once

#include "Fetch/DeviceProfile.h"
#include "Fetch/Fetcher.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Fetch::BackupImport
{
    struct BackupRead
    {
        FetchResult result;     // model = the profile's id, one ok slot per placed preset, ascending
        int32_t found = 0;      // preset entries or files examined
        int32_t skipped = 0;    // examined but not placed: outside the banks, no number, number taken
        juce::String source;    // the folder read, with a note on shared numbers for the UNO editor
    };

    // Set from another thread to end a read between two files.
    using Stop = std::atomic<bool>;

    // Reads the picked file or folder by the profile's backup format, on the
    // calling thread. True when at least one preset was placed; otherwise error
    // holds one sentence (none when stop ended the read).
    bool read (const DeviceProfile& profile, const juce::File& picked, BackupRead& out, juce::String& error,
               const Stop* stop = nullptr);

    // read on a thread of its own, for the message thread, which must not wait
    // for a folder of files: onDone gets the outcome on the message thread,
    // unless the job is gone by then. The destructor ends the read at the next
    // file and waits for that.
    class ReadJob : private juce::Thread
    {
    public:
        using Done = std::function<void (bool ok, BackupRead read, juce::String error)>;

        ReadJob (DeviceProfile profile, juce::File picked, Done onDone);
        ~ReadJob() override;

        void start();

    private:
        void run() override;

        const DeviceProfile profile;
        const juce::File picked;
        const Done onDone;
        Stop stop { false };
        const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    };

    // For the fetcher's backup strategy (Fetcher::readBackup): reads the picked
    // file or folder with a copy of the profile and takes the read's slots;
    // false leaves the result alone, and the fetcher gives its own sentence.
    std::function<bool (FetchResult&)> strategyReader (DeviceProfile profile, juce::File picked);

    // The folder a file dialog starts in: the profile's backup folder, with a
    // leading "~" for the home folder; the home folder when the profile names none.
    juce::File startFolder (const DeviceProfile& profile);

    // Among "Backup *.json" directly in the folder, the greatest name (the names
    // carry the date); a non-existent file when there is none.
    juce::File newestMiniFreakBackup (const juce::File& folder);

    struct MnfxInfo
    {
        juce::String name;
        juce::String type;
    };

    // The name and type of a MiniFreak V preset file (a Boost text archive,
    // whose strings are a decimal byte count, one space and the bytes).
    MnfxInfo parseMnfx (const juce::String& text);
}
