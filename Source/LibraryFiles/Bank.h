// A bank of a preset configuration with its bank-select values.
#pragma once

#include <juce_core/juce_core.h>

struct Bank
{
    juce::String id;
    juce::String name;
    int msb = 0; // CC 0
    int lsb = 0; // CC 32
};
