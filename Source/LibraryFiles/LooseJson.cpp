#include "LooseJson.h"

#include <climits>
#include <cmath>
#include <limits>

namespace Tavorin::LooseJson
{
bool isObjectLike (const juce::var& value)
{
    return value.isArray() || value.getDynamicObject() != nullptr;
}

bool isRealObject (const juce::var& value)
{
    return ! value.isArray() && value.getDynamicObject() != nullptr;
}

bool has (const juce::var& object, const juce::Identifier& key)
{
    if (object.isArray())
        return false;

    auto* dynamicObject = object.getDynamicObject();
    return dynamicObject != nullptr && dynamicObject->hasProperty (key);
}

juce::var get (const juce::var& object, const juce::Identifier& key)
{
    if (object.isArray())
        return {};

    if (auto* dynamicObject = object.getDynamicObject())
        return dynamicObject->getProperty (key);

    return {};
}

juce::String text (const juce::var& object, const juce::Identifier& key, const juce::String& fallback)
{
    return has (object, key) ? get (object, key).toString() : fallback;
}

int integer (const juce::var& object, const juce::Identifier& key, int fallback)
{
    return has (object, key) ? toInt (get (object, key)) : fallback;
}

namespace
{
    // The leading integer of a text, as String::getLargeIntValue reads it (white
    // space, an optional minus, digits), held inside the 64-bit range.
    juce::int64 leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';
        if (negative)
            ++p;

        constexpr auto largest = std::numeric_limits<juce::int64>::max();
        juce::int64 magnitude = 0;
        bool beyond = false;
        for (; *p >= '0' && *p <= '9'; ++p)
        {
            const auto digit = (juce::int64) (*p - '0');
            if (magnitude > (largest - digit) / 10)
                beyond = true;
            else
                magnitude = magnitude * 10 + digit;
        }
        if (beyond)
            return negative ? std::numeric_limits<juce::int64>::min() : largest;
        return negative ? -magnitude : magnitude;
    }
}

juce::int64 toInt64 (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (juce::int64) value;
    if (value.isDouble())
    {
        // 2^63 is exact as a double; everything from it up is out of range.
        constexpr double limit = 9223372036854775808.0;
        const auto number = (double) value;
        if (std::isnan (number))
            return 0;
        if (number >= limit)
            return std::numeric_limits<juce::int64>::max();
        if (number < -limit)
            return std::numeric_limits<juce::int64>::min();
        return (juce::int64) number;
    }
    if (value.isString())
        return leadingInteger (value.toString());
    if (value.isBool())
        return (bool) value ? 1 : 0;
    return 0;
}

int toInt (const juce::var& value)
{
    return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, toInt64 (value));
}

bool boolean (const juce::var& object, const juce::Identifier& key, bool fallback)
{
    return has (object, key) ? (bool) get (object, key) : fallback;
}

std::vector<juce::String> strings (const juce::var& value)
{
    std::vector<juce::String> result;

    if (auto* array = value.getArray())
    {
        result.reserve ((size_t) array->size());
        for (auto& element : *array)
            result.push_back (element.toString());
    }

    return result;
}

juce::var stringArray (const std::vector<juce::String>& texts)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated ((int) texts.size());
    for (auto& t : texts)
        array.add (t);
    return array;
}

const juce::Array<juce::var>& elements (const juce::var& value)
{
    static const juce::Array<juce::var> none;
    auto* array = value.getArray();
    return array != nullptr ? *array : none;
}

juce::var newObject()
{
    return juce::var (new juce::DynamicObject());
}
}
