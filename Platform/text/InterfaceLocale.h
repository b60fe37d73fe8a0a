#pragma once

#include <string>

namespace Platform::text {

// The locale the interface formats its dates, times and numbers in, decided
// once at start-up from the process's POSIX locale name ("en_US.UTF-8",
// "C.UTF-8", ...). The interface is Chinese, so a process without a real
// locale ("C", "POSIX", their encodings, or nothing at all: common on Debian
// machines and in services) reads its dates as Chinese ("zh_CN") instead of
// ICU's root forms ("2026 M12 12 22:41"). A real locale is kept, without its
// encoding and modifier ("de_DE.UTF-8@euro" is "de_DE").
std::string interfaceLocaleFor(const std::string& processLocaleName);

// Makes the interface locale of `processLocaleName` the default of every
// ICU formatter and calendar of this process (so the date formatting reads
// it) and returns it. Call once at start-up, before threads format anything.
std::string useInterfaceLocale(const std::string& processLocaleName);

} // namespace Platform::text
