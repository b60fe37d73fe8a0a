#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Murmuro {

// The engine's logger. Every message goes to the system log (syslog by
// default, replaceable for tests) at one of six levels; warnings, errors and
// faults are also written synchronously to standard error as one line:
// "[HH:mm:ss.SSS] [LEVEL] [Murmuro.<category>] message".
//
// A logger is an immutable value and may be shared between threads.
class AppLogger {
public:
    enum class Level {
        debug = 0,
        info = 1,
        notice = 2,
        warning = 3,
        error = 4,
        fault = 5,
    };

    // The system log's message types, in the order debug, info, default,
    // error, fault.
    enum class SystemLogType {
        debug,
        info,
        defaultType,
        error,
        fault,
    };

    // Where the system-log side of every logger goes. Installed process-wide;
    // isEnabled decides whether a message of that type is emitted at all.
    struct SystemLogSink {
        std::function<bool(const std::string& subsystem, const std::string& category, SystemLogType)> isEnabled;
        std::function<void(
            const std::string& subsystem, const std::string& category, SystemLogType, const std::string& message)>
            write;
    };

    explicit AppLogger(std::string category);
    AppLogger(std::string subsystem, std::string category);

    const std::string& subsystem() const noexcept { return subsystem_; }
    const std::string& category() const noexcept { return category_; }

    void debug(const std::string& message) const { log(Level::debug, message); }
    void info(const std::string& message) const { log(Level::info, message); }
    void notice(const std::string& message) const { log(Level::notice, message); }
    void warning(const std::string& message) const { log(Level::warning, message); }
    void error(const std::string& message) const { log(Level::error, message); }
    void fault(const std::string& message) const { log(Level::fault, message); }

    // Read when a logger is made with the category alone; "com.ondaria" at
    // start. Assign it only while no logger is being created.
    static std::string defaultSubsystem();
    static void setDefaultSubsystem(std::string subsystem);

    // Replaces the system-log sink for every logger (tests capture through it).
    // An empty sink restores syslog(3).
    static void setSystemLogSink(SystemLogSink sink);

    static std::optional<Level> levelFromRawValue(int rawValue);
    static SystemLogType systemLogType(Level level);
    static std::string levelWord(Level level);

private:
    void log(Level level, const std::string& message) const;
    static void logToConsoleSynchronously(Level level, const std::string& category, const std::string& message);

    std::string subsystem_;
    std::string category_;
};

} // namespace Murmuro
