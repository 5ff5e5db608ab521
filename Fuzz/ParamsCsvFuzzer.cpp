// A parameter list CSV a user imports, read from its file.
#include "FuzzSupport.h"

#include "ParamLists/ParamsCsvImporter.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    Parameters::SynthConfig config;
    Parameters::ImportWarnings warnings;
    juce::String error;
    Parameters::ParamsCsvImporter::parse (Tavorin::Fuzz::writeScratch ("import/list.csv", data, size), config, warnings,
                                          error);
    return 0;
}
