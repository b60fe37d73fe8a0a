#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendEnvironment.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace Corvale {
namespace {

Platform::AppInfo bundle(const std::string& url, const std::string& environment = "production")
{
    return Platform::AppInfo(Platform::AppInfo::Json {
        { BackendEnvironment::backendURLKey, url },
        { BackendEnvironment::backendEnvironmentKey, environment },
    });
}

void expectUnavailable(const Platform::AppInfo& info)
{
    try {
        (void)BackendEnvironment::configured(info);
        FAIL() << "accepted";
    } catch (const BackendClientError& error) {
        EXPECT_EQ(error.kind(), BackendClientError::Kind::unavailable);
    }
}

TEST(BackendEnvironmentTest, AcceptsAProductionOriginAndDropsASingleTrailingSlash)
{
    const auto plain = BackendEnvironment::configured(bundle("https://api.corvale.com"));
    const auto slashed = BackendEnvironment::configured(bundle("https://api.corvale.com/"));
    EXPECT_EQ(plain.kind(), BackendEnvironment::Kind::production);
    EXPECT_EQ(plain.baseURL(), QStringLiteral("https://api.corvale.com"));
    EXPECT_EQ(plain, slashed);
    EXPECT_EQ(plain.credentialService(), slashed.credentialService());
    EXPECT_FALSE(plain.isLocal());
}

TEST(BackendEnvironmentTest, RefusesMissingKeysOtherTypesAndOtherKinds)
{
    expectUnavailable(Platform::AppInfo());
    expectUnavailable(
        Platform::AppInfo(Platform::AppInfo::Json { { "CorvaleBackendURL", "https://api.corvale.com" } }));
    expectUnavailable(Platform::AppInfo(
        Platform::AppInfo::Json { { "CorvaleBackendURL", 42 }, { "CorvaleBackendEnvironment", "production" } }));
    expectUnavailable(Platform::AppInfo(Platform::AppInfo::Json {
        { "CorvaleBackendURL", "https://api.corvale.com" }, { "CorvaleBackendEnvironment", true } }));
    for (const char* kind : { "Production", "staging", "local", "" }) {
        SCOPED_TRACE(kind);
        expectUnavailable(bundle("https://api.corvale.com", kind));
    }
}

TEST(BackendEnvironmentTest, RefusesURLsOutsideTheRules)
{
    for (const char* url : {
             "http://api.corvale.com",
             "HTTPS://api.corvale.com",
             "https://API.corvale.com",
             "https://api.corvale.com/v1",
             "https://api.corvale.com//",
             "https://api.corvale.com:443",
             "https://api.corvale.com:8443/",
             "https://user@api.corvale.com",
             "https://user:secret@api.corvale.com",
             "https://api.corvale.com/?x=1",
             "https://api.corvale.com?",
             "https://api.corvale.com#top",
             "https://backend",
             "https://api.corvale.local",
             "https://api.localhost",
             "https://api.corvale.internal",
             "https://10.0.0.1",
             "https://api_1.corvale.com",
             "https://-api.corvale.com",
             "https://api.corvale.com-",
             "https://api.corvale.com.",
             "https://",
             "not a url",
         }) {
        SCOPED_TRACE(url);
        expectUnavailable(bundle(url));
    }
}

TEST(BackendEnvironmentTest, AcceptsHyphensInsideTheHost)
{
    EXPECT_EQ(BackendEnvironment::configured(bundle("https://api-1.co-rvale.com")).baseURL(),
        QStringLiteral("https://api-1.co-rvale.com"));
    EXPECT_EQ(BackendEnvironment::configured(bundle("https://1.corvale.io")).baseURL(),
        QStringLiteral("https://1.corvale.io"));
}

TEST(BackendEnvironmentTest, CredentialServiceCarriesTheHostFingerprint)
{
    const auto environment = BackendEnvironment::configured(bundle("https://api.corvale.com"));
    const QString service = environment.credentialService();
    const QString prefix = QStringLiteral("com.corvale.app.backend.production.");
    ASSERT_TRUE(service.startsWith(prefix));
    const QString fingerprint = service.mid(prefix.size());
    ASSERT_EQ(fingerprint.size(), 24);
    for (const QChar c : fingerprint) {
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << fingerprint.toStdString();
    }
    // The first 12 bytes of SHA-256("https://api.corvale.com").
    EXPECT_EQ(fingerprint,
        QStringLiteral("%1").arg(QString::fromLatin1(
            QCryptographicHash::hash("https://api.corvale.com", QCryptographicHash::Sha256).left(12).toHex())));
    EXPECT_NE(service, BackendEnvironment::configured(bundle("https://api2.corvale.com")).credentialService());
}

TEST(BackendEnvironmentTest, KindRawValuesAreCaseSensitive)
{
    EXPECT_EQ(BackendEnvironment::fromRawValue(QStringLiteral("staging")), BackendEnvironment::Kind::staging);
    EXPECT_EQ(BackendEnvironment::fromRawValue(QStringLiteral("local")), BackendEnvironment::Kind::local);
    EXPECT_EQ(BackendEnvironment::fromRawValue(QStringLiteral("Staging")), std::nullopt);
    EXPECT_EQ(BackendEnvironment::rawValue(BackendEnvironment::Kind::production), QStringLiteral("production"));
}

} // namespace
} // namespace Corvale
