// The simulated synthesizer of the engine, under the tests' own name.
#pragma once

#include "Fetch/SimulatedSynth.h"

namespace Tavorin::Testing
{
    using SimulatedSynth = Fetch::SimulatedSynth;
}
