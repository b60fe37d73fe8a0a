/*
 * Takes over AppLogger's process-wide system-log sink. The sink's filter accepts every category
 * and type, and its writer forwards to record(), which keeps only this recorder's category under a
 * mutex. The destructor installs an empty sink in its place.
 */
#include "Murmuro/testing/SystemLogRecorder.h"

namespace Murmuro::testing {

SystemLogRecorder::SystemLogRecorder(std::string category)
    : category_(std::move(category))
{
    // The writer captures this, which is why the destructor must replace the sink before the
    // recorder is freed.
    AppLogger::setSystemLogSink({
        [](const std::string&, const std::string&, AppLogger::SystemLogType) { return true; },
        [this](const std::string&, const std::string& category, AppLogger::SystemLogType type,
            const std::string& message) { record(category, type, message); },
    });
}

SystemLogRecorder::~SystemLogRecorder()
{
    AppLogger::setSystemLogSink({});
}

std::vector<SystemLogRecorder::Line> SystemLogRecorder::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> SystemLogRecorder::messages() const
{
    std::vector<std::string> messages;
    // Builds on one locked snapshot from lines(), so the messages match a single consistent state.
    for (const Line& line : lines()) {
        messages.push_back(line.message);
    }
    return messages;
}

void SystemLogRecorder::clear()
{
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void SystemLogRecorder::record(const std::string& category, AppLogger::SystemLogType type, const std::string& message)
{
    // Filtering happens before the lock is taken, so messages from other categories cost no
    // locking.
    if (category != category_) {
        return;
    }
    std::lock_guard lock(mutex_);
    lines_.push_back({ type, message });
}

void PrintTo(const SystemLogRecorder::Line& line, std::ostream* out)
{
    *out << "{" << static_cast<int>(line.type) << ", \"" << line.message << "\"}";
}

} // namespace Murmuro::testing
