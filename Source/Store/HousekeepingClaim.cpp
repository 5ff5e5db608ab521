#include "Store/HousekeepingClaim.h"

#include <map>
#include <mutex>

namespace Tavorin
{
namespace
{
    struct Claims
    {
        std::mutex lock;
        std::map<juce::String, const HousekeepingClaim*> holders; // by the folder's full path
    };

    Claims& claims()
    {
        static Claims processClaims;
        return processClaims;
    }
}

HousekeepingClaim::HousekeepingClaim (const juce::File& storageFolder) : folder (storageFolder) {}

HousekeepingClaim::~HousekeepingClaim()
{
    auto& all = claims();
    const std::lock_guard<std::mutex> guard (all.lock);
    if (const auto it = all.holders.find (folder.getFullPathName()); it != all.holders.end() && it->second == this)
        all.holders.erase (it);
}

bool HousekeepingClaim::holds()
{
    auto& all = claims();
    const std::lock_guard<std::mutex> guard (all.lock);
    auto& holder = all.holders[folder.getFullPathName()];
    if (holder == nullptr)
        holder = this;
    return holder == this;
}
}
