// Whether the program runs as the standalone application or inside a plug-in
// host; tests set the answer for a scope.
#pragma once

#include <optional>

namespace AppMode
{
    // True when the framework was given an application to create (the standalone app).
    bool isStandalone();

    // Replaces the answer; std::nullopt brings the framework's back.
    void setStandalone (std::optional<bool> standalone);

    class ScopedStandalone
    {
    public:
        explicit ScopedStandalone (bool standalone) { setStandalone (standalone); }
        ~ScopedStandalone() { setStandalone (std::nullopt); }
        ScopedStandalone (const ScopedStandalone&) = delete;
        ScopedStandalone& operator= (const ScopedStandalone&) = delete;
    };
}
