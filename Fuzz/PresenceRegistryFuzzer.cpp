// The presence registry ".attached.json" of a storage folder.
#include "FuzzSupport.h"

#include "Store/PresenceRegistry.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    Tavorin::readEntries (Tavorin::Fuzz::writeScratch ("registry/.attached.json", data, size));
    return 0;
}
