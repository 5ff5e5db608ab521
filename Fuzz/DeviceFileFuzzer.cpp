// A device SysEx description file.
#include "FuzzSupport.h"

#include "Plugin/SysExDeviceJson.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    Parameters::SysExDevice device;
    juce::String error;
    Parameters::SysExDeviceJson::parseText (Tavorin::Fuzz::text (data, size), device, error);
    return 0;
}
