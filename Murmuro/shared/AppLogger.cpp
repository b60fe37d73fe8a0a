/*
 * Delivers each logger's messages to a process-wide system-log sink and, from warning up, also to
 * standard error. The sink is held in a function-local static guarded by sinkMutex. log copies it
 * under the lock and calls it after the lock is released, so setSystemLogSink affects the next
 * message without blocking writers already running. The default subsystem, kept in another static,
 * is read only when a logger is built from a category alone.
 */
#include "Murmuro/shared/AppLogger.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace Murmuro {

namespace {

std::string& defaultSubsystemStorage()
{
    static std::string subsystem = "com.ondaria";
    return subsystem;
}

int syslogPriority(AppLogger::SystemLogType type)
{
    switch (type) {
    case AppLogger::SystemLogType::debug:
        return LOG_DEBUG;
    case AppLogger::SystemLogType::info:
        return LOG_INFO;
    case AppLogger::SystemLogType::defaultType:
        return LOG_NOTICE;
    case AppLogger::SystemLogType::error:
        return LOG_ERR;
    case AppLogger::SystemLogType::fault:
        return LOG_CRIT;
    }
    return LOG_NOTICE;
}

AppLogger::SystemLogSink syslogSink()
{
    return {
        [](const std::string&, const std::string&, AppLogger::SystemLogType type) {
            // setlogmask(0) reads the current mask without changing it, so a priority filtered out
            // there is skipped before the line is built.
            const int mask = setlogmask(0);
            return (mask & LOG_MASK(syslogPriority(type))) != 0;
        },
        [](const std::string& subsystem, const std::string& category, AppLogger::SystemLogType type,
            const std::string& message) {
            // Passing the text through "%s" prints a percent sign in a message literally instead
            // of reading it as a conversion.
            syslog(syslogPriority(type), "%s", ("[" + subsystem + ":" + category + "] " + message).c_str());
        },
    };
}

std::mutex sinkMutex;

AppLogger::SystemLogSink& sinkStorage()
{
    static AppLogger::SystemLogSink sink = syslogSink();
    return sink;
}

AppLogger::SystemLogSink currentSink()
{
    std::lock_guard lock(sinkMutex);
    // Returns a copy, so the sink's functions run outside the lock while another thread may
    // install a new sink.
    return sinkStorage();
}

std::string currentTimeText()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Only the sub-second part is kept: 1,000,042 ms since the epoch gives 42, printed as ".042".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local {};
    // localtime_r fills the caller's struct, so concurrent loggers never share localtime's static
    // one.
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(
        text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    return text;
}

} // namespace

AppLogger::AppLogger(std::string category)
    : subsystem_(defaultSubsystemStorage())
    , category_(std::move(category))
{
}

AppLogger::AppLogger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem))
    , category_(std::move(category))
{
}

std::string AppLogger::defaultSubsystem()
{
    return defaultSubsystemStorage();
}

void AppLogger::setDefaultSubsystem(std::string subsystem)
{
    defaultSubsystemStorage() = std::move(subsystem);
}

void AppLogger::setSystemLogSink(SystemLogSink sink)
{
    std::lock_guard lock(sinkMutex);
    // A sink missing either function falls back to syslog, so log can call both functions without
    // checking them.
    sinkStorage() = (sink.isEnabled && sink.write) ? std::move(sink) : syslogSink();
}

std::optional<AppLogger::Level> AppLogger::levelFromRawValue(int rawValue)
{
    // Only Level's raw values 0 to 5 are accepted; 6 or -1 gives nullopt.
    if (rawValue < 0 || rawValue > 5) {
        return std::nullopt;
    }
    return static_cast<Level>(rawValue);
}

AppLogger::SystemLogType AppLogger::systemLogType(Level level)
{
    switch (level) {
    case Level::debug:
        return SystemLogType::debug;
    case Level::info:
        return SystemLogType::info;
    case Level::notice:
        return SystemLogType::defaultType;
    case Level::warning:
        // Warning has no system-log type of its own and uses error's.
        return SystemLogType::error;
    case Level::error:
        return SystemLogType::error;
    case Level::fault:
        return SystemLogType::fault;
    }
    return SystemLogType::defaultType;
}

std::string AppLogger::levelWord(Level level)
{
    switch (level) {
    case Level::debug:
        return "DEBUG";
    case Level::info:
        return "INFO";
    case Level::notice:
        return "NOTICE";
    case Level::warning:
        return "WARN";
    case Level::error:
        return "ERROR";
    case Level::fault:
        return "FAULT";
    }
    return "";
}

void AppLogger::log(Level level, const std::string& message) const
{
    const SystemLogSink sink = currentSink();
    const SystemLogType type = systemLogType(level);
    if (sink.isEnabled(subsystem_, category_, type)) {
        sink.write(subsystem_, category_, type, message);
    }
    // Warnings and above reach standard error even when the sink filtered them out.
    if (level >= Level::warning) {
        logToConsoleSynchronously(level, category_, message);
    }
}

void AppLogger::logToConsoleSynchronously(Level level, const std::string& category, const std::string& message)
{
    const std::string line
        = "[" + currentTimeText() + "] [" + levelWord(level) + "] [Murmuro." + category + "] " + message + "\n";
    // One write call per line, so lines from different threads never interleave.
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written < 0) {
        // Reported on standard output, since standard error has just refused the write.
        std::printf("Failed to write to stderr: %s\n", std::strerror(errno));
    }
}

} // namespace Murmuro
