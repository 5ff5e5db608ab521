// How a synth gets a parameter list: the lists embedded in the plug-in as
// candidates next to the MIDI Guide index, the search for a synth, and the
// steps of an import that need no window (reading with the carry-over from
// the synth's current list, keeping the chosen sections and groups, storing,
// and the texts the user is shown). The windows of the flow are in
// ParamsImportFlow.
#pragma once

#include "LibraryFiles/SynthConfig.h"
#include "ParamLists/ImportWarnings.h"
#include "ParamLists/MidiGuide.h"

#include <functional>
#include <set>
#include <vector>

class DataStore;

namespace ParamsImport
{
    // One entry per embedded list, in the resource table's order, each with its
    // text and its companion's text. Built at the first call (a second caller
    // waits for it) and never changed; every call returns the same vector.
    const std::vector<MidiGuide::Device>& bundledLists();

    // The same reading over any resource table, for tests: names and file names at
    // the same positions, data by resource name.
    using ResourceData = const char* (*) (const char* resourceName, int& size);
    std::vector<MidiGuide::Device> catalogue (const char* const* resourceNames, const char* const* fileNames,
                                              int count, ResourceData data);

    //==============================================================================
    // Ranks the embedded lists and, when the index is available, every index
    // device after them, against a synth's model (its name in the library) and
    // maker. onFound runs once, later, on the message thread. tryNow asks the
    // index again at once after a recent failure.
    using FoundDone = std::function<void (const std::vector<MidiGuide::Match>& matches, bool indexLoaded)>;
    void findLists (const juce::String& model, const juce::String& manufacturer, FoundDone onFound, bool tryNow = false);

    //==============================================================================
    // A non-blocking message box with one "OK" button and the title as given;
    // it goes through the alerts' sink, so tests read it there.
    void showMessage (bool warning, const juce::String& title, const juce::String& text);

    // A device description is a few kilobytes; a larger companion is refused.
    inline constexpr juce::int64 maxCompanionBytes = 256 * 1024;

    // Reads the file and its ".device.json" companion into list for the synth,
    // carrying the device id and the SysEx preference over from the synth's
    // current list in the store. False, with error set, when the file is no list
    // or the companion is over maxCompanionBytes.
    bool readForImport (const juce::File& csv, const DataStore& store, const juce::String& synthId,
                        Parameters::SynthConfig& list, Parameters::ImportWarnings& warnings, juce::String& error);

    // The groups as kept on import: only their selected sections (with the
    // instance label at the same place), and only groups left with a label and
    // at least one section.
    std::vector<Parameters::SectionGroup> keptGroups (const std::vector<Parameters::SectionGroup>& groups,
                                                      const std::set<juce::String>& selected);

    // Narrows the list to the parameters of the selected sections (in file
    // order), with the kept groups, the overview ids of kept parameters and the
    // machine groups that still prefix one of them.
    void keepSelection (Parameters::SynthConfig& list, const std::set<juce::String>& selected,
                        std::vector<Parameters::SectionGroup> groups);

    // Stores the list as the synth's parameter list; false, and nothing stored,
    // when the store no longer has the synth. settingsNote, when given, gets the
    // settingsResetNote against the list it replaces.
    bool storeList (DataStore& store, const juce::String& synthId, const Parameters::SynthConfig& list,
                    juce::String* settingsNote = nullptr);

    // "Imported N parameter(s) across M section(s)." with the skipped-row lines,
    // the settings note and the source note after a blank line.
    juce::String importSummary (int parameters, int sections, const Parameters::ImportWarnings& warnings,
                                const juce::String& sourceNote, const juce::String& settingsNote = {});

    // The MIDI settings a new list starts again from (channel, throttle, PC
    // delay) that differ from those of the synth's current list, each with its
    // old value; empty when none does or there was no list.
    juce::String settingsResetNote (const Parameters::SynthConfig* current, const Parameters::SynthConfig& imported);

    //==============================================================================
    // The texts of the offer of a list for a synth.
    struct OfferText
    {
        juce::String title;
        juce::String message;
        juce::String confirmText;
        juce::String cancelText;
        juce::String alternateText; // empty: no "Other matches…" button
    };
    // For the synth's name and a non-empty list of matches, best first.
    OfferText offerText (const juce::String& synthName, const std::vector<MidiGuide::Match>& matches);

    // One item of the "Other matches…" menu.
    juce::String otherMatchText (const MidiGuide::Device& device);

    // The message when the search found nothing.
    struct Message
    {
        bool warning = false;
        juce::String title;
        juce::String text;
    };
    Message nothingFoundMessage (const juce::String& synthName, bool indexLoaded);
    Message downloadFailedMessage (const MidiGuide::Device& device, const juce::String& error);

    // Appended to the summary of an import from an offered list.
    juce::String sourceNote (const MidiGuide::Device& device);
}
