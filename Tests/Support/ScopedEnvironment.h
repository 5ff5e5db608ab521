// Sets or clears an environment variable for the length of a scope and puts the
// previous value back afterwards. Only for the test thread, while no other
// thread reads the environment.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace Tavorin::Testing
{
    class ScopedEnvironment
    {
    public:
        // value std::nullopt removes the variable.
        ScopedEnvironment (const char* variableName, std::optional<std::string> value)
            : name (variableName)
        {
            if (const char* old = std::getenv (variableName))
                previous = old;

            if (value)
                ::setenv (variableName, value->c_str(), 1);
            else
                ::unsetenv (variableName);
        }

        ~ScopedEnvironment()
        {
            if (previous)
                ::setenv (name.c_str(), previous->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }

        ScopedEnvironment (const ScopedEnvironment&) = delete;
        ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    private:
        std::string name;
        std::optional<std::string> previous;
    };
}
