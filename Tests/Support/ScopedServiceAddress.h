// The maker service's address for a scope (a local server, or empty to turn
// sending off), then the one before.
#pragma once

#include "Services/Service.h"

namespace Tavorin::Testing
{
    struct ScopedServiceAddress
    {
        explicit ScopedServiceAddress (const juce::String& address) : saved (Service::baseAddress()) { Service::setBaseAddress (address); }
        ~ScopedServiceAddress() { Service::setBaseAddress (saved); }
        ScopedServiceAddress (const ScopedServiceAddress&) = delete;
        ScopedServiceAddress& operator= (const ScopedServiceAddress&) = delete;
        juce::String saved;
    };
}
