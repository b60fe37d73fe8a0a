#pragma once

#include "Murmuro/shared/AppLogger.h"

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace Murmuro::testing {

// Takes over the process-wide system-log sink for its lifetime and keeps the
// messages of one category with their types; every type is enabled, so
// debug lines are recorded too. Only one recorder may live at a time, and
// the default sink is back once it is gone.
class SystemLogRecorder {
public:
    struct Line {
        AppLogger::SystemLogType type;
        std::string message;
        bool operator==(const Line&) const = default;
    };

    explicit SystemLogRecorder(std::string category);
    ~SystemLogRecorder();

    SystemLogRecorder(const SystemLogRecorder&) = delete;
    SystemLogRecorder& operator=(const SystemLogRecorder&) = delete;

    std::vector<Line> lines() const;
    std::vector<std::string> messages() const;
    void clear();

private:
    void record(const std::string& category, AppLogger::SystemLogType type, const std::string& message);

    const std::string category_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Readable failure output instead of the struct's bytes.
void PrintTo(const SystemLogRecorder::Line& line, std::ostream* out);

} // namespace Murmuro::testing
