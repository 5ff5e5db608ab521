#include "ParamLists/ParamsImport.h"

#include "LibraryFiles/Durability.h"
#include "ParamLists/ParamsCsvImporter.h"
#include "Plugin/SysExDeviceJson.h"
#include "Store/Alerts.h"
#include "Store/DataStore.h"

#include "TavorinParamLists.h"

namespace ParamsImport
{
namespace
{
    juce::String textOf (ResourceData data, const char* resourceName)
    {
        int size = 0;
        const auto* bytes = data (resourceName, size);
        return bytes != nullptr && size > 0 ? juce::String::fromUTF8 (bytes, size) : juce::String();
    }

    // The list's name without ".csv" (the whole name when shorter than five characters).
    juce::String companionName (const juce::String& fileName)
    {
        const auto stem = fileName.length() < 5 ? fileName : fileName.dropLastCharacters (4);
        return stem + ".device.json";
    }
}

std::vector<MidiGuide::Device> catalogue (const char* const* resourceNames, const char* const* fileNames,
                                          int count, ResourceData data)
{
    std::vector<MidiGuide::Device> lists;
    for (int i = 0; i < count; ++i)
    {
        const auto fileName = juce::String (juce::CharPointer_UTF8 (fileNames[i]));
        if (! fileName.endsWithIgnoreCase (".csv"))
            continue;

        auto device = MidiGuide::deviceFromCsv (textOf (data, resourceNames[i]));
        if (device.name.isEmpty())
            continue;

        const auto companion = companionName (fileName);
        for (int j = 0; j < count; ++j)
            if (companion == juce::String (juce::CharPointer_UTF8 (fileNames[j])))
            {
                device.deviceJson = textOf (data, resourceNames[j]);
                break;
            }

        lists.push_back (std::move (device));
    }
    return lists;
}

const std::vector<MidiGuide::Device>& bundledLists()
{
    // Built on first use, not when the plug-in loads.
    static const std::vector<MidiGuide::Device> lists = catalogue (TavorinParamLists::namedResourceList,
                                                                   TavorinParamLists::originalFilenames,
                                                                   TavorinParamLists::namedResourceListSize,
                                                                   &TavorinParamLists::getNamedResource);
    return lists;
}

//==============================================================================
void findLists (const juce::String& model, const juce::String& manufacturer, FoundDone onFound, bool tryNow)
{
    MidiGuide::fetchIndex ([model, manufacturer, onFound = std::move (onFound)] (const std::vector<MidiGuide::Device>* index) {
        // Embedded lists first, so they win ties against index entries.
        auto candidates = bundledLists();
        if (index != nullptr)
            candidates.insert (candidates.end(), index->begin(), index->end());

        const auto matches = MidiGuide::findMatches (candidates, model, manufacturer);
        if (onFound)
            onFound (matches, index != nullptr);
    }, tryNow);
}

//==============================================================================
void showMessage (bool warning, const juce::String& title, const juce::String& text)
{
    Tavorin::Alerts::showTitled (title, text, warning ? Tavorin::Alerts::Icon::warning : Tavorin::Alerts::Icon::info);
}

bool readForImport (const juce::File& csv, const DataStore& store, const juce::String& synthId,
                    Parameters::SynthConfig& list, Parameters::ImportWarnings& warnings, juce::String& error)
{
    list = {};
    warnings = {};
    if (! Parameters::ParamsCsvImporter::parse (csv, list, warnings, error))
        return false;

    list.synthId = synthId;

    const auto companion = Parameters::SysExDeviceJson::companionFor (csv);
    if (companion.existsAsFile())
    {
        juce::String text;
        if (Tavorin::Durability::readWholeText (companion, text, maxCompanionBytes) == Tavorin::Durability::Capped::tooLarge)
        {
            list = {};
            warnings = {};
            error = companion.getFileName() + " is larger than " + juce::String (maxCompanionBytes / 1024)
                  + " KB, too large for a device description.";
            return false;
        }
        Parameters::SysExDeviceJson::parseText (text, list.sysexDevice);
    }

    // The device id the user set and the SysEx preference belong to the synth,
    // not to the list; the MIDI settings start again from the defaults.
    const auto current = store.parameters.find (synthId);
    if (current != store.parameters.end())
    {
        if (list.sysexDevice.hasDescription() && current->second.sysexDevice.hasDescription())
            list.sysexDevice.defaultDeviceId = current->second.sysexDevice.defaultDeviceId;
        list.preferSysExOverCc = current->second.preferSysExOverCc;
    }
    return true;
}

std::vector<Parameters::SectionGroup> keptGroups (const std::vector<Parameters::SectionGroup>& groups,
                                                  const std::set<juce::String>& selected)
{
    std::vector<Parameters::SectionGroup> kept;
    for (const auto& group : groups)
    {
        Parameters::SectionGroup g;
        g.label = group.label;
        g.instanceCaption = group.instanceCaption;
        for (size_t i = 0; i < group.sections.size(); ++i)
        {
            if (selected.count (group.sections[i]) == 0)
                continue;
            g.sections.push_back (group.sections[i]);
            if (i < group.instanceLabels.size())
                g.instanceLabels.push_back (group.instanceLabels[i]);
        }
        if (g.label.isNotEmpty() && ! g.sections.empty() && g.sections.size() == g.instanceLabels.size())
            kept.push_back (std::move (g));
    }
    return kept;
}

void keepSelection (Parameters::SynthConfig& list, const std::set<juce::String>& selected,
                    std::vector<Parameters::SectionGroup> groups)
{
    list.sectionGroups = std::move (groups);

    std::vector<Parameters::ParamDef> params;
    std::set<juce::String> keptIds;
    for (auto& p : list.params)
        if (selected.count (p.section) > 0)
        {
            keptIds.insert (p.paramId());
            params.push_back (std::move (p));
        }
    list.params = std::move (params);

    std::vector<juce::String> overview;
    for (const auto& id : list.overviewParamIds)
        if (keptIds.count (id) > 0)
            overview.push_back (id);
    list.overviewParamIds = std::move (overview);

    std::vector<Parameters::MachineGroup> machines;
    for (const auto& m : list.machineGroups)
    {
        const auto used = std::any_of (list.params.begin(), list.params.end(), [&m] (const Parameters::ParamDef& p) {
            return p.section.startsWith (m.prefix) || p.name.startsWith (m.prefix);
        });
        if (used)
            machines.push_back (m);
    }
    list.machineGroups = std::move (machines);
}

bool storeList (DataStore& store, const juce::String& synthId, const Parameters::SynthConfig& list,
                juce::String* settingsNote)
{
    // A synth removed while its list was chosen must not come back as an entry of its own.
    if (store.findSynth (synthId) == nullptr)
        return false;
    // A row of the Synthesizers tab may be a synth the window has not opened: a stub's pack is not written.
    store.ensureSynthLoaded (synthId);
    if (settingsNote != nullptr)
    {
        const auto current = store.parameters.find (synthId);
        *settingsNote = settingsResetNote (current != store.parameters.end() ? &current->second : nullptr, list);
    }
    store.setParameters (synthId, list);
    return true;
}

juce::String settingsResetNote (const Parameters::SynthConfig* current, const Parameters::SynthConfig& imported)
{
    if (current == nullptr)
        return {};
    auto throttle = [] (const Parameters::SynthConfig& c) {
        return c.throttleEnabled ? juce::String (c.throttleIntervalMs) + " ms" : juce::String ("off");
    };
    juce::StringArray changed;
    if (current->midiChannel != imported.midiChannel)
        changed.add ("MIDI channel " + juce::String (imported.midiChannel) + " (was " + juce::String (current->midiChannel) + ")");
    if (throttle (*current) != throttle (imported))
        changed.add ("MIDI throttle " + throttle (imported) + " (was " + throttle (*current) + ")");
    if (current->presetSendDelayMs != imported.presetSendDelayMs)
        changed.add ("PC delay " + juce::String (imported.presetSendDelayMs) + " ms (was "
                     + juce::String (current->presetSendDelayMs) + " ms)");
    if (changed.isEmpty())
        return {};
    return "The new list starts from the default MIDI settings: " + changed.joinIntoString (", ")
           + ". Set them again in Edit bank.";
}

juce::String importSummary (int parameters, int sections, const Parameters::ImportWarnings& warnings,
                            const juce::String& note, const juce::String& settingsNote)
{
    juce::String summary = "Imported " + juce::String (parameters) + " parameter(s) across " + juce::String (sections)
                           + " section(s).";
    if (warnings.skippedNoMapping > 0)
        summary << "\nSkipped " << warnings.skippedNoMapping << " row(s) without a CC / NRPN / SysEx protocol column.";
    if (warnings.skippedMissingName > 0)
        summary << "\nSkipped " << warnings.skippedMissingName << " row(s) with parse errors.";
    if (settingsNote.isNotEmpty())
        summary << "\n" << settingsNote;
    if (note.isNotEmpty())
        summary << "\n\n" << note;
    return summary;
}

//==============================================================================
namespace
{
    bool builtIn (const MidiGuide::Device& device) { return device.csvText.isNotEmpty(); }

