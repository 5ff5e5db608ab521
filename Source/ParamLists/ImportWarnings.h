// The counts of rows a parameter-list reading skipped, for the summary the user sees.
#pragma once

namespace Parameters
{
    struct ImportWarnings
    {
        int skippedNoMapping = 0;   // no CC number, no NRPN number and no usable SysEx address
        int skippedMissingName = 0; // "parameter_name" empty or missing
    };
}
