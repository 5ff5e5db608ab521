#include "LibraryFiles/JsonLimits.h"

#include <gtest/gtest.h>

using namespace Tavorin;

namespace
{
juce::String nested (int levels, const char* open = "[", const char* close = "]")
{
    return juce::String::repeatedString (open, levels) + juce::String::repeatedString (close, levels);
}
}

TEST (JsonLimits, RefusesWhatTheParserCannotReadSafely)
{
    struct Case
    {
        juce::String text;
        const char* refusal; // empty: the text passes the check
    };
    const Case cases[] = {
        { nested (64), "" },
        { nested (64, "{\"a\":", "}"), "" },
        { nested (65), "nested deeper than 64 levels" },
        { nested (100000), "nested deeper than 64 levels" },
        { juce::String::repeatedString ("{\"k\":[", 33) + "1", "nested deeper than 64 levels" },
        { "[9223372036854775807]", "" },
        { "[-9223372036854775807]", "" },
        { "[9223372036854775808]", "number 9223372036854775808 does not fit 64 bits" },
        { "[-9223372036854775808]", "does not fit 64 bits" },
        { "[123456789012345678901234567890.5]", "does not fit 64 bits" },
        { "[1e308, 1.5e-400, 0.000000000000000000000000000001]", "" },
        { "[1e9999999999]", "has an exponent out of range" },
        { "[1e-9999999999]", "has an exponent out of range" },
        { "[1e309]", "does not fit 64 bits" },
        { "[-1.8e308]", "does not fit 64 bits" },
        { "[1e99]", "" },
        { "[-", "a minus sign without digits" },
        { "[- ", "a minus sign without digits" },
        { "[- 5]", "" },
        // Inside texts nothing counts, in either kind of quotes.
        { "[\"" + juce::String::repeatedString ("[", 500) + " 99999999999999999999 -\"]", "" },
        { "['\\'" + juce::String::repeatedString ("{", 500) + "']", "" },
        // The parser stops at the end of the document; so does the check.
        { "{\"a\": 1}" + juce::String::repeatedString ("[", 500), "" },
    };

    for (auto& c : cases)
    {
        const auto result = JsonLimits::check (c.text);
        const auto shown = c.text.substring (0, 60);
        if (juce::String (c.refusal).isEmpty())
            EXPECT_TRUE (result.wasOk()) << shown << ": " << result.getErrorMessage();
        else
        {
            EXPECT_TRUE (result.failed()) << shown;
            EXPECT_TRUE (result.getErrorMessage().contains (c.refusal)) << shown << ": " << result.getErrorMessage();
        }
    }
}

TEST (JsonLimits, ErrorNamesTheLine)
{
    EXPECT_EQ (JsonLimits::check ("{\n\"a\": \"x\ny\",\n\"b\": 1e999999}").getErrorMessage(),
               "damaged JSON: number 1e999999 has an exponent out of range (line 4)");
}

TEST (JsonLimits, ParseRefusesBeforeTheFrameworkParserRuns)
{
    juce::var result (42);
    EXPECT_TRUE (JsonLimits::parse (nested (200000), result).failed());
    EXPECT_TRUE (result.isVoid());

    EXPECT_TRUE (JsonLimits::parse ("{\"a\": [1, 2.5, \"x\"]}", result).wasOk());
    EXPECT_EQ ((int) result["a"][0], 1);

    EXPECT_TRUE (JsonLimits::parse ("[9223372036854775808]").isVoid());
    EXPECT_TRUE (JsonLimits::parseValue ("9223372036854775808").isVoid());
    EXPECT_TRUE (JsonLimits::parseValue ("-").isVoid());
    EXPECT_EQ ((int) JsonLimits::parseValue ("17"), 17);
    EXPECT_EQ (JsonLimits::parseValue ("\"x\"").toString(), "x");
}

TEST (JsonLimits, DepthOfAValueIsBoundedByTheWalk)
{
    juce::var deep;
    for (int i = 0; i < 100000; ++i)
        deep = juce::Array<juce::var> { deep };

    EXPECT_FALSE (JsonLimits::isWithinDepth (deep));
    EXPECT_TRUE (JsonLimits::isWithinDepth (JsonLimits::parse (nested (64))));
    EXPECT_FALSE (JsonLimits::isWithinDepth (JsonLimits::parse (nested (64)), 63));
    EXPECT_TRUE (JsonLimits::isWithinDepth (juce::var (3)));

    // A deep value frees itself recursively; unwind it by hand.
    while (auto* array = deep.getArray())
    {
        auto inner = array->isEmpty() ? juce::var() : array->getReference (0);
        array->clear();
        deep = inner;
    }
}
