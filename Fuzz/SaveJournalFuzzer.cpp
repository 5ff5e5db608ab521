// The save journal's lines and the roots of the files they name.
#include "FuzzSupport.h"

#include "LibraryFiles/SaveJournal.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    const auto folder = Tavorin::Fuzz::scratchFolder().getChildFile ("journal");
    Tavorin::Fuzz::writeScratch ("journal/.savejournal", data, size);
    Tavorin::Fuzz::writeScratch ("journal/.savejournal.acked", data, size);
    Tavorin::Fuzz::writeScratch ("journal/library.json", data, size);

    Tavorin::SaveJournal journal (folder);
    journal.checkRecent();
    return 0;
}
