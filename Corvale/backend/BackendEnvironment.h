#pragma once

#include "Platform/AppInfo.h"

#include <QString>

#include <optional>

namespace Corvale {

// Which backend the application talks to, read from the information keys
// "CorvaleBackendURL" and "CorvaleBackendEnvironment". Values come only from
// configured(); the backend counts as configured exactly when it succeeds.
class BackendEnvironment {
public:
    enum class Kind {
        local,
        staging,
        production,
    };

    static constexpr const char* backendURLKey = "CorvaleBackendURL";
    static constexpr const char* backendEnvironmentKey = "CorvaleBackendEnvironment";

    static QString rawValue(Kind kind);
    // Case-sensitive; none for any other string.
    static std::optional<Kind> fromRawValue(const QString& rawValue);

    // Reads the keys afresh on every call. Only the production kind is
    // accepted; every failure is BackendClientError::unavailable.
    static BackendEnvironment configured(const Platform::AppInfo& bundle = Platform::AppInfo::main());

    Kind kind() const noexcept { return kind_; }
    // "https://" and the lower-case host: no user, port, path, query,
    // fragment or trailing slash.
    const QString& baseURL() const noexcept { return baseURL_; }

    bool isLocal() const noexcept { return kind_ == Kind::local; }
    // The keychain service of this backend; each host gets its own.
    QString credentialService() const;

    bool operator==(const BackendEnvironment& other) const = default;

private:
    BackendEnvironment(Kind kind, QString baseURL);

    static BackendEnvironment remote(Kind kind, const QString& value);

    // This build only configures production; tests still need the other
    // kinds to check that they are refused.
    friend struct BackendEnvironmentTestAccess;

    Kind kind_;
    QString baseURL_;
};

} // namespace Corvale
