#include "LibraryFiles/IsoTime.h"
#include "Support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>

using namespace Tavorin;

TEST (IsoTime, OffsetText)
{
    EXPECT_EQ (IsoTime::offsetText (0), "Z");
    EXPECT_EQ (IsoTime::offsetText (3600), "+01:00");
    EXPECT_EQ (IsoTime::offsetText (-12600), "-03:30");
    EXPECT_EQ (IsoTime::offsetText (19800), "+05:30");
}

TEST (IsoTime, LocalTextHasMillisecondsAndOffset)
{
    const auto time = juce::Time (1767225909042LL); // 2026-01-01T00:05:09.042Z

    struct Case
    {
        const char* zone; // POSIX TZ text, no zone database needed
        const char* expected;
    };
    const Case cases[] = {
        { "UTC0", "2026-01-01T00:05:09.042Z" },
        { "IST-5:30", "2026-01-01T05:35:09.042+05:30" },
        { "NST3:30", "2025-12-31T20:35:09.042-03:30" },
    };

    for (auto& c : cases)
    {
        Testing::ScopedEnvironment tz ("TZ", std::string (c.zone));
        tzset();
        EXPECT_EQ (IsoTime::localText (time), c.expected) << c.zone;
    }
    tzset();
}

TEST (IsoTime, IgnoresTheLocale)
{
    const auto before = juce::String (std::setlocale (LC_NUMERIC, nullptr));
    if (std::setlocale (LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        std::setlocale (LC_NUMERIC, "fr_FR.UTF-8");

    auto text = IsoTime::localText (juce::Time (1767225909042LL));
    std::setlocale (LC_NUMERIC, before.toRawUTF8());

    EXPECT_EQ (text.substring (19, 20), ".");
}
