#include "FlatJson.h"

#include "JsonLimits.h"

namespace Tavorin
{
FlatJson::FlatJson()
{
    open.reserve (JsonLimits::maxDepth + 2);
}

void FlatJson::reserve (size_t numNodes)
{
    nodes.reserve (numNodes);
    children.reserve (numNodes);
}

FlatJson::Index FlatJson::push (const char* key, JsonKind kind)
{
    const auto index = (Index) nodes.size();
    auto& node = nodes.emplace_back();
    node.kind = kind;

    if (! open.empty())
    {
        if (nodes[open.back().first].kind == JsonKind::object)
            node.key = key != nullptr ? key : "";
        openChildren.push_back (index);
    }
    return index;
}

FlatJson::Index FlatJson::addNull (const char* key) { return push (key, JsonKind::null); }

FlatJson::Index FlatJson::addBool (const char* key, bool value)
{
    const auto index = push (key, JsonKind::boolean);
    nodes[index].integer = value ? 1 : 0;
    return index;
}

FlatJson::Index FlatJson::addInt (const char* key, juce::int64 value)
{
    const auto index = push (key, JsonKind::integer);
    nodes[index].integer = value;
    return index;
}

FlatJson::Index FlatJson::addDouble (const char* key, double value)
{
    const auto index = push (key, JsonKind::real);
    nodes[index].real = value;
    return index;
}

FlatJson::Index FlatJson::addText (const char* key, const char* utf8)
{
    const auto index = push (key, JsonKind::text);
    nodes[index].text = utf8;
    return index;
}

FlatJson::Index FlatJson::addStrings (const char* key, const std::vector<juce::String>& texts)
{
    const auto index = beginArray (key);
    for (auto& text : texts)
        addText (nullptr, text);
    end();
    return index;
}

FlatJson::Index FlatJson::addOwnedText (const char* key, juce::String text)
{
    ownedTexts.push_back (std::move (text));
    return addText (key, ownedTexts.back().toRawUTF8());
}

FlatJson::Index FlatJson::addVerbatim (const char* key, const std::string& json)
{
    const auto index = push (key, JsonKind::verbatim);
    nodes[index].text = json.data();
    nodes[index].count = (Index) json.size();
    return index;
}

FlatJson::Index FlatJson::beginObject (const char* key)
{
    const auto index = push (key, JsonKind::object);
    open.emplace_back (index, openChildren.size());
    return index;
}

FlatJson::Index FlatJson::beginArray (const char* key)
{
    const auto index = push (key, JsonKind::array);
    open.emplace_back (index, openChildren.size());
    return index;
}

void FlatJson::end()
{
    jassert (! open.empty());
    if (open.empty())
        return;

    const auto [index, start] = open.back();
    open.pop_back();

    auto& node = nodes[index];
    node.first = (Index) children.size();
    node.count = (Index) (openChildren.size() - start);
    children.insert (children.end(), openChildren.begin() + (std::ptrdiff_t) start, openChildren.end());
    openChildren.resize (start);

    if (node.kind == JsonKind::array && (largest == noNode || node.count > nodes[largest].count))
        largest = index;
}

void FlatJson::attach (const char* key, Index value)
{
    jassert (! open.empty() && value < nodes.size());
    if (open.empty() || value >= nodes.size())
        return;

    if (nodes[open.back().first].kind == JsonKind::object)
        nodes[value].key = key != nullptr ? key : "";
    openChildren.push_back (value);
}

FlatJson::Index FlatJson::addVar (const char* key, const juce::var& value)
{
    return addVarAt (key, value, JsonLimits::maxDepth + 1);
}

FlatJson::Index FlatJson::addVarAt (const char* key, const juce::var& value, int levelsLeft)
{
    const VarJsonView look (value);

    switch (look.kind())
    {
        case JsonKind::null:          return addNull (key);
        case JsonKind::undefined:     return push (key, JsonKind::undefined);
        case JsonKind::boolean:       return addBool (key, look.boolean());
        case JsonKind::integer:       return addInt (key, look.integer());
        case JsonKind::real:          return addDouble (key, look.real());
        case JsonKind::text:          return addText (key, look.text());
        case JsonKind::foreignObject: return push (key, JsonKind::foreignObject);
        case JsonKind::verbatim:      break;
        case JsonKind::other:
        {
            const auto index = addOwnedText (key, look.otherText());
            nodes[index].kind = JsonKind::other;
            return index;
        }
        case JsonKind::array:
        {
            const auto index = beginArray (key);
            if (levelsLeft > 0)
                for (int i = 0; i < look.size(); ++i)
                    addVarAt (nullptr, value.getArray()->getReference (i), levelsLeft - 1);
            end();
            return index;
        }
        case JsonKind::object:
        {
            const auto index = beginObject (key);
            if (levelsLeft > 0)
            {
                auto& properties = value.getDynamicObject()->getProperties();
                for (int i = 0; i < properties.size(); ++i)
                    addVarAt (look.key (i), properties.getValueAt (i), levelsLeft - 1);
            }
            end();
            return index;
        }
    }
    return addNull (key);
}

JsonKind VarJsonView::kind() const noexcept
{
    const auto& v = *value;
    if (v.isVoid())                      return JsonKind::null;
    if (v.isUndefined())                 return JsonKind::undefined;
    if (v.isBool())                      return JsonKind::boolean;
    if (v.isInt() || v.isInt64())        return JsonKind::integer;
    if (v.isDouble())                    return JsonKind::real;
    if (v.isString())                    return JsonKind::text;
    // Arrays first: an array also answers isObject().
    if (v.isArray())                     return JsonKind::array;
    if (v.getDynamicObject() != nullptr) return JsonKind::object;
    if (v.isObject())                    return JsonKind::foreignObject;
    return JsonKind::other;
}

int VarJsonView::size() const noexcept
{
    if (auto* array = value->getArray())
        return array->size();
    if (auto* object = value->getDynamicObject())
        return object->getProperties().size();
    return 0;
}
}
