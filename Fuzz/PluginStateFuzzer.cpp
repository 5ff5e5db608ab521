// The plug-in state bytes a host hands back, as they are.
#include "FuzzSupport.h"

#include "Plugin/PluginStateJson.h"

#include <climits>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    PluginStateJson::read (data, (int) juce::jmin (size, (size_t) INT_MAX), PluginState());
    return 0;
}
