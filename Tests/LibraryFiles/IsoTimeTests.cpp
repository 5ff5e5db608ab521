#include "LibraryFiles/IsoTime.h"
#include "Support/CommaLocale.h"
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
    juce::String text;
    {
        const Tavorin::Testing::CommaLocale comma;
        ASSERT_TRUE (comma.isSet()) << Tavorin::Testing::CommaLocale::name << " is missing: run scripts/install-deps.sh";
        text = IsoTime::localText (juce::Time (1767225909042LL));
    }

    EXPECT_EQ (text.substring (19, 20), ".");
}
