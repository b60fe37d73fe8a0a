#pragma once

#include <string>

namespace Platform::text {

// Makes `localeName` ("zh_CN", "en-GB", ...) the locale every formatter and
// calendar of this process uses unless told otherwise. Call once at start-up,
// before threads format anything: ICU does not guard its default. A name ICU
// cannot make sense of leaves the default alone and returns false.
bool setDefaultLocale(const std::string& localeName);

} // namespace Platform::text
