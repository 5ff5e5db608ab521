#include "LibraryFiles/JsonWriter.h"
#include "Support/CommaLocale.h"

#include <gtest/gtest.h>

namespace
{
    juce::var parse (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }
}

TEST (JsonWriter, MatchesTheFrameworkLayoutForAsciiDocuments)
{
    auto doc = parse (R"({"a": 1, "b": [1, 2, {"c": "x\"y\\z\n"}], "d": {}, "e": [], "f": true,
                         "g": null, "h": 2.5, "i": -3.0, "j": 1e300, "k": 0.000001, "l": 123456789012})");
    EXPECT_EQ (Tavorin::JsonWriter::toString (doc), juce::JSON::toString (doc));
    EXPECT_EQ (Tavorin::JsonWriter::toString (doc, true), juce::JSON::toString (doc, true));
}

TEST (JsonWriter, WritesNonAsciiTextAsRawUtf8)
{
    auto doc = parse ("{\"name\": \"Caf\xc3\xa9 \xc3\xbc" "ber \xf0\x9f\x8e\xb9\"}");
    auto text = Tavorin::JsonWriter::toString (doc);
    EXPECT_EQ (text, juce::String::fromUTF8 ("{\r\n  \"name\": \"Caf\xc3\xa9 \xc3\xbc" "ber \xf0\x9f\x8e\xb9\"\r\n}"));
    EXPECT_EQ (juce::JSON::parse (text)["name"].toString(), doc["name"].toString());
}

TEST (JsonWriter, EscapesControlCharacters)
{
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty ("t", juce::String::charToString (1) + "\t" + juce::String::charToString (127));
    EXPECT_EQ (Tavorin::JsonWriter::toString (juce::var (object.get()), true), "{\"t\": \"\\u0001\\t\\u007f\"}");
}

TEST (JsonWriter, DoublesReadBackExactly)
{
    const double values[] = { 0.1, 0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0, 123456.789, 1e-7, 2.2250738585072014e-308, 1.7976931348623157e308,
                              -0.0, 42.0, 999999.99999999, 0.30000000000000004, 1e21, 3.141592653589793 };
    for (auto value : values)
    {
        auto text = Tavorin::JsonWriter::doubleToText (value);
        auto back = juce::JSON::parse ("[" + text + "]")[0];
        EXPECT_TRUE (back.isDouble() || back.isInt() || back.isInt64()) << text;
        EXPECT_EQ ((double) back, value) << text;
    }
}

TEST (JsonWriter, DoesNotDependOnTheProcessLocale)
{
    const Tavorin::Testing::CommaLocale comma;
    ASSERT_TRUE (comma.isSet()) << Tavorin::Testing::CommaLocale::name << " is missing: run scripts/install-deps.sh";
    EXPECT_EQ (Tavorin::JsonWriter::doubleToText (2.5), "2.5");
}
