// The MIDI Guide service's index of devices.
#include "FuzzSupport.h"

#include "ParamLists/MidiGuide.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    MidiGuide::parseIndex (Tavorin::Fuzz::text (data, size));
    return 0;
}
