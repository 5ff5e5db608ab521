// A JSON value kept in one flat list of nodes whose texts and keys are borrowed
// from the caller: a large document (a pack of 10,000 presets) is built without
// an allocation or a reference count per value, then written and hashed by the
// same code that writes and hashes a var. Also the one look at a value that the
// JSON writer and the canonical text share, for a var and for a FlatJson node.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Tavorin
{
    // What a writer sees of a value. A var holds one of these; `undefined`,
    // `foreignObject` (an object that is not a DynamicObject) and `other` (binary
    // data, a method) are written as each writer has always written them.
    // `verbatim` (only in a FlatJson) is JSON text already laid out for its place.
    enum class JsonKind : uint8_t { null, undefined, boolean, integer, real, text, array, object, foreignObject, other,
                                    verbatim };

    class FlatJson
    {
        struct Node;

    public:
        using Index = uint32_t;

        FlatJson();

        // Values go into the innermost open container with the key given (ignored
        // inside an array), or become a root (returned) when none is open. Texts
        // and keys must outlive this object (a juce::String's own bytes, a literal).
        Index addNull (const char* key = nullptr);
        Index addBool (const char* key, bool value);
        Index addInt (const char* key, juce::int64 value);
        Index addDouble (const char* key, double value);
        // A String's own bytes (it holds UTF-8), taken without a call per text.
        Index addText (const char* key, const juce::String& text)
        {
            static_assert (std::is_same_v<juce::String::CharPointerType, juce::CharPointer_UTF8>);
            return addText (key, text.getCharPointer().getAddress());
        }
        Index addText (const char* key, const char* utf8);
        Index addStrings (const char* key, const std::vector<juce::String>& texts);
        // A text made for the document (kept by it).
        Index addOwnedText (const char* key, juce::String text);
        // JSON text the writer copies as it is: already in the layout, at the
        // indent, of the place it goes to. Nothing canonical is made of it.
        Index addVerbatim (const char* key, const std::string& json);

        Index beginObject (const char* key = nullptr);
        Index beginArray (const char* key = nullptr);
        void end();

        // A value built before (a closed root) as the next member of the open container.
        void attach (const char* key, Index value);

        // A var's content; the var must outlive this object. Containers nested
        // deeper than JsonLimits::maxDepth + 1 are cut off empty (the canonical
        // text refuses them before that level anyway).
        Index addVar (const char* key, const juce::var& value);

        // Parses JSON text in place into this (empty) document: texts and keys
        // are unescaped inside the text and end with a NUL there (or in a copy
        // of part of it that the document keeps, where a large text was parsed
        // on several threads), so the text (size bytes and a NUL after them)
        // must outlive the document; the same key is the same pointer. Takes only the plain forms this program
        // writes (an object or array at the top, integers of up to 15 digits,
        // the short escapes, UTF-8 without control characters, no repeated key,
        // no more than JsonLimits::maxDepth levels, nothing after the root) and
        // gives noNode for anything else, which is left to the full parser.
        Index parseInPlace (char* text, size_t size);

        // The node as the framework's parser would have given it; the member
        // named leaveOut (may be null) of an object node is left out.
        juce::var toVar (Index index, const char* leaveOut = nullptr) const;

        // The member of an object node with this key; noNode when there is none.
        Index memberOf (Index object, const char* key) const noexcept;

        void reserve (size_t numNodes);
        size_t numNodes() const noexcept { return nodes.size() + numTakenNodes; }

        static constexpr Index noNode = ~(Index) 0;

        // The closed array with the most elements (noNode when there is none):
        // where a large document's text is split between threads.
        Index largestArray() const noexcept { return largest; }

        // A place a writer leaves in its text for text made elsewhere: meeting the
        // non-empty array `node` the first time, it writes the brackets but not the
        // elements, and notes where their text goes (`at`, npos while the node was
        // not met) and what the elements' writer needs: the elements' indent less
        // one step (the file's layout) or the levels still allowed below (the
        // canonical text). A verbatim `node` marks where its own text starts.
        struct Gap
        {
            Index node = noNode;
            size_t at = std::string::npos;
            int indent = 0;
            int levelsLeft = 0;

            bool met() const noexcept { return at != std::string::npos; }
        };

        // An identifier's text as a key: pooled, so alive as long as the program.
        static const char* keyOf (const juce::Identifier& name) noexcept { return name.getCharPointer().getAddress(); }

        // One node seen as a value.
        class View
        {
        public:
            View (const FlatJson& documentToUse, Index indexToUse) : document (&documentToUse), index (indexToUse) {}

            JsonKind kind() const noexcept      { return node().kind; }
            bool boolean() const noexcept       { return node().integer != 0; }
            juce::int64 integer() const noexcept { return node().integer; }
            double real() const noexcept        { return node().real; }
            const char* text() const noexcept   { return node().text; }
            // A parsed text that had no escape: its size in bytes and one more
            // (its bytes are its canonical text); 0 for any other.
            size_t plainSize() const noexcept   { return node().kind == JsonKind::text ? node().count : 0; }
            size_t verbatimSize() const noexcept { return node().count; }
            juce::String otherText() const      { return juce::String::fromUTF8 (node().text); }
            int size() const noexcept           { return (int) node().count; }
            View element (int i) const noexcept { return { *document, child (i) }; }
            const char* key (int i) const noexcept { return document->nodeAt (child (i)).key; }
            View member (int i) const noexcept  { return element (i); }
            bool isGap (const Gap* gap) const noexcept { return gap != nullptr && gap->node == index; }
            Index at() const noexcept           { return index; }
            Index elementAt (int i) const noexcept { return child (i); }

        private:
            const Node& node() const noexcept   { return document->nodeAt (index); }
            Index child (int i) const noexcept  { return document->childOf (index, (Index) i); }

            const FlatJson* document;
            Index index;
        };

        View view (Index index) const { return { *this, index }; }

    private:
        class StrictParser;
        struct Run;
        struct Speculation;
        struct SharedKeys;

        struct Node
        {
            JsonKind kind = JsonKind::null;
            const char* key = nullptr;
            union
            {
                juce::int64 integer = 0;
                double real;
                const char* text;
            };
            // Containers: their children's place in `children`. A verbatim
            // node's count is its size; a parsed text without escapes has its
            // size and one more, any other text 0.
            Index first = 0, count = 0;
        };

        Index push (const char* key, JsonKind kind);
        Index addVarAt (const char* key, const juce::var& value, int levelsLeft);

        // An index names its part (this document's own, or one parsed on
        // another thread and taken over as it was) in its top bits, and the
        // node's place in that part's list in the rest.
        static constexpr int localBits = 29;
        static constexpr Index localMask = ((Index) 1 << localBits) - 1;

        // The nodes and children of a part taken from another document.
        struct Part
        {
            std::vector<Node> nodes;
            std::vector<Index> children;
        };

        bool holds (Index index) const noexcept;
        const Part* partOf (Index index) const noexcept { return &taken[(index >> localBits) - 1]; }
        const Node& nodeAt (Index index) const noexcept
        {
            return (index & ~localMask) == ownPart ? nodes[index & localMask] : partOf (index)->nodes[index & localMask];
        }
        Node& ownNode (Index index) noexcept { return nodes[index & localMask]; }
        Index childOf (Index container, Index i) const noexcept
        {
            const auto first = nodeAt (container).first + i;
            return (container & ~localMask) == ownPart ? children[first] : partOf (container)->children[first];
        }

        std::vector<Node> nodes;         // this document's own part
        std::vector<Index> children;     // each closed container's children, one run each
        std::vector<Index> openChildren; // children of the open containers, innermost last
        std::vector<std::pair<Index, size_t>> open; // open containers and where their children start
        std::vector<juce::String> ownedTexts; // texts made from a var (binary data, methods)
        std::vector<std::unique_ptr<char[]>> parsedCopies; // texts of runs parsed on other threads
        std::vector<Part> taken;         // parts 1, 2, ... (empty where none was taken)
        size_t numTakenNodes = 0;
        Index ownPart = 0;               // this document's part, in the top bits
        Index largest = noNode;
    };

    // The same look at a var (which must outlive the view).
    class VarJsonView
    {
    public:
        explicit VarJsonView (const juce::var& valueToUse) : value (&valueToUse) {}

        JsonKind kind() const noexcept;
        bool boolean() const noexcept        { return (bool) *value; }
        juce::int64 integer() const noexcept { return (juce::int64) *value; }
        double real() const noexcept         { return (double) *value; }
        // The var's own text: valid while the var lives.
        const char* text() const noexcept    { return value->toString().toRawUTF8(); }
        size_t plainSize() const noexcept    { return 0; } // unknown: a var's text is scanned
        size_t verbatimSize() const noexcept { return 0; } // a var holds no verbatim text
        juce::String otherText() const       { return value->toString(); }
        int size() const noexcept;
        VarJsonView element (int i) const noexcept { return VarJsonView (value->getArray()->getReference (i)); }
        const char* key (int i) const noexcept
        {
            return value->getDynamicObject()->getProperties().getName (i).getCharPointer().getAddress();
        }
        VarJsonView member (int i) const noexcept
        {
            return VarJsonView (value->getDynamicObject()->getProperties().getValueAt (i));
        }
        bool isGap (const FlatJson::Gap*) const noexcept { return false; } // gaps are for FlatJson texts

    private:
        const juce::var* value;
    };
}
