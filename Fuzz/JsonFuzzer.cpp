// The shared pre-check, the framework's parser behind it, the canonical text
// and the project's writer, over any text.
#include "FuzzSupport.h"

#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/JsonLimits.h"
#include "LibraryFiles/JsonWriter.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    const auto text = Tavorin::Fuzz::text (data, size);
    Tavorin::JsonLimits::parseValue (text);

    juce::var document;
    if (Tavorin::JsonLimits::parse (text, document).failed())
        return 0;

    Tavorin::Integrity::merkleRootOf (document);
    Tavorin::JsonLimits::parse (Tavorin::JsonWriter::toString (document));
    return 0;
}
