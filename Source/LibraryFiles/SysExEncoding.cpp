#include "SysExEncoding.h"

namespace Parameters
{
namespace
{
    struct EncodingInfo
    {
        const char* name;
        int byteCount;
    };

    constexpr EncodingInfo encodings[sysExEncodingCount] = {
        { "none", 0 },        { "byte", 1 },        { "nibble2", 2 },         { "nibble4", 4 },
        { "nibble4_32", 4 },  { "bit14_ms_ls", 2 }, { "nibble3", 3 },         { "lsb_msb7", 2 },
        { "bit21_ms", 3 },    { "nibble4_s16", 4 }, { "bit17_ms3", 3 },       { "nibble2_ls", 2 },
        { "signed7", 1 },     { "msb_in_addr", 1 }, { "bit14_ms_signed", 2 }, { "lsb21", 3 },
        { "bit32_ms5", 5 },
    };

    int indexOf (SysExEncoding encoding)
    {
        const auto value = (int) encoding;
        return (value >= 1 && value < sysExEncodingCount) ? value : 0;
    }
}

juce::String sysExEncodingName (SysExEncoding encoding)
{
    return encodings[indexOf (encoding)].name;
}

SysExEncoding sysExEncodingFromName (const juce::String& name)
{
    for (int i = 1; i < sysExEncodingCount; ++i)
        if (name == encodings[i].name)
            return (SysExEncoding) i;

    return SysExEncoding::none;
}

int sysExEncodingByteCount (SysExEncoding encoding)
{
    return encodings[indexOf (encoding)].byteCount;
}
}
