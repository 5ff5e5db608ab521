// The pack file of one synthesizer, "synths/<id>.json" in the storage folder:
// its settings, preset configurations and parameter list inside the integrity
// envelope; and the JSON form of a parameter list ("parameters").
#pragma once

#include "SynthConfig.h"
#include "Synthesizer.h"

namespace Tavorin
{
    class SaveJournal;
}

struct SynthPackFile
{
    static constexpr const char* synthsFolderName = "synths";
    // Header values of a pack: how many configurations and presets it holds, so a
    // backup can count without parsing every pack. Hints only: the hashes do not
    // cover them, and packs of earlier versions lack them.
    static constexpr const char* configCountKey = "configCount";
    static constexpr const char* presetCountKey = "presetCount";

    juce::File folder; // the storage folder

    // "synths/<id>.json" inside folder; the empty file (with a log line) for an id
    // that is not usable as a file name ("", "..", separators, absolute).
    juce::File fileFor (const juce::String& synthId) const;

    // The relative path the journal, backups and recovery use: "synths/<id>.json".
    static juce::String relativePathFor (const juce::String& synthId);

    // Reads the pack of synthId into synth and config; false (outputs untouched)
    // when it is missing, damaged, newer or not JSON. The file's name decides
    // synth.id: a stored id that differs is logged and replaced.
    bool load (const juce::String& synthId, Synthesizer& synth, Parameters::SynthConfig& config,
               int* revisionOut = nullptr) const;

    // Writes synth's pack with the revision given; config null = no "parameters".
    // Without force, an empty synth never replaces a pack that holds data.
    bool save (const Synthesizer& synth, const Parameters::SynthConfig* config, bool force, int revisionId,
               Tavorin::SaveJournal* journal) const;

    // True when no configuration has a bank, a preset or an edited-version entry.
    static bool isEmptyInMemory (const Synthesizer& synth);

    // The payload save writes.
    static juce::var payloadFor (const Synthesizer& synth, const Parameters::SynthConfig* config);

    // The same payload as a root of document, which borrows the synth's and
    // the list's texts: what save writes, without building vars.
    static Tavorin::FlatJson::Index addPayload (Tavorin::FlatJson& document, const Synthesizer& synth,
                                                const Parameters::SynthConfig* config);
};

// The "parameters" object of a pack file.
juce::var synthConfigToVar (const Parameters::SynthConfig& config);

// Replaces config with the list read loosely from an object (an array reads as
// an object without keys); false and config untouched for anything else.
bool synthConfigFromVar (const juce::var& value, Parameters::SynthConfig& config);

// Bytes as "41 00 20": two upper-case digits each, single spaces.
juce::String bytesToHexString (const std::vector<uint8_t>& bytes);

// Hex byte text split at spaces and commas; tokens above 0xFF are dropped.
std::vector<uint8_t> bytesFromHexString (const juce::String& text);
