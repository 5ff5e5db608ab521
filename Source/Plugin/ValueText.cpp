#include "ValueText.h"

#include <cmath>
#include <limits>

namespace Parameters
{
    namespace
    {
        constexpr size_t maxSysExAddressBytes = 5;

        bool hasSysExForm (const ParamDef& def)
        {
            return def.sysexEncoding != SysExEncoding::none
                && ! def.sysexAddress.empty() && def.sysexAddress.size() <= maxSysExAddressBytes;
        }

        // The value in the SysEx display range.
        int displayNumber (const ParamDef& def, int value)
        {
            if (def.sysexDisplayMin == def.sysexRawMin && def.sysexDisplayMax == def.sysexRawMax)
                return value;

            if (def.sysexRawMin == def.sysexRawMax)
                return def.sysexDisplayMin;

            const double rawMin = def.sysexRawMin, rawMax = def.sysexRawMax;
            double raw = value;

            if (! ((def.maxValue == def.sysexRawMax && def.minValue == def.sysexRawMin) || def.minValue == def.maxValue))
                raw = rawMin + (double) (value - def.minValue) / (double) (def.maxValue - def.minValue) * (rawMax - rawMin);

            return roundHalfEven (def.sysexDisplayMin
                                  + (raw - rawMin) / (rawMax - rawMin) * (double) (def.sysexDisplayMax - def.sysexDisplayMin));
        }
    }

    int roundHalfEven (double value) noexcept
    {
        if (std::isnan (value))
            return 0;

        constexpr double lowest = std::numeric_limits<int>::min();
        constexpr double highest = std::numeric_limits<int>::max();
        // nearbyint follows the rounding mode, which is to-nearest-even unless
        // someone changed it.
        return (int) std::nearbyint (std::fmin (std::fmax (value, lowest), highest));
    }

    juce::String valueText (const ParamDef& def, int value)
    {
        for (const auto& entry : def.usage)
        {
            if (entry.isRange || entry.value != value)
                continue;

            if (entry.label.isNotEmpty())
                return entry.label;

            break;
        }

        return juce::String (hasSysExForm (def) ? displayNumber (def, value) : value);
    }
}
