#include "JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace Tavorin::JsonWriter
{
namespace
{
    constexpr int indentSize = 2;

    // The text is built in one growing buffer and handed to the stream at the
    // end: a stream call per token costs more than the whole rest of a write.
    using Text = std::string;

    void put (Text& out, const juce::String& text) { out.append (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    void writeSpaces (Text& out, int count)
    {
        out.append ((size_t) count, ' ');
    }

    void writeEscaped (Text& out, juce::juce_wchar c)
    {
        out += "\\u";
        put (out, juce::String::toHexString ((int) c).paddedLeft ('0', 4));
    }

    void writeString (Text& out, const char* bytes)
    {
        // Runs of plain characters are copied as they are, so UTF-8 passes
        // through byte for byte.
        auto* runStart = bytes;

        auto flush = [&] (const char* end)
        {
            if (end > runStart)
                out.append (runStart, (size_t) (end - runStart));
        };

        auto* p = bytes;
        for (; *p != 0; ++p)
        {
            auto c = (unsigned char) *p;
            if (c >= 32 && c != 127 && c != '"' && c != '\\')
                continue;

            const char* replacement = nullptr;

            switch (c)
            {
                case '\"': replacement = "\\\""; break;
                case '\\': replacement = "\\\\"; break;
                case '\a': replacement = "\\a"; break;
                case '\b': replacement = "\\b"; break;
                case '\f': replacement = "\\f"; break;
                case '\t': replacement = "\\t"; break;
                case '\r': replacement = "\\r"; break;
                case '\n': replacement = "\\n"; break;
                default: break;
            }

            if (replacement == nullptr && c >= 32 && c != 127)
                continue;

            flush (p);
            if (replacement != nullptr)
                out += replacement;
            else
                writeEscaped (out, (juce::juce_wchar) c);
            runStart = p + 1;
        }

        flush (p);
    }

    bool readsBackAs (const juce::String& text, double value)
    {
        auto p = text.getCharPointer();
        return juce::CharacterFunctions::readDoubleValue (p) == value;
    }

    using Gap = FlatJson::Gap;

    template <typename Value>
    void write (Text& out, const Value& v, int indent, bool oneLine, Gap* gap);

    // Elements [from, to) of an array of count elements, each on its own line
    // unless oneLine, with what follows each.
    template <typename Value>
    void writeElements (Text& out, const Value& array, int from, int to, int count, int indent, bool oneLine, Gap* gap)
    {
        for (int i = from; i < to; ++i)
        {
            if (! oneLine)
                writeSpaces (out, indent + indentSize);

            write (out, array.element (i), indent + indentSize, oneLine, gap);

            if (i < count - 1)
                out += (oneLine ? ", " : ",\r\n");
            else if (! oneLine)
                out += "\r\n";
        }
    }

    template <typename Value>
    void writeArray (Text& out, const Value& array, int indent, bool oneLine, Gap* gap)
    {
        out += '[';
        const int count = array.size();

        if (count > 0)
        {
            if (! oneLine)
                out += "\r\n";

            if (! oneLine && array.isGap (gap) && ! gap->met())
            {
                gap->at = out.size();
                gap->indent = indent;
            }
            else
                writeElements (out, array, 0, count, count, indent, oneLine, gap);

            if (! oneLine)
                writeSpaces (out, indent);
        }

        out += ']';
    }

    template <typename Value>
    void writeObject (Text& out, const Value& object, int indent, bool oneLine, Gap* gap)
    {
        out += '{';
        if (! oneLine)
            out += "\r\n";

        const int count = object.size();

        for (int i = 0; i < count; ++i)
        {
            if (! oneLine)
                writeSpaces (out, indent + indentSize);

            out += '"';
            writeString (out, object.key (i));
            out += "\": ";
            write (out, object.member (i), indent + indentSize, oneLine, gap);

            if (i < count - 1)
                out += (oneLine ? ", " : ",\r\n");
            else if (! oneLine)
                out += "\r\n";
        }

        if (! oneLine)
            writeSpaces (out, indent);

        out += '}';
    }

    template <typename Value>
    void write (Text& out, const Value& v, int indent, bool oneLine, Gap* gap)
    {
        switch (v.kind())
        {
            case JsonKind::text:
                out += '"';
                writeString (out, v.text());
                out += '"';
                break;
            case JsonKind::null:      out += "null"; break;
            case JsonKind::undefined: out += "undefined"; break;
            case JsonKind::boolean:   out += (v.boolean() ? "true" : "false"); break;
            case JsonKind::integer:
            {
                char digits[24];
                const auto end = std::to_chars (digits, digits + sizeof (digits), v.integer()).ptr;
                out.append (digits, end);
                break;
            }
            case JsonKind::real:
            {
                const auto d = v.real();
                if (std::isfinite (d))
                    put (out, doubleToText (d));
                else
                    out += "null";
                break;
            }
            case JsonKind::array:         writeArray (out, v, indent, oneLine, gap); break;
            case JsonKind::object:        writeObject (out, v, indent, oneLine, gap); break;
            case JsonKind::foreignObject: out += "null"; break;
            case JsonKind::other:         put (out, v.otherText()); break;
            case JsonKind::verbatim:
                if (v.isGap (gap) && ! gap->met())
                    gap->at = out.size();
                out.append (v.text(), v.verbatimSize());
                break;
        }
    }
}

juce::String doubleToText (double value)
{
    auto framework = juce::var (value).toString();
    if (readsBackAs (framework, value))
        return framework;

    char buffer[64];
    auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    juce::String shortest (buffer, (size_t) (result.ptr - buffer));
    if (! shortest.containsAnyOf (".eE"))
        shortest << ".0";
    return shortest;
}

void writeToStream (juce::OutputStream& out, const juce::var& value, bool allOnOneLine)
{
    Text text;
    write (text, VarJsonView (value), 0, allOnOneLine, nullptr);
    out.write (text.data(), text.size());
}

std::string toUtf8 (const juce::var& value, bool allOnOneLine)
{
    Text text;
    write (text, VarJsonView (value), 0, allOnOneLine, nullptr);
    return text;
}

void appendUtf8 (std::string& out, const FlatJson& document, FlatJson::Index value, bool allOnOneLine, int indent,
                 FlatJson::Gap* gap)
{
    write (out, document.view (value), indent, allOnOneLine, gap);
}

void appendElements (std::string& out, const FlatJson& document, const FlatJson::Gap& gap, int from, int to)
{
    const auto array = document.view (gap.node);
    writeElements (out, array, from, to, array.size(), gap.indent, false, nullptr);
}

juce::String toString (const juce::var& value, bool allOnOneLine)
{
    Text text;
    write (text, VarJsonView (value), 0, allOnOneLine, nullptr);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
}
