// "library.json" as the store's load meets it: the header peeks, the revision
// peek, the whole-file reader, the envelope and the index reader.
#include "FuzzSupport.h"

#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/LibraryFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    const auto file = Tavorin::Fuzz::writeScratch ("library.json", data, size);
    Tavorin::Integrity::isFromNewerTavorin (file);
    Tavorin::Integrity::peekHeaderValue (file, "revisionId");
    Tavorin::Integrity::peekRevisionId (file);

    LibraryData library;
    int revision = 0;
    LibraryFile { file }.load (library, &revision);
    return 0;
}
