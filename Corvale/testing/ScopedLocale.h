#pragma once

#include <unicode/locid.h>

namespace Corvale::testing {

// Sets ICU's default locale, which folding and the texts written under the
// user's locale follow, for one test and puts the previous one back.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* identifier)
        : saved_(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(identifier), status);
    }
    ~ScopedLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    icu::Locale saved_;
};

} // namespace Corvale::testing
