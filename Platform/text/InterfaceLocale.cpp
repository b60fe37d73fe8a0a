/*
 * Derives the interface locale from a POSIX locale name by dropping its encoding and modifier,
 * replacing placeholder names with "zh_CN", and can install the result as ICU's default. If ICU
 * refuses the derived name, useInterfaceLocale falls back to "zh_CN" too.
 */
#include "Platform/text/InterfaceLocale.h"

#include "Platform/text/DefaultLocale.h"

#include <array>
#include <string_view>

namespace Platform::text {

namespace {

constexpr std::string_view chineseInterface = "zh_CN";

// "en_US.UTF-8@euro" -> "en_US".
std::string withoutEncodingAndModifier(const std::string& name)
{
    // With neither '.' nor '@' present, find_first_of gives npos and the whole name is kept.
    return name.substr(0, name.find_first_of(".@"));
}

// The empty name counts too, so an unset locale and "C.UTF-8" (left as "C") both give "zh_CN".
bool namesNoRealLocale(const std::string& language)
{
    // ICU's own spelling of the POSIX locale comes back from some callers.
    constexpr std::array<std::string_view, 4> placeholders { "", "C", "POSIX", "en_US_POSIX" };
    for (const std::string_view placeholder : placeholders) {
        if (language == placeholder) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string interfaceLocaleFor(const std::string& processLocaleName)
{
    const std::string language = withoutEncodingAndModifier(processLocaleName);
    if (namesNoRealLocale(language)) {
        return std::string(chineseInterface);
    }
    return language;
}

std::string useInterfaceLocale(const std::string& processLocaleName)
{
    std::string name = interfaceLocaleFor(processLocaleName);
    // A name ICU refuses is replaced by "zh_CN"; the second call's result is not checked, and
    // "zh_CN" is returned either way.
    if (!setDefaultLocale(name)) {
        name = std::string(chineseInterface);
        setDefaultLocale(name);
    }
    return name;
}

} // namespace Platform::text
