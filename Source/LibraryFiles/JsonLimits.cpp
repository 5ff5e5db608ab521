#include "JsonLimits.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace Tavorin::JsonLimits
{
namespace
{
    // The framework's reader stops summing exponent digits nowhere; any exponent
    // this large already means zero or infinity.
    constexpr std::uint64_t maxExponent = 99999;

    bool isDigit (char c) { return c >= '0' && c <= '9'; }
    bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

    struct Scanner
    {
        const char* text;
        size_t at = 0;
        int line = 1;

        char peek (size_t ahead = 0) const { return text[at + ahead]; }

        juce::Result fail (const juce::String& what) const
        {
            return juce::Result::fail ("damaged JSON: " + what + " (line " + juce::String (line) + ")");
        }

        void skipString (char quote)
        {
            for (++at; peek() != 0; ++at)
            {
                if (peek() == '\n')
                    ++line;
                if (peek() == '\\')
                {
                    if (peek (1) == 0)
                        return;
                    ++at;
                }
                else if (peek() == quote)
                {
                    ++at;
                    return;
                }
            }
        }

        // A literal starting at a digit, as the framework reads it: digits summed
        // in 64 bits; at ".", "e" or "E" the whole literal is read as a double.
        juce::Result number()
        {
            const size_t start = at;
            std::uint64_t integer = 0;
            bool tooLong = false;
            for (; isDigit (peek()); ++at)
            {
                const auto digit = (std::uint64_t) (peek() - '0');
                if (integer > ((std::uint64_t) INT64_MAX - digit) / 10)
                    tooLong = true;
                else
                    integer = integer * 10 + digit;
            }

            if (tooLong)
                return fail ("number " + literal (start) + " does not fit 64 bits");

            if (peek() != '.' && peek() != 'e' && peek() != 'E')
                return juce::Result::ok();

            if (peek() == '.')
                for (++at; isDigit (peek()); ++at) {}

            if (peek() == 'e' || peek() == 'E')
            {
                size_t digitsAt = at + 1;
                if (text[digitsAt] == '+' || text[digitsAt] == '-')
                    ++digitsAt;
                if (isDigit (text[digitsAt]))
                {
                    std::uint64_t exponent = 0;
                    for (at = digitsAt; isDigit (peek()); ++at)
                    {
                        exponent = exponent * 10 + (std::uint64_t) (peek() - '0');
                        if (exponent > maxExponent)
                        {
                            for (; isDigit (peek()); ++at) {}
                            return fail ("number " + literal (start) + " has an exponent out of range");
                        }
                    }
                }
            }

            if (std::isinf (asDouble (start)))
                return fail ("number " + literal (start) + " does not fit 64 bits");
            return juce::Result::ok();
        }

        juce::String literal (size_t start) const
        {
            constexpr size_t shownBytes = 40;
            const auto length = at - start;
            return juce::String (text + start, juce::jmin (length, shownBytes)) + (length > shownBytes ? "..." : "");
        }

        double asDouble (size_t start) const
        {
            // The "C" locale, as the framework's reader uses: the point is always ".".
            static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
            const std::string copy (text + start, at - start);
            return strtod_l (copy.c_str(), nullptr, cLocale);
        }

        juce::Result scan()
        {
            int depth = 0;
            bool opened = false;

            while (peek() != 0)
            {
                const char c = peek();
                switch (c)
                {
                    case '"':
                    case '\'':
                        skipString (c);
                        continue;

                    case '[':
                    case '{':
                        if (++depth > maxDepth)
                            return fail ("nested deeper than " + juce::String (maxDepth) + " levels");
                        opened = true;
                        break;

                    case ']':
                    case '}':
                        if (depth > 0 && --depth == 0 && opened)
                            return juce::Result::ok(); // the parser reads no further
                        break;

                    case '-':
                    {
                        size_t next = at + 1;
                        while (isSpace (text[next]))
                            ++next;
                        if (! isDigit (text[next]))
                            return fail ("a minus sign without digits");
                        at = next;
                        if (auto result = number(); result.failed())
                            return result;
                        continue;
                    }

                    case '\n':
                        ++line;
                        break;

                    default:
                        if (isDigit (c))
                        {
                            if (auto result = number(); result.failed())
                                return result;
                            continue;
                        }
                        break;
                }
                ++at;
            }
            return juce::Result::ok();
        }
    };

    bool withinDepth (const juce::var& value, int levelsLeft)
    {
        if (auto* array = value.getArray())
        {
            if (levelsLeft <= 0)
                return false;
            for (auto& element : *array)
                if (! withinDepth (element, levelsLeft - 1))
                    return false;
            return true;
        }

        if (auto* object = value.getDynamicObject())
        {
            if (levelsLeft <= 0)
                return false;
            for (auto& member : object->getProperties())
                if (! withinDepth (member.value, levelsLeft - 1))
                    return false;
        }
        return true;
    }
}

juce::Result check (const juce::String& text)
{
    return Scanner { text.toRawUTF8() }.scan();
}

juce::Result parse (const juce::String& text, juce::var& result)
{
    result = juce::var();
    if (auto verdict = check (text); verdict.failed())
        return verdict;
    return juce::JSON::parse (text, result);
}

juce::var parse (const juce::String& text)
{
    juce::var result;
    parse (text, result);
    return result;
}

juce::var parseValue (const juce::String& text)
{
    if (check (text).failed())
        return {};
    return juce::JSON::fromString (text);
}

bool isWithinDepth (const juce::var& value, int maxLevels)
{
    return withinDepth (value, maxLevels);
}
}
