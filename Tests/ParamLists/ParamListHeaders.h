// The two headers the shipped parameter lists use.
#pragma once

#include <juce_core/juce_core.h>

namespace Tavorin::Testing
{
    inline const juce::String paramListShortHeader =
        "manufacturer,device,section,parameter_name,parameter_description,cc_msb,cc_lsb,cc_min_value,cc_max_value,"
        "cc_default_value,nrpn_msb,nrpn_lsb,nrpn_min_value,nrpn_max_value,nrpn_default_value,orientation,notes,usage";
    inline const juce::String paramListFullHeader =
        paramListShortHeader
        + ",sysex_address,sysex_address_template,sysex_encoding,sysex_raw_min,sysex_raw_max,sysex_raw_default,"
          "sysex_display_min,sysex_display_max";
}
