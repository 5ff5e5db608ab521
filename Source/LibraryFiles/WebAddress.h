// The rule every configurable web-service address follows: https to any host,
// plain http only to this computer's loopback address, no user names or passwords.
#pragma once

#include <juce_core/juce_core.h>

namespace Tavorin::WebAddress
{
    // True for "https://host[:port][/path]" and for "http://" to 127.0.0.1,
    // localhost or [::1]; false for anything else, an empty text included.
    bool isAllowed (const juce::String& address);
}
