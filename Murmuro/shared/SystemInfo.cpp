/*
 * Gathers facts about the Linux host and the calling process from /proc and /sys text files, uname
 * and sysconf, and formats them as a one-line summary. The file readers return absent on any
 * failure, and the text parsers turn file contents into optional values. currentHostFacts combines
 * these with fallbacks, and summary(HostFacts) joins them, sending memory through memoryByteCount,
 * decimalText and withGroupedThousands. Per-process figures come from /proc/<pid>/status of the
 * calling process. logOnce defers to the shared SystemInfoReporter, which owns the only state that
 * lasts across calls.
 */
#include "Murmuro/shared/SystemInfo.h"

#include "Murmuro/shared/SystemInfoReporter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace Murmuro {

namespace {

// Last fallback for the summary's chip, used when neither /proc/cpuinfo nor a firmware file names
// one.
const char* const kUnknownChip = "UnknownChip";
// Line ends are included so values read from files, with their trailing newline or CR, compare
// equal to bare keys and units.
const char* const kWhitespace = " \t\r\n";

// Whole contents, or absent when the file can't be opened or a read error occurs; an empty file
// gives an empty string, which the parsers below treat as carrying no value.
std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        return std::nullopt;
    }
    return text.str();
}

// Empty or all-whitespace input gives an empty string; " 1234 kB\n" gives "1234 kB".
std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kWhitespace);
    return std::string(text.substr(first, last - first + 1));
}

// The value of the first "key : value" line whose key is `key`.
std::optional<std::string> fieldValue(const std::string& text, const std::string& key)
{
    // Splitting at the first colon keeps later colons in the value, and trimming the key lets
    // tab-padded keys such as "model name\t: ..." in /proc/cpuinfo match.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && trimmed(std::string_view(line).substr(0, colon)) == key) {
            return trimmed(std::string_view(line).substr(colon + 1));
        }
    }
    return std::nullopt;
}

std::string processFile(const char* name)
{
    // Names the entry by process id, so "status" for process 4242 gives "/proc/4242/status".
    return "/proc/" + std::to_string(get_current_task_port()) + "/" + name;
}

std::optional<std::uint64_t> processStatusBytes(const char* key)
{
    const auto status = readFile(processFile("status"));
    // An unreadable status file and a missing or malformed field both come back absent.
    return status ? SystemInfo::kilobyteField(*status, key) : std::nullopt;
}

std::optional<std::string> machineModel()
{
    // The device-tree model is tried before the DMI product name; a file that is missing, or holds
    // only a terminator or whitespace, moves on to the next.
    for (const char* path : { "/sys/firmware/devicetree/base/model", "/sys/class/dmi/id/product_name" }) {
        if (const auto text = readFile(path)) {
            if (auto model = SystemInfo::firmwareString(*text)) {
                return model;
            }
        }
    }
    return std::nullopt;
}

