// The 16 ways a parameter value is packed into SysEx data bytes, stored by name;
// the packing itself is the SysEx builder's business.
#pragma once

#include <juce_core/juce_core.h>

namespace Parameters
{
    // Enumerators are spelled as the stored names so the table reads one to one.
    enum class SysExEncoding : int
    {
        none = 0,
        byte = 1,
        nibble2 = 2,
        nibble4 = 3,
        nibble4_32 = 4,
        bit14_ms_ls = 5,
        nibble3 = 6,
        lsb_msb7 = 7,
        bit21_ms = 8,
        nibble4_s16 = 9,
        bit17_ms3 = 10,
        nibble2_ls = 11,
        signed7 = 12,
        msb_in_addr = 13,
        bit14_ms_signed = 14,
        lsb21 = 15,
        bit32_ms5 = 16
    };

    constexpr int sysExEncodingCount = 17; // none and the 16 real encodings

    // The stored name; "none" for none and for any value outside 1 to 16.
    juce::String sysExEncodingName (SysExEncoding encoding);

    // The encoding of a stored name (exact, case-sensitive); none for any other text.
    SysExEncoding sysExEncodingFromName (const juce::String& name);

    // Data bytes one value occupies in a message and in the synth's memory; 0 for none.
    int sysExEncodingByteCount (SysExEncoding encoding);
}
