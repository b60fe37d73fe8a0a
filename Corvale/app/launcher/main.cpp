// The `corvale` the user starts. libgomp and OpenBLAS read their settings
// from the environment while they are loaded, before the application's
// main() could set them, so this puts them there first and then runs the
// application (beside it) in its own place: one process, which keeps this
// one's id and arguments, and its libraries loaded once.

#include "Platform/ml/RuntimeEnvironment.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

int main(int, char** argv)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "corvale: cannot find its own folder: %s\n", error.message().c_str());
        return 127;
    }
    const std::filesystem::path application = self.parent_path() / CORVALE_APPLICATION_FILE;
    Platform::ml::RuntimeEnvironment::runWithSettings(application.c_str(), argv);
    std::fprintf(stderr, "corvale: cannot start %s: %s\n", application.c_str(), std::strerror(errno));
    return 127;
}
