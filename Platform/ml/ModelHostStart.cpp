#include "Platform/ml/ModelHostStart.h"

#include <sstream>

namespace Platform::ml {

std::string ModelHostStart::encode() const
{
    std::ostringstream text;
    text << "start " << limits.processorTime.count() << ' ' << limits.wallTime.count() << ' ' << limits.memoryBytes
         << ' ' << threads << '\n'
         << file.string();
    return text.str();
}

std::optional<ModelHostStart> ModelHostStart::decode(const std::string& text)
{
    const auto newline = text.find('\n');
    if (newline == std::string::npos || newline + 1 == text.size()) {
        return std::nullopt;
    }
    std::istringstream header(text.substr(0, newline));
    std::string word;
    std::int64_t processor = 0;
    std::int64_t wall = 0;
    ModelHostStart start;
    if (!(header >> word >> processor >> wall >> start.limits.memoryBytes >> start.threads) || word != "start"
        || processor <= 0 || wall <= 0 || start.threads <= 0) {
        return std::nullopt;
    }
    start.limits.processorTime = std::chrono::seconds(processor);
    start.limits.wallTime = std::chrono::seconds(wall);
    start.file = text.substr(newline + 1);
    return start;
}

} // namespace Platform::ml
