#include "IsoTime.h"

#include <ctime>
#include <cstdlib>

namespace Tavorin::IsoTime
{
namespace
{
    void appendDigits (juce::String& out, int value, int width)
    {
        char digits[16];
        int n = 0;
        auto v = (unsigned int) std::abs (value);

        do
        {
            digits[n++] = (char) ('0' + (int) (v % 10));
            v /= 10;
        } while (v != 0 && n < 15);

        for (int i = n; i < width; ++i)
            out << '0';

        while (n > 0)
            out << digits[--n];
    }
}

juce::String offsetText (int offsetSeconds)
{
    if (offsetSeconds == 0)
        return "Z";

    juce::String out;
    out << (offsetSeconds < 0 ? '-' : '+');
    appendDigits (out, offsetSeconds / 3600, 2);
    out << ':';
    appendDigits (out, (std::abs (offsetSeconds) / 60) % 60, 2);
    return out;
}

juce::String localText (juce::Time time)
{
    const auto ms = time.toMilliseconds();
    auto seconds = (std::time_t) (ms / 1000);
    auto millis = (int) (ms % 1000);

    if (millis < 0)
    {
        millis += 1000;
        --seconds;
    }

    std::tm local {};
    localtime_r (&seconds, &local);

    juce::String out;
    out.preallocateBytes (32);
    appendDigits (out, local.tm_year + 1900, 4);
    out << '-';
    appendDigits (out, local.tm_mon + 1, 2);
    out << '-';
    appendDigits (out, local.tm_mday, 2);
    out << 'T';
    appendDigits (out, local.tm_hour, 2);
    out << ':';
    appendDigits (out, local.tm_min, 2);
    out << ':';
    appendDigits (out, local.tm_sec, 2);
    out << '.';
    appendDigits (out, millis, 3);
    out << offsetText ((int) local.tm_gmtoff);
    return out;
}

juce::String nowLocalText()
{
    return localText (juce::Time::getCurrentTime());
}
}
