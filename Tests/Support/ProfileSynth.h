// The profile-driven simulated synthesizer of the engine, under the tests' own name.
#pragma once

#include "Fetch/ProfileSynth.h"
#include "Support/SimulatedSynth.h"

namespace Tavorin::Testing
{
    using ProfileSynth = Fetch::ProfileSynth;
}
