#include "LooseJson.h"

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
    return has (object, key) ? (int) get (object, key) : fallback;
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
