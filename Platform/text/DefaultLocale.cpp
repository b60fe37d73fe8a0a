/*
 * Sets ICU's process-wide default locale from a name, changing hyphens to underscores first
 * ("en-GB" becomes "en_GB"). An empty or bogus name is refused without changing the default.
 */
#include "Platform/text/DefaultLocale.h"

#include <unicode/locid.h>

#include <algorithm>

namespace Platform::text {

bool setDefaultLocale(const std::string& localeName)
{
    // ICU's locale IDs separate their parts with underscores.
    std::string id = localeName;
    std::replace(id.begin(), id.end(), '-', '_');
    const icu::Locale locale(id.c_str());
    if (id.empty() || locale.isBogus()) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(locale, status);
    // The default is changed only when the name passed both checks; a failing status from
    // setDefault returns false.
    return U_SUCCESS(status);
}

} // namespace Platform::text
