// A favourite list of the library that presets refer to by id.
#pragma once

#include <juce_core/juce_core.h>

struct FavoriteList
{
    juce::String id;
    juce::String name;
    juce::String colour; // dot colour text; empty = not assigned yet
};
