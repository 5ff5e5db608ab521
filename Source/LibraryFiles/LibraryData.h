// The content of "library.json": synth headers, categories and favourite lists.
#pragma once

#include "Category.h"
#include "FavoriteList.h"
#include "SynthHeader.h"

#include <vector>

struct LibraryData
{
    std::vector<SynthHeader> synths;
    std::vector<Category> categories;
    std::vector<FavoriteList> favorites;
};
