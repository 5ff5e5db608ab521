#include "LibraryFiles/WebAddress.h"

namespace Tavorin::WebAddress
{
namespace
{
    bool isLoopbackHost (const juce::String& host)
    {
        return host == "127.0.0.1" || host.equalsIgnoreCase ("localhost") || host == "[::1]";
    }
}

bool isAllowed (const juce::String& address)
{
    if (address.isEmpty() || address.containsAnyOf (" \t\r\n\\\"<>"))
        return false;

    auto scheme = address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    auto authority = rest.upToFirstOccurrenceOf ("/", false, false);

    // No user names or passwords in the address, and a host to talk to.
    if (! address.contains ("://") || authority.isEmpty() || authority.containsChar ('@'))
        return false;

    auto host = authority.startsWithChar ('[') ? authority.upToFirstOccurrenceOf ("]", true, false)
                                               : authority.upToFirstOccurrenceOf (":", false, false);

    if (scheme == "https")
        return host.isNotEmpty();

    return scheme == "http" && isLoopbackHost (host);
}
}
