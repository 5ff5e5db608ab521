// A device profile's JSON and its checks.
#include "FuzzSupport.h"

#include "Fetch/DeviceProfile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    Fetch::DeviceProfile profile;
    juce::String error;
    Fetch::DeviceProfile::fromJSONText (Tavorin::Fuzz::text (data, size), profile, error);
    return 0;
}
