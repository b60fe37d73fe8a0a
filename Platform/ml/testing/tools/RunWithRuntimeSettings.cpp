// run_with_runtime_settings PROGRAM [ARGUMENT ...]
// Runs PROGRAM in this process's place with the model runtime's settings
// added to the environment where it names none, as the application's
// launcher does, so that a program which would otherwise start itself again
// to get them loads its libraries once.

#include "Platform/ml/RuntimeEnvironment.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT ...]\n", argv[0]);
        return 2;
    }
    Platform::ml::RuntimeEnvironment::runWithSettings(argv[1], argv + 1);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 127;
}
