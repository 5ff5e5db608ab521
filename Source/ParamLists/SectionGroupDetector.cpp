#include "ParamLists/SectionGroupDetector.h"

#include <optional>

namespace Parameters::SectionGroupDetector
{
namespace
{
    constexpr int minRunLength = 3;
    constexpr int largestInstanceNumber = 9999;

    // Tried in this order; a prefix ending in one of them names its members with it.
    const char* const captionWords[] = { "Tone", "Part", "Slot", "Voice", "Layer", "Channel",
                                         "Macro", "Insert", "Track", "Step" };

    struct Numbered
    {
        juce::String prefix;
        int number = 0;
    };

    std::optional<Numbered> numbered (const juce::String& section)
    {
        const auto text = section.trim();
        int digitsStart = text.length();
        while (digitsStart > 0 && text[digitsStart - 1] >= '0' && text[digitsStart - 1] <= '9')
            --digitsStart;

        if (digitsStart == text.length() || digitsStart == 0)
            return std::nullopt;

        // Leading zeros are allowed; a number past the limit is not an instance.
        int number = 0;
        for (int i = digitsStart; i < text.length(); ++i)
        {
            number = number * 10 + (int) (text[i] - '0');
            if (number > largestInstanceNumber)
                return std::nullopt;
        }
        if (number < 1)
            return std::nullopt;

        auto prefix = text.substring (0, digitsStart).trimCharactersAtEnd (" \t-_");
        if (prefix.isEmpty())
            return std::nullopt;

        return Numbered { prefix, number };
    }

    juce::String captionFor (const juce::String& prefix)
    {
        const auto trimmed = prefix.trim();
        for (const auto* word : captionWords)
        {
            const juce::String w (word);
            if (! trimmed.endsWithIgnoreCase (w))
                continue;

            const auto start = trimmed.length() - w.length();
            if (start == 0 || trimmed[start - 1] == ' ')
                return trimmed.substring (start);
        }
        return {};
    }

    struct Run
    {
        juce::String prefix;
        std::vector<juce::String> sections;
        std::vector<int> numbers;
    };

    void close (Run& run, std::vector<SectionGroup>& groups)
    {
        if ((int) run.sections.size() >= minRunLength)
        {
            SectionGroup group;
            group.label = run.prefix;
            group.instanceCaption = captionFor (run.prefix);
            group.sections = run.sections;
            for (auto n : run.numbers)
                group.instanceLabels.push_back (juce::String (n));
            groups.push_back (std::move (group));
        }
        run = Run();
    }
}

std::vector<SectionGroup> detect (const std::vector<juce::String>& sections)
{
    std::vector<SectionGroup> groups;
    if ((int) sections.size() < minRunLength)
        return groups;

    Run run;
    for (const auto& section : sections)
    {
        const auto n = numbered (section);
        if (! run.sections.empty() && (! n || n->prefix != run.prefix))
            close (run, groups);

        if (n)
        {
            run.prefix = n->prefix;
            run.sections.push_back (section);
            run.numbers.push_back (n->number);
        }
    }
    close (run, groups);
    return groups;
}
}
