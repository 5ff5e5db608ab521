#include "JsonWriter.h"

#include <charconv>
#include <cmath>

namespace Tavorin::JsonWriter
{
namespace
{
    constexpr int indentSize = 2;

    void writeSpaces (juce::OutputStream& out, int count)
    {
        out.writeRepeatedByte (' ', (size_t) count);
    }

    void writeEscaped (juce::OutputStream& out, juce::juce_wchar c)
    {
        out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
    }

    void writeString (juce::OutputStream& out, const juce::String& text)
    {
        // Runs of plain characters are copied as they are, so UTF-8 passes
        // through byte for byte.
        auto* bytes = text.toRawUTF8();
        auto* runStart = bytes;

        auto flush = [&] (const char* end)
        {
            if (end > runStart)
                out.write (runStart, (size_t) (end - runStart));
        };

        for (auto* p = bytes; *p != 0; ++p)
        {
            auto c = (unsigned char) *p;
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
                out << replacement;
            else
                writeEscaped (out, (juce::juce_wchar) c);
            runStart = p + 1;
        }

        flush (bytes + std::strlen (bytes));
    }

    bool readsBackAs (const juce::String& text, double value)
    {
        auto p = text.getCharPointer();
        return juce::CharacterFunctions::readDoubleValue (p) == value;
    }

    void write (juce::OutputStream& out, const juce::var& v, int indent, bool oneLine);

    void writeArray (juce::OutputStream& out, const juce::Array<juce::var>& array, int indent, bool oneLine)
    {
        out << '[';

        if (! array.isEmpty())
        {
            if (! oneLine)
                out << "\r\n";

            for (int i = 0; i < array.size(); ++i)
            {
                if (! oneLine)
                    writeSpaces (out, indent + indentSize);

                write (out, array.getReference (i), indent + indentSize, oneLine);

                if (i < array.size() - 1)
                    out << (oneLine ? ", " : ",\r\n");
                else if (! oneLine)
                    out << "\r\n";
            }

            if (! oneLine)
                writeSpaces (out, indent);
        }

        out << ']';
    }

    void writeObject (juce::OutputStream& out, juce::DynamicObject& object, int indent, bool oneLine)
    {
        out << '{';
        if (! oneLine)
            out << "\r\n";

        auto& properties = object.getProperties();
        const int count = properties.size();

        for (int i = 0; i < count; ++i)
        {
            if (! oneLine)
                writeSpaces (out, indent + indentSize);

            out << '"';
            writeString (out, properties.getName (i).toString());
            out << "\": ";
            write (out, properties.getValueAt (i), indent + indentSize, oneLine);

            if (i < count - 1)
                out << (oneLine ? ", " : ",\r\n");
            else if (! oneLine)
                out << "\r\n";
        }

        if (! oneLine)
            writeSpaces (out, indent);

        out << '}';
    }

    void write (juce::OutputStream& out, const juce::var& v, int indent, bool oneLine)
    {
        if (v.isString())
        {
            out << '"';
            writeString (out, v.toString());
            out << '"';
        }
        else if (v.isVoid())                out << "null";
        else if (v.isUndefined())           out << "undefined";
        else if (v.isBool())                out << ((bool) v ? "true" : "false");
        else if (v.isDouble())
        {
            auto d = (double) v;
            out << (std::isfinite (d) ? doubleToText (d) : juce::String ("null"));
        }
        // Arrays first: an array also answers isObject().
        else if (v.isArray())               writeArray (out, *v.getArray(), indent, oneLine);
        else if (auto* object = v.getDynamicObject())
            writeObject (out, *object, indent, oneLine);
        else if (v.isObject())              out << "null";
        else                                out << v.toString();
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
    write (out, value, 0, allOnOneLine);
}

juce::String toString (const juce::var& value, bool allOnOneLine)
{
    juce::MemoryOutputStream out (1024);
    write (out, value, 0, allOnOneLine);
    return out.toUTF8();
}
}
