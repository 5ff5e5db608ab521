#include "LibraryFiles/JsonLimits.h"
#include "LibraryFiles/LooseJson.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace Tavorin;

TEST (LooseJson, IntegersFromOutsideAreHeldInsideTheIntRange)
{
    struct Case
    {
        juce::var value;
        int expected;
    };
    const Case cases[] = {
        { 7, 7 },
        { -7, -7 },
        { 2.9, 2 },
        { -2.9, -2 },
        { 1e99, INT_MAX },
        { -1e99, INT_MIN },
        { std::numeric_limits<double>::infinity(), INT_MAX },
        { -std::numeric_limits<double>::infinity(), INT_MIN },
        { std::nan (""), 0 },
        { (juce::int64) 4294967296LL, INT_MAX },
        { (juce::int64) -4294967296LL, INT_MIN },
        { "12abc", 12 },
        { "  -34", -34 },
        { "-2147483648", INT_MIN },
        { "-9223372036854775808", INT_MIN },
        { "99999999999999999999999", INT_MAX },
        { "x", 0 },
        { true, 1 },
        { juce::var(), 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (LooseJson::toInt (c.value), c.expected) << c.value.toString();
}

TEST (LooseJson, IntegerReadsOfParsedFilesUseTheRangeCheck)
{
    const auto document = JsonLimits::parse (R"({"big": 1e99, "wide": 9223372036854775807, "text": "-2147483649", "none": null})");
    EXPECT_EQ (LooseJson::integer (document, "big"), INT_MAX);
    EXPECT_EQ (LooseJson::integer (document, "wide"), INT_MAX);
    EXPECT_EQ (LooseJson::integer (document, "text"), INT_MIN);
    EXPECT_EQ (LooseJson::integer (document, "none", 5), 0);
    EXPECT_EQ (LooseJson::integer (document, "missing", 5), 5);
}

TEST (LooseJson, SixtyFourBitReadsAreHeldInsideTheirRange)
{
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    constexpr auto smallest = std::numeric_limits<juce::int64>::min();
    struct Case
    {
        juce::var value;
        juce::int64 expected;
    };
    const Case cases[] = {
        { (juce::int64) 5000000000LL, 5000000000LL },
        { 1e99, largest },
        { 9223372036854775808.0, largest },
        { -9223372036854775808.0, smallest },
        { -1e99, smallest },
        { 12.75, 12 },
        { "9223372036854775807", largest },
        { "9223372036854775808", largest },
        { "-9223372036854775808", smallest },
        { "-12x", -12 },
        { std::nan (""), 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (LooseJson::toInt64 (c.value), c.expected) << c.value.toString();
}