    juce::String countText (int count)
    {
        return juce::String (count) + (count == 1 ? " parameter" : " parameters");
    }

    juce::String guideName() { return "MIDI Guide (" + MidiGuide::apiHost() + ")"; }
}

OfferText offerText (const juce::String& synthName, const std::vector<MidiGuide::Match>& matches)
{
    jassert (! matches.empty());
    OfferText o;
    if (matches.empty())
        return o;

    const auto& best = matches.front().device;
    const auto list = best.displayName();
    const auto count = countText (best.parameterCount);
    const auto ours = builtIn (best);
    const auto pickFirst = juce::String (" You pick the sections to keep first.");

    if (matches.front().exact)
    {
        o.title = "MIDI parameters for " + synthName;
        if (ours)
            o.message = (best.sysexCount > 0 ? "Tavorin has a parameter list with the synth's SysEx sound parameters"
                                             : "Tavorin has a MIDI CC and NRPN list")
                        + juce::String (", written from the maker's MIDI documentation, for the ") + list + " (" + count
                        + "). Add it to " + synthName + "?" + pickFirst;
        else
            o.message = guideName() + " has the MIDI CC and NRPN list of the " + list + " (" + count
                        + "). Download it and add it to " + synthName + "?" + pickFirst;
    }
    else
    {
        o.title = "A similar synth has a parameter list";
        o.message = "There is no list for " + synthName + ", but " + (ours ? juce::String ("Tavorin") : guideName())
                    + " has one for the " + list + " (" + count + "), which may not match your synth. "
                    + "Download its list and add it to " + synthName + "?" + pickFirst;
    }

    if (best.sysexCount > 0)
    {
        Parameters::SysExDevice device;
        Parameters::SysExDeviceJson::parseText (best.deviceJson, device);
        if (device.setup.isNotEmpty())
            o.message << "\n\nOn the synth: " << device.setup;
        else
            o.message << "\n\nSysEx parameters are sent to the synth's device ID, set in Edit Bank, and the synth must "
                         "have receiving System Exclusive switched on in its MIDI settings.";
    }

    if (best.performanceOnly)
        o.message << "\n\nThis list has the performance controls the maker documents for MIDI CC: volume, pan, effect "
                     "sends and sound offsets such as brightness (64 = no change). The synth's own sound parameters "
                     "are edited by SysEx, so they aren't in it.";

    o.confirmText = ours ? "Add" : "Download and add";
    o.cancelText = "Not now";
    if (matches.size() > 1)
        o.alternateText = juce::String::fromUTF8 ("Other matches\xe2\x80\xa6");
    return o;
}

juce::String otherMatchText (const MidiGuide::Device& device)
{
    return device.displayName() + "  (" + juce::String (device.parameterCount) + ", "
           + (builtIn (device) ? "Tavorin" : "MIDI Guide") + ")";
}

Message nothingFoundMessage (const juce::String& synthName, bool indexLoaded)
{
    if (indexLoaded)
        return { false, "No parameter list found",
                 "Neither Tavorin nor " + guideName() + " has a parameter list for \"" + synthName
                     + "\". If the name is spelled differently there, rename the synth and try again, or add a CSV with "
                       "Add parameters..." };
    return { true, "Couldn't reach MIDI Guide",
             "Tavorin has no list of its own for \"" + synthName
                 + "\" and couldn't load MIDI Guide's list of synths. Check the internet connection and try again." };
}

Message downloadFailedMessage (const MidiGuide::Device& device, const juce::String& error)
{
    return { true, builtIn (device) ? "Couldn't add the parameter list" : "Couldn't download from MIDI Guide",
             error + " Try again later, or add a CSV from " + MidiGuide::apiHost() + " with Add parameters..." };
}

juce::String sourceNote (const MidiGuide::Device& device)
{
    if (builtIn (device))
        return "Source: Tavorin's list, written from " + device.manufacturer + "'s MIDI documentation.";
    return "Source: " + guideName() + ", CC BY-SA 4.0.";
}
}
