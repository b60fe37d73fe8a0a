#include "Corvale/backend/BackendEnvironment.h"

#include "Corvale/backend/BackendClientError.h"
#include "Platform/crypto/Sha256.h"

#include <QUrl>

#include <span>

namespace Corvale {

namespace {

[[noreturn]] void unavailable()
{
    throw BackendClientError(BackendClientError::Kind::unavailable);
}

bool isLowerAlphanumeric(QChar c)
{
    // ASCII only; upper-case letters and other scripts fail.
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// "^[a-z0-9]+(?:[a-z0-9.-]*[a-z0-9])?$": letters, digits, dots and hyphens,
// starting and ending with a letter or digit.
bool isPlainHostName(const QString& host)
{
    // "api.example.com" passes; "-api.example.com" and "api.example.com." fail on their end
    // characters.
    if (host.isEmpty() || !isLowerAlphanumeric(host.front()) || !isLowerAlphanumeric(host.back())) {
        return false;
    }
    for (const QChar c : host) {
        if (!isLowerAlphanumeric(c) && c != u'.' && c != u'-') {
            return false;
        }
    }
    return true;
}

// "^[0-9.]+$": a dotted numeric address.
bool isNumericAddress(const QString& host)
{
    for (const QChar c : host) {
        if (!(c >= u'0' && c <= u'9') && c != u'.') {
            return false;
        }
    }
    return !host.isEmpty();
}

bool isAcceptedHost(const QString& host)
{
    // Any upper-case letter fails the comparison with toLower(). The dot requirement refuses
    // single-label hosts such as "localhost".
    if (host.isEmpty() || host != host.toLower() || !host.contains(u'.')) {
        return false;
    }
    for (const char* suffix : { ".local", ".localhost", ".internal" }) {
        if (host.endsWith(QLatin1String(suffix))) {
            return false;
        }
    }
    return isPlainHostName(host) && !isNumericAddress(host);
}

} // namespace

QString BackendEnvironment::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::local:
        return QStringLiteral("local");
    case Kind::staging:
        return QStringLiteral("staging");
    case Kind::production:
        return QStringLiteral("production");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

std::optional<BackendEnvironment::Kind> BackendEnvironment::fromRawValue(const QString& rawValue)
{
    for (const Kind kind : { Kind::local, Kind::staging, Kind::production }) {
        if (rawValue == BackendEnvironment::rawValue(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

BackendEnvironment::BackendEnvironment(Kind kind, QString baseURL)
    : kind_(kind)
    , baseURL_(std::move(baseURL))
{
}

BackendEnvironment BackendEnvironment::configured(const Platform::AppInfo& bundle)
{
    const auto url = bundle.string(backendURLKey);
    const auto environment = bundle.string(backendEnvironmentKey);
    if (!url || !environment) {
        unavailable();
    }
    // An unknown string gives nullopt, which compares unequal to production just as local and
    // staging do.
    if (fromRawValue(QString::fromStdString(*environment)) != Kind::production) {
        unavailable();
    }
    return remote(Kind::production, QString::fromStdString(*url));
}

// The URL rules are checked on the text as written: a parser would quietly
// lower-case the scheme and host, and these must already be lower case.
BackendEnvironment BackendEnvironment::remote(Kind kind, const QString& value)
{
    // QUrl strict parsing is only a first filter; the textual checks below decide.
    if (kind == Kind::local || !QUrl(value, QUrl::StrictMode).isValid()) {
        unavailable();
    }
    const QString prefix = QStringLiteral("https://");
    if (!value.startsWith(prefix)) {
        unavailable();
    }
    const QString rest = value.mid(prefix.size());
    if (rest.contains(u'?') || rest.contains(u'#')) {
        unavailable();
    }
    const qsizetype slash = rest.indexOf(u'/');
    const QString authority = slash < 0 ? rest : rest.left(slash);
    const QString path = slash < 0 ? QString() : rest.mid(slash);
    // A user, a password or a port (443 too) shows as "@" or ":" here.
    if (authority.contains(u'@') || authority.contains(u':') || (!path.isEmpty() && path != QStringLiteral("/"))) {
        unavailable();
    }
    if (!isAcceptedHost(authority)) {
        unavailable();
    }
    return BackendEnvironment(kind, prefix + authority);
}

QString BackendEnvironment::credentialService() const
{
    if (kind_ == Kind::local) {
        // The local kind uses a fixed name with no host fingerprint.
        return QStringLiteral("com.corvale.app.debug.backend.local-development");
    }
    const QString prefix = kind_ == Kind::staging ? QStringLiteral("com.corvale.app.debug.backend")
                                                  : QStringLiteral("com.corvale.app.backend");
    const auto digest = Platform::crypto::Sha256::hash(baseURL_.toStdString());
    // The first 12 digest bytes give 24 hex digits, so different base URLs get different service
    // names under the same prefix.
    const auto fingerprint = Platform::crypto::Sha256::hex(std::span(digest).first(12));
    return prefix + u'.' + rawValue(kind_) + u'.' + QString::fromStdString(fingerprint);
}

} // namespace Corvale
