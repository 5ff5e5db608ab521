// Kept patch data: the ".syx" file of each preset read with its SysEx, and the
// set of such files written so that every target holds its old or its complete
// new content after a crash or a power loss.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Fetch
{
    // storageFolder/"patchdata"/synthId/presetId + ".syx"; nothing without a
    // storage folder or when either id could not stand as one file name
    // (separators, "..", a leading "~").
    std::optional<juce::File> patchDataFile (const juce::File& storageFolder,
                                             const juce::String& synthId,
                                             const juce::String& presetId);

    // The messages back to back, as a ".syx" file holds them.
    std::vector<uint8_t> joinMessages (const std::vector<std::vector<uint8_t>>& messages);

    using FileContent = std::pair<juce::File, std::vector<uint8_t>>;

    // Writes every pair to a temporary file beside its target and flushes it,
    // flushes the last one fully, renames all of them over their targets in
    // order and flushes the last target's folder once. A pair whose steps fail
    // is left out with its target untouched; a failed full flush replaces
    // nothing. Returns how many targets got their new content.
    int32_t writeFilesDurably (const std::vector<FileContent>& files);
}
