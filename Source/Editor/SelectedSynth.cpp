#include "Editor/SelectedSynth.h"

#include "Plugin/PluginProcessor.h"
#include "Store/DataStore.h"

std::optional<SelectedSynth> SelectedSynth::of (const TavorinAudioProcessor& processor, const DataStore& store)
{
    SelectedSynth selected;

    {
        Tavorin::ScopedPiLock lock (processor.stateMutex);
        selected.synthId = processor.pluginState.selectedSynthId;
    }

    selected.synth = selected.synthId.isNotEmpty() ? store.findSynth (selected.synthId) : nullptr;

    if (selected.synth == nullptr)
        return std::nullopt;

    if (const auto found = store.parameters.find (selected.synthId); found != store.parameters.end())
        selected.list = &found->second;

    selected.name = selected.synth->name.trim();
    selected.inputPort = selected.synth->fetch.inputPort;
    selected.outputPort = selected.synth->fetch.outputPort;
    return selected;
}
