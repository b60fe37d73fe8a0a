#include "Murmuro/offline-diarization/ProfilingLine.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Murmuro {

void emitProfilingLine(const std::string& message, const AppLogger& failureLogger) noexcept
{
    try {
        const std::string line = "[Profiling] " + message + "\n";
        std::size_t written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                failureLogger.warning(std::string("Failed to write profiling log: ") + std::strerror(errno));
                return;
            }
            written += static_cast<std::size_t>(n);
        }
    } catch (...) {
        // Only the line's allocation can throw; a lost timing line is not worth failing a run.
    }
}

} // namespace Murmuro
