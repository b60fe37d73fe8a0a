#include "Murmuro/asr/TranscriptConfidence.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace Murmuro {

namespace {

// The next code point of well-formed UTF-8 at `at`, advancing `at`; nothing
// for a malformed sequence.
std::optional<std::uint32_t> nextCodePoint(const std::string& text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 0;
    std::uint32_t codePoint = 0;
    if (lead < 0x80) {
        length = 1;
        codePoint = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (at + static_cast<std::size_t>(length) > text.size()) {
        return std::nullopt;
    }
    for (int i = 1; i < length; ++i) {
        const auto continuation = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((continuation & 0xC0) != 0x80) {
            return std::nullopt;
        }
        codePoint = (codePoint << 6) | (continuation & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    return codePoint;
}

// Unicode white space and line breaks: the separators (Zs, Zl, Zp) plus the
// control characters U+0009 to U+000D and U+0085.
bool isWhiteSpaceOrNewline(std::uint32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool TranscriptConfidence::isBlank(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto codePoint = nextCodePoint(text, at);
        if (!codePoint || !isWhiteSpaceOrNewline(*codePoint)) {
            return false;
        }
    }
    return true;
}

float TranscriptConfidence::of(
    const std::string& text, const std::vector<float>& confidences, std::size_t tokenCount, const AppLogger& logger)
{
    if (isBlank(text)) {
        return floor;
    }
    if (confidences.empty() || confidences.size() != tokenCount) {
        logger.warning("Expected token confidences but got none - this should not happen");
        return fallback;
    }
    float sum = 0;
    for (const float confidence : confidences) {
        sum += confidence;
    }
    const float mean = std::min(sum / static_cast<float>(confidences.size()), ceiling);
    // Written so that NaN falls to the floor as well.
    return mean >= floor ? mean : floor;
}

} // namespace Murmuro
