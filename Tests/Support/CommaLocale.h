// Sets LC_NUMERIC to a locale whose decimal mark is a comma for the object's
// lifetime (de_DE.UTF-8, which scripts/install-deps.sh generates), so a test
// can show that text written for files does not follow the process locale.
#pragma once

#include <clocale>
#include <cstring>
#include <string>

namespace Tavorin::Testing
{
    class CommaLocale
    {
    public:
        static constexpr const char* name = "de_DE.UTF-8";

        CommaLocale()
        {
            const auto* current = std::setlocale (LC_NUMERIC, nullptr);
            previous = current != nullptr ? current : "C";
            set = std::setlocale (LC_NUMERIC, name) != nullptr && std::strcmp (std::localeconv()->decimal_point, ",") == 0;
        }

        ~CommaLocale() { std::setlocale (LC_NUMERIC, previous.c_str()); }

        // True when the locale is in force and its decimal mark is a comma.
        bool isSet() const noexcept { return set; }

        CommaLocale (const CommaLocale&) = delete;
        CommaLocale& operator= (const CommaLocale&) = delete;

    private:
        std::string previous;
        bool set = false;
    };
}
