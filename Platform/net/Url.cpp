/*
 * Parses URL text with libcurl's URL API and keeps the text as given, next to the scheme, host and
 * port that libcurl extracts. Every libcurl handle and returned string is released through a
 * unique_ptr deleter, on failure paths too. percentEncodePath works without libcurl and escapes
 * byte by byte.
 */
#include "Platform/net/Url.h"

#include <curl/curl.h>

#include <memory>

namespace Platform::net {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which)
{
    char* raw = nullptr;
    // A part libcurl cannot give, such as a port the URL does not write, becomes none rather than
    // an error.
    if (curl_url_get(handle, which, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
}

bool isPathCharacter(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!$&'()*+,-./:;=@_~").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::optional<Url> Url::parse(const std::string& text)
{
    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle) {
        return std::nullopt;
    }
    // CURLU_NON_SUPPORT_SCHEME accepts schemes libcurl itself cannot fetch. CURLU_PATH_AS_IS
    // leaves "./" and "../" segments in the path unresolved.
    const unsigned int flags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) {
        return std::nullopt;
    }
    Url url;
    url.text_ = text;
    url.scheme_ = part(handle.get(), CURLUPART_SCHEME).value_or("");
    url.host_ = part(handle.get(), CURLUPART_HOST);
    // libcurl gives an IPv6 host with its brackets, so "[::1]" is stored as "::1".
    if (url.host_ && url.host_->size() >= 2 && url.host_->front() == '[' && url.host_->back() == ']') {
        url.host_ = url.host_->substr(1, url.host_->size() - 2);
    }
    if (url.host_ && url.host_->empty()) {
        url.host_.reset();
    }
    if (auto port = part(handle.get(), CURLUPART_PORT)) {
        url.port_ = std::stol(*port);
    }
    return url;
}

std::string Url::percentEncodePath(std::string_view path)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (isPathCharacter(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            // The high nibble comes first, then the low one. A space (0x20) becomes "%20", and
            // byte 0xC3 becomes "%C3".
            encoded.push_back(hex[byte >> 4]);
            encoded.push_back(hex[byte & 0x0F]);
        }
    }
    return encoded;
}

} // namespace Platform::net
