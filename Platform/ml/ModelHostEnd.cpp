/*
 * Turns a reaped model process's wait status into the reason a load error gives, and carries
 * status, processor seconds and peak resident bytes across as one line of text. encode writes
 * "ended" and the three numbers separated by spaces, and decode reads them back in that order.
 */
#include "Platform/ml/ModelHostEnd.h"

#include <string.h>
#include <sys/wait.h>

#include <sstream>

namespace Platform::ml {

namespace {

std::string signalName(int signal)
{
    // sigabbrev_np gives the name without "SIG" ("SEGV"), or null for a number it does not know,
    // which then reads "signal 77".
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

} // namespace

std::string ModelHostEnd::reason() const
{
    if (WIFSIGNALED(status)) {
        return "crashed (" + signalName(WTERMSIG(status)) + ")";
    }
    if (WEXITSTATUS(status) == outOfMemoryStatus) {
        return "ran out of memory";
    }
    // A sanitizer, or a library that gives up, ends it with a status.
    return "ended (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

std::string ModelHostEnd::encode() const
{
    std::ostringstream text;
    text << "ended " << status << ' ' << processorSeconds << ' ' << peakResidentBytes;
    return text.str();
}

std::optional<ModelHostEnd> ModelHostEnd::decode(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    ModelHostEnd end;
    // Any field that fails to parse, or a first word other than "ended", yields no value; text
    // after the last number is ignored.
    if (!(in >> word >> end.status >> end.processorSeconds >> end.peakResidentBytes) || word != "ended") {
        return std::nullopt;
    }
    return end;
}

} // namespace Platform::ml
