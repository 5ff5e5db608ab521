#include "Plugin/ValueText.h"

#include <gtest/gtest.h>

namespace
{
    Parameters::ParamDef sysexParam (int minValue, int maxValue, int rawMin, int rawMax, int displayMin, int displayMax)
    {
        Parameters::ParamDef def;
        def.minValue = minValue;
        def.maxValue = maxValue;
        def.sysexEncoding = Parameters::SysExEncoding::byte;
        def.sysexAddress = { 0x10, 0x00 };
        def.sysexRawMin = rawMin;
        def.sysexRawMax = rawMax;
        def.sysexDisplayMin = displayMin;
        def.sysexDisplayMax = displayMax;
        return def;
    }
}

TEST (ValueText, FirstMatchingLabelDecidesAndRangeEntriesNeverLabel)
{
    Parameters::ParamDef def;
    def.usage = {
        { 0, "Saw", true, 10 },   // a range entry: skipped
        { 1, "", false, 0 },      // empty label: the number
        { 1, "Square", false, 0 },
        { 2, "Saw", false, 0 },
        { 2, "Ramp", false, 0 },
    };

    EXPECT_EQ (Parameters::valueText (def, 0), "0");
    EXPECT_EQ (Parameters::valueText (def, 1), "1");
    EXPECT_EQ (Parameters::valueText (def, 2), "Saw");
    EXPECT_EQ (Parameters::valueText (def, -7), "-7");
}

TEST (ValueText, SysExParametersShowTheirDisplayRange)
{
    struct Case { const char* name; Parameters::ParamDef def; int value; const char* text; };
    auto withoutEncoding = sysexParam (0, 127, 0, 127, -64, 63);
    withoutEncoding.sysexEncoding = Parameters::SysExEncoding::none;
    auto longAddress = sysexParam (0, 127, 0, 127, -64, 63);
    longAddress.sysexAddress = { 1, 2, 3, 4, 5, 6 };

    const Case cases[] = {
        { "display -64..63, low end", sysexParam (0, 127, 0, 127, -64, 63), 0, "-64" },
        { "display -64..63, high end", sysexParam (0, 127, 0, 127, -64, 63), 127, "63" },
        { "no encoding", withoutEncoding, 0, "0" },
        { "no encoding, high end", withoutEncoding, 127, "127" },
        { "address longer than 5 bytes", longAddress, 0, "0" },
        { "display equal to raw", sysexParam (0, 100, 0, 127, 0, 127), 50, "50" },
        { "raw range without width", sysexParam (0, 127, 5, 5, 9, 20), 100, "9" },
        { "list range scaled into raw", sysexParam (0, 100, 0, 127, 0, 254), 50, "127" },
        { "half goes down to the even neighbour", sysexParam (0, 2, 0, 2, 0, 1), 1, "0" },
        { "half goes up to the even neighbour", sysexParam (0, 2, 0, 2, 0, 3), 1, "2" },
        { "list range without width", sysexParam (3, 3, 0, 10, 0, 100), 3, "30" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Parameters::valueText (c.def, c.value), c.text) << c.name;
}

TEST (ValueText, RoundsHalvesToEven)
{
    const std::pair<double, int> cases[] = { { 0.5, 0 }, { 1.5, 2 }, { 2.5, 2 }, { -0.5, 0 }, { -1.5, -2 }, { 2.4, 2 }, { 1e12, 2147483647 } };

    for (auto [value, rounded] : cases)
        EXPECT_EQ (Parameters::roundHalfEven (value), rounded) << value;
}
