// The result records of one read of patches, as far as the reports read them:
// the fetcher's own records.
#pragma once

#include "Fetch/Fetcher.h"
