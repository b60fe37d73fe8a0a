#include "Platform/DefaultsBase64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace Platform {

namespace {

// OpenSSL counts in int: large data goes through in pieces of whole groups
// (three bytes in, four characters out) so that no piece needs padding but
// the last.
constexpr std::size_t kBytesPerPiece = std::size_t(3) << 20;
constexpr std::size_t kCharactersPerPiece = kBytesPerPiece / 3 * 4;

bool isDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The number of final "=", or none when the text is no well-formed padded
// base64. EVP_DecodeBlock alone would skip leading whitespace, drop trailing
// whitespace and "-", and read "=" anywhere as zero bits.
std::optional<std::size_t> paddingOf(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    const auto firstPad = std::find_if_not(text.begin(), text.end(), isDigit);
    const auto padding = static_cast<std::size_t>(text.end() - firstPad);
    if (padding > 2 || !std::all_of(firstPad, text.end(), [](char c) { return c == '='; }))
        return std::nullopt;
    return padding;
}

} // namespace

std::string DefaultsBase64::encode(const std::vector<std::uint8_t>& data)
{
    std::string text((data.size() + 2) / 3 * 4, '\0');
    for (std::size_t offset = 0; offset < data.size(); offset += kBytesPerPiece) {
        const auto length = static_cast<int>(std::min(kBytesPerPiece, data.size() - offset));
        // Each piece ends in a NUL: the next piece writes over it, and after
        // the last one it lands on the string's own terminator.
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()) + offset / 3 * 4, data.data() + offset, length);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> DefaultsBase64::decode(std::string_view text)
{
    const auto padding = paddingOf(text);
    if (!padding)
        return std::nullopt;
    // EVP_DecodeBlock decodes every group to three bytes, padding included;
    // the padded bytes are cut off at the end.
    std::vector<std::uint8_t> data(text.size() / 4 * 3);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < text.size(); offset += kCharactersPerPiece) {
        const auto length = static_cast<int>(std::min(kCharactersPerPiece, text.size() - offset));
        const int bytes = EVP_DecodeBlock(
            data.data() + written, reinterpret_cast<const unsigned char*>(text.data() + offset), length);
        if (bytes < 0)
            return std::nullopt;
        written += static_cast<std::size_t>(bytes);
    }
    data.resize(written - *padding);
    return data;
}

} // namespace Platform
