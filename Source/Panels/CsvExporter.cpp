#include "Panels/CsvExporter.h"

#include "LibraryFiles/CsvUtil.h"
#include "LibraryFiles/Durability.h"

#include <algorithm>

namespace CsvExporter
{
Table build (const Synthesizer& synth, const std::vector<Category>& categories)
{
    Table table;
    // A stream grows its buffer geometrically; appending to a String would copy it for every line.
    juce::MemoryOutputStream out;
    out << header << "\n";

    std::vector<const Preset*> presets;
    for (const auto& preset : synth.presets())
        presets.push_back (&preset);

    std::stable_sort (presets.begin(), presets.end(), [] (const Preset* a, const Preset* b) {
        const int byBank = a->bankId.compare (b->bankId);
        return byBank != 0 ? byBank < 0 : a->nr < b->nr;
    });

    const auto& banks = synth.banks();
    for (const auto* preset : presets)
    {
        const auto bank = std::find_if (banks.begin(), banks.end(), [preset] (const Bank& b) { return b.id == preset->bankId; });
        if (bank == banks.end())
        {
            ++table.leftOut;
            continue;
        }

        juce::StringArray names;
        for (const auto& categoryId : preset->categoryIds)
        {
            const auto category = std::find_if (categories.begin(), categories.end(),
                                                [&categoryId] (const Category& c) { return c.id == categoryId; });
            if (category != categories.end())
                names.add (category->name);
        }

        out << CsvUtil::csvQuote (juce::String (preset->nr)) << "," << CsvUtil::csvQuote (preset->name) << ","
                   << CsvUtil::csvQuote (bank->name) << "," << juce::String (bank->msb) << "," << juce::String (bank->lsb)
                   << "," << CsvUtil::csvQuote (names.joinIntoString (";")) << "," << CsvUtil::csvQuote (preset->notes)
                   << "\n";
        ++table.written;
    }
    table.text = out.toUTF8();
    return table;
}

juce::String exportSynth (const Synthesizer& synth, const std::vector<Category>& categories)
{
    return build (synth, categories).text;
}

juce::String withCrLf (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 64);
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '\n' && previous != '\r')
            out << '\r';
        out << c;
        previous = c;
    }
    return out;
}

bool writeFile (const juce::File& file, const juce::String& text)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;
    // The text is kept: its UTF-8 pointer lives only as long as the string.
    const auto lines = withCrLf (text);
    const auto bytes = lines.toUTF8();
    return Tavorin::Durability::replaceWithBytes (file, bytes.getAddress(), bytes.sizeInBytes() - 1);
}

juce::String suggestedFileName (const juce::String& synthName)
{
    return synthName.replaceCharacters (" /:\\", "____") + ".csv";
}

juce::String completeMessage (int written, int leftOut, const juce::String& fileName)
{
    auto message = "Exported " + juce::String (written) + " preset(s) to " + fileName;
    if (leftOut > 0)
        message << "\n\n" << juce::String (leftOut) << " preset(s) left out: their bank is missing.";
    return message;
}
}
