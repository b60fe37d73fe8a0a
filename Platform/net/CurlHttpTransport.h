#pragma once

#include "Platform/net/HttpTransport.h"
#include "Platform/net/ProxyDictionary.h"

#include <memory>
#include <optional>
#include <string>

namespace Platform::net {

// HttpTransport over libcurl. Proxies come only from the configuration: the
// proxy environment variables libcurl would read on its own are ignored, and
// without a matching proxy entry every request goes direct. Loopback
// destinations never go through a proxy. Only http and https are spoken.
// Safe to use from several threads at once; each call has its own handle.
class CurlHttpTransport final : public HttpTransport {
public:
    struct Configuration {
        std::optional<ProxyDictionary> connectionProxyDictionary;
    };

    CurlHttpTransport();
    explicit CurlHttpTransport(Configuration configuration);
    ~CurlHttpTransport() override;

    CurlHttpTransport(const CurlHttpTransport&) = delete;
    CurlHttpTransport& operator=(const CurlHttpTransport&) = delete;

    const Configuration& configuration() const noexcept;

    HttpResponse send(const HttpRequest& request, const CancellationToken& cancellation) override;
    HttpResponse download(const HttpRequest& request, const std::filesystem::path& file, const DownloadOptions& options,
        const CancellationToken& cancellation) override;

    // The schemes a request for `url` may be redirected to, as libcurl's
    // protocol list: "https" for an https URL, so a redirect never drops the
    // encryption a request began with, else "http,https".
    static std::string redirectSchemes(const std::string& url);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Platform::net