std::uint64_t physicalMemoryBytes()
{
    if (const auto meminfo = readFile("/proc/meminfo")) {
        if (const auto total = SystemInfo::kilobyteField(*meminfo, "MemTotal")) {
            return *total;
        }
    }
    // Used when /proc/meminfo is unreadable or lacks a usable MemTotal; if either sysconf query
    // fails the result is 0, which memoryByteCount prints as "Zero KB".
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

std::string withGroupedThousands(const std::string& digits)
{
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that starts a group of three counted from the right: for
        // "1234567" it lands before indices 1 and 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

// `value` rounded to `fractionDigits` (at most 2), trailing zeros dropped,
// thousands grouped.
std::string decimalText(double value, int fractionDigits)
{
    const std::uint64_t scale = fractionDigits == 0 ? 1 : (fractionDigits == 1 ? 10 : 100);
    // Rounding once at the chosen precision keeps integer and fraction consistent: 31.256 with two
    // digits scales to 3125.6, rounds to 3126, and splits into 31 and 26.
    const auto scaled = static_cast<std::uint64_t>(std::llround(value * static_cast<double>(scale)));
    std::string text = withGroupedThousands(std::to_string(scaled / scale));
    std::uint64_t fraction = scaled % scale;
    if (fraction == 0) {
        return text;
    }
    // Drops trailing zeros and keeps the digit count in step: a fraction of 50 with two digits
    // becomes 5 with one, so 1.50 prints as "1.5".
    for (std::uint64_t place = scale; place > 1 && fraction % 10 == 0; place /= 10) {
        fraction /= 10;
        --fractionDigits;
    }
    char digits[8];
    // Zero-padding to the remaining digit count keeps leading zeros, so the fraction 5 of 1.05
    // prints as "05".
    std::snprintf(digits, sizeof digits, "%0*llu", fractionDigits, static_cast<unsigned long long>(fraction));
    return text + "." + digits;
}

} // namespace

pid_t get_current_task_port()
{
    return getpid();
}

std::string SystemInfo::summary()
{
    return summary(currentHostFacts());
}

std::string SystemInfo::summary(const HostFacts& facts)
{
    return "Linux " + facts.systemVersion + ", arch=" + facts.architecture + ", chip=" + facts.chip
        + ", cores=" + std::to_string(facts.activeProcessorCount) + "/" + std::to_string(facts.processorCount)
        + ", mem=" + memoryByteCount(facts.physicalMemoryBytes) + ", rosetta=" + (facts.translated ? "true" : "false");
}

SystemInfo::HostFacts SystemInfo::currentHostFacts()
{
    HostFacts facts;
    utsname host {};
    if (uname(&host) == 0) {
        facts.systemVersion = host.release;
        facts.architecture = host.machine;
    }
    const auto cpuinfo = readFile("/proc/cpuinfo");
    // The cpuinfo brand takes precedence over the firmware model, and both sources are read on
    // every call.
    facts.chip = chipName(cpuinfo ? cpuModelName(*cpuinfo) : std::nullopt, machineModel());
    // Online and configured counts, printed by summary as "cores=online/configured".
    facts.activeProcessorCount = sysconf(_SC_NPROCESSORS_ONLN);
    facts.processorCount = sysconf(_SC_NPROCESSORS_CONF);
    facts.physicalMemoryBytes = physicalMemoryBytes();
    // Linux runs no process translated from another architecture by itself.
    facts.translated = false;
    return facts;
}

std::optional<std::uint64_t> SystemInfo::currentResidentMemoryBytes()
{
    return processStatusBytes("VmRSS");
}

std::optional<std::uint64_t> SystemInfo::peakResidentMemoryBytes()
{
    // VmHWM is the resident high-water mark that /proc/<pid>/status reports for the process.
    return processStatusBytes("VmHWM");
}

void SystemInfo::logOnce(const AppLogger& logger)
{
    // The once-only flag and its mutex live in the shared reporter, so repeated calls from any
    // thread log a single line.
    SystemInfoReporter::shared().logIfNeeded(logger);
}

std::optional<std::string> SystemInfo::cpuModelName(const std::string& cpuinfoText)
{
    auto name = fieldValue(cpuinfoText, "model name");
    // An empty model name counts as absent, so chipName falls through to the machine model.
    return name && !name->empty() ? name : std::nullopt;
}

std::optional<std::string> SystemInfo::firmwareString(const std::string& fileText)
{
    // The two-character string holds a zero byte and a newline; cutting at whichever comes first
    // drops the terminator that device-tree files end with, and when neither is present npos keeps
    // the whole text.
    const std::string text
        = trimmed(std::string_view(fileText).substr(0, fileText.find_first_of(std::string("\0\n", 2))));
    return text.empty() ? std::nullopt : std::optional(text);
}

std::optional<std::uint64_t> SystemInfo::kilobyteField(const std::string& procText, const std::string& key)
{
    const auto value = fieldValue(procText, key);
    if (!value) {
        return std::nullopt;
    }
    std::uint64_t kilobytes = 0;
    const char* end = value->data() + value->size();
    // from_chars needs the digits first, which fieldValue's trimming ensures, and the remainder
    // must be exactly "kB": "1234 kB" gives 1234 × 1024 = 1,263,616 bytes.
    const auto [rest, error] = std::from_chars(value->data(), end, kilobytes);
    if (error != std::errc {} || trimmed(std::string_view(rest, end - rest)) != "kB"
        || kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) {
        return std::nullopt;
    }
    return kilobytes * 1024;
}

std::string SystemInfo::chipName(const std::optional<std::string>& brand, const std::optional<std::string>& model)
{
    return brand.value_or(model.value_or(kUnknownChip));
}

std::string SystemInfo::memoryByteCount(std::uint64_t bytes)
{
    if (bytes == 0) {
        return "Zero KB";
    }
    if (bytes < 1024) {
        return withGroupedThousands(std::to_string(bytes)) + (bytes == 1 ? " byte" : " bytes");
    }
    static const std::array<const char*, 6> units { "KB", "MB", "GB", "TB", "PB", "EB" };
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Divides by 1024 while at least 1024 remains, stopping at EB: 1,572,864 bytes is 1536 KB,
    // then 1.5 MB.
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    // KB shows no fraction, so 1536 bytes, 1.5 KB, rounds to "2 KB", while MB keeps one digit and
    // GB and above keep two.
    const int fractionDigits = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    return decimalText(value, fractionDigits) + " " + units[unit];
}

} // namespace Murmuro
