#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/ModelRegistry.h"
#include "Murmuro/shared/Repo.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/SystemLogRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using Murmuro::AppLogger;
using Murmuro::ModelRegistry;
using Murmuro::Repo;
using Murmuro::testing::ScopedEnvironment;
using Murmuro::testing::SystemLogRecorder;
using Platform::net::ProxyDictionary;

namespace {

using Line = SystemLogRecorder::Line;
constexpr auto kInfo = AppLogger::SystemLogType::info;
// Warnings reach the system log as its error type.
constexpr auto kWarning = AppLogger::SystemLogType::error;

ProxyDictionary httpsEntries(const std::string& host, long port)
{
    return { { "HTTPSEnable", true }, { "HTTPSProxy", host }, { "HTTPSPort", port } };
}

ProxyDictionary httpEntries(const std::string& host, long port)
{
    return { { "HTTPEnable", true }, { "HTTPProxy", host }, { "HTTPPort", port } };
}

} // namespace

TEST(ModelRegistry, BaseURLTakesRegistryUrlThenModelRegistryUrlThenTheDefault)
{
    const struct {
        std::optional<std::string> registryURL;
        std::optional<std::string> modelRegistryURL;
        std::string expected;
    } cases[] = {
        { std::nullopt, std::nullopt, "https://huggingface.co" },
        { std::nullopt, "https://mirror.example", "https://mirror.example" },
        { "https://registry.example", "https://mirror.example", "https://registry.example" },
        { "https://registry.example", std::nullopt, "https://registry.example" },
        { "", "https://mirror.example", "" },
        { " https://untrimmed.example/ ", std::nullopt, " https://untrimmed.example/ " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnvironment environment { "REGISTRY_URL", "MODEL_REGISTRY_URL" };
        if (c.registryURL) {
            environment.set("REGISTRY_URL", *c.registryURL);
        }
        if (c.modelRegistryURL) {
            environment.set("MODEL_REGISTRY_URL", *c.modelRegistryURL);
        }
        EXPECT_EQ(ModelRegistry::baseURL(), c.expected);
    }
}

// Setting the base in code cannot be undone, so it runs in a child process.
TEST(ModelRegistryDeathTest, ABaseSetInCodeOutranksTheEnvironmentForGood)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Murmuro::testing::ScopedEnvironment environment;
            environment.set("REGISTRY_URL", "https://registry.example");
            ModelRegistry::setBaseURL("https://code.example");
            environment.set("MODEL_REGISTRY_URL", "https://mirror.example");
            const bool inCode = ModelRegistry::baseURL() == "https://code.example"
                && ModelRegistry::resolveModel("o/r", "f").string() == "https://code.example/o/r/resolve/main/f";
            std::exit(inCode ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ModelRegistry, BuildsHubUrlsByPlainConcatenation)
{
    const struct {
        std::function<std::string()> build;
        std::string tail;
    } cases[] = {
        { [] { return ModelRegistry::apiModels(Repo(Repo::parakeetEou160).remotePath(), "tree/main/160ms").string(); },
            "/api/models/Ondaria/parakeet-realtime-eou-120m-coreml/tree/main/160ms" },
        { [] { return ModelRegistry::resolveModel("Ondaria/kokoro-82m-coreml", "vocab_index.json").string(); },
            "/Ondaria/kokoro-82m-coreml/resolve/main/vocab_index.json" },
        { [] { return ModelRegistry::apiDatasets("Ondaria/data", "tree/main").string(); },
            "/api/datasets/Ondaria/data/tree/main" },
        { [] { return ModelRegistry::resolveDataset("Ondaria/data", "a b/c.json").string(); },
            "/datasets/Ondaria/data/resolve/main/a b/c.json" },
        { [] { return ModelRegistry::resolveDatasetBase("Ondaria/data"); }, "/datasets/Ondaria/data/resolve/main" },
    };
    for (const std::string base : { "https://hub.example", "http://127.0.0.1:8080/", "https://hub.example/mirror" }) {
        ScopedEnvironment environment { "MODEL_REGISTRY_URL" };
        environment.set("REGISTRY_URL", base);
        for (const auto& c : cases) {
            SCOPED_TRACE(base + c.tail);
            if (c.tail.find(' ') != std::string::npos) {
                // Not percent-encoded, so the parser refuses it.
                EXPECT_THROW(c.build(), ModelRegistry::Error);
                continue;
            }
            // A base ending in "/" gives a double "/" after it.
            EXPECT_EQ(c.build(), base + c.tail);
        }
    }
}

TEST(ModelRegistry, AStringTheParserRefusesFailsWithTheWholeText)
{
    const struct {
        std::string base;
        std::function<Platform::net::Url()> build;
        std::string text;
    } cases[] = {
        { "not a url", [] { return ModelRegistry::apiModels("Ondaria/x", "tree/main"); },
            "not a url/api/models/Ondaria/x/tree/main" },
        { "", [] { return ModelRegistry::resolveModel("Ondaria/x", "config.json"); },
            "/Ondaria/x/resolve/main/config.json" },
        { "https://hub.example", [] { return ModelRegistry::resolveModel("Ondaria/x", "with space.json"); },
            "https://hub.example/Ondaria/x/resolve/main/with space.json" },
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment { "MODEL_REGISTRY_URL" };
        environment.set("REGISTRY_URL", c.base);
        try {
            c.build();
            ADD_FAILURE() << c.text;
        } catch (const ModelRegistry::Error& error) {
            EXPECT_EQ(error.kind(), ModelRegistry::Error::Kind::invalidURL);
            EXPECT_EQ(error.text(), c.text);
            EXPECT_EQ(std::string(error.what()), "Invalid URL construction: " + c.text);
        }
    }
    ScopedEnvironment environment { "MODEL_REGISTRY_URL" };
    environment.set("REGISTRY_URL", "not a url");
    EXPECT_EQ(ModelRegistry::resolveDatasetBase("o/d"), "not a url/datasets/o/d/resolve/main");
}

TEST(ModelRegistry, ProxySettingsComeFromLowerCaseVariablesWithHostAndPort)
{
    const struct {
        const char* name;
        std::optional<std::string> httpsProxy;
        std::optional<std::string> httpProxy;
        std::optional<std::string> upperHttpsProxy;
        std::optional<std::string> upperHttpProxy;
        std::optional<ProxyDictionary> expected;
        std::vector<Line> log;
    } cases[] = {
        { "https with port", "http://proxy.corp:3128", std::nullopt, std::nullopt, std::nullopt,
            httpsEntries("proxy.corp", 3128), { { kInfo, "Configured HTTPS proxy: proxy.corp:3128" } } },
        { "https without port", "http://proxy.corp", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            { { kWarning, "Invalid HTTPS proxy URL: http://proxy.corp" } } },
        { "both kinds", "https://secure.corp:8443", "http://plain.corp:8080", std::nullopt, std::nullopt,
            [] {
                ProxyDictionary both = httpsEntries("secure.corp", 8443);
                both.merge(httpEntries("plain.corp", 8080));
                return both;
            }(),
            { { kInfo, "Configured HTTPS proxy: secure.corp:8443" },
                { kInfo, "Configured HTTP proxy: plain.corp:8080" } } },
        { "other scheme, credentials dropped", std::nullopt, "socks5://user:secret@socks.corp:1080/path?q=1",
            std::nullopt, std::nullopt, httpEntries("socks.corp", 1080),
            { { kInfo, "Configured HTTP proxy: socks.corp:1080" } } },
        { "bad https leaves http alone", "proxy.corp:3128", "http://plain.corp:8080", std::nullopt, std::nullopt,
            httpEntries("plain.corp", 8080),
            { { kWarning, "Invalid HTTPS proxy URL: proxy.corp:3128" },
                { kInfo, "Configured HTTP proxy: plain.corp:8080" } } },
        { "IPv6 literal", "http://[::1]:3128", std::nullopt, std::nullopt, std::nullopt, httpsEntries("::1", 3128),
            { { kInfo, "Configured HTTPS proxy: ::1:3128" } } },
        { "empty value", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            { { kWarning, "Invalid HTTPS proxy URL: " } } },
        { "upper case only", std::nullopt, std::nullopt, "http://proxy.corp:3128", "http://proxy.corp:3128",
            std::nullopt, {} },
        { "nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment { "https_proxy", "http_proxy", "HTTPS_PROXY", "HTTP_PROXY" };
        const auto setIf = [&environment](const char* name, const std::optional<std::string>& value) {
            if (value) {
                environment.set(name, *value);
            }
        };
        setIf("https_proxy", c.httpsProxy);
        setIf("http_proxy", c.httpProxy);
        setIf("HTTPS_PROXY", c.upperHttpsProxy);
        setIf("HTTP_PROXY", c.upperHttpProxy);
        const SystemLogRecorder log { "ModelRegistry" };
        EXPECT_EQ(ModelRegistry::configureProxySettings(), c.expected);
        EXPECT_EQ(log.lines(), c.log);
    }
}
