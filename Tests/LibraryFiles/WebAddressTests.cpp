#include "LibraryFiles/WebAddress.h"

#include <gtest/gtest.h>

TEST (WebAddress, TakesHttpsOrTheLoopbackOnly)
{
    struct Case
    {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        { "https://midi.guide", true },           { "HTTPS://db.example.org:8443/api/", true },
        { "http://127.0.0.1:8080", true },        { "http://localhost/v4", true },
        { "http://[::1]:9000/", true },           { "http://db.example.org", false },
        { "http://127.0.0.1.example.org", false }, { "ftp://127.0.0.1", false },
        { "https://user@db.example.org", false }, { "https://", false },
        { "https://db example.org", false },      { "midi.guide", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Tavorin::WebAddress::isAllowed (c.address), c.allowed) << c.address;
}
