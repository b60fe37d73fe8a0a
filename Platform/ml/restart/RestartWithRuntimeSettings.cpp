// Linked into the test and benchmark programs, which are started directly
// rather than through a launcher: one that lacks the runtime's settings
// starts itself once more with them (see RuntimeEnvironment). The
// application never links this; its launcher gives it the settings.

#include "Platform/ml/RuntimeEnvironment.h"

namespace {

// Preinit functions run before any shared library's constructors, while
// libgomp and OpenBLAS have not yet read their environment.
void restartWithRuntimeSettings(int, char** arguments, char** environment)
{
    Platform::ml::RuntimeEnvironment::restartWithSettings(arguments, environment);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*preinitRestart)(int, char**, char**) = restartWithRuntimeSettings;

} // namespace
