#include "Platform/net/HttpHeaders.h"
#include "Platform/net/Url.h"

#include <gtest/gtest.h>

using Platform::net::HttpHeaders;
using Platform::net::Url;

TEST(Url, ParsesAbsoluteUrlsOfAnySchemeAndKeepsTheTextAsGiven)
{
    const struct {
        const char* text;
        const char* scheme;
        std::optional<std::string> host;
        std::optional<long> port;
    } cases[] = {
        { "https://huggingface.co/api/models/a/b/tree/main", "https", "huggingface.co", std::nullopt },
        { "http://user:secret@proxy.example:3128/ignored?q=1", "http", "proxy.example", 3128L },
        { "socks5://proxy.example:1080", "socks5", "proxy.example", 1080L },
        { "HTTP://Proxy.Example:8080", "http", "Proxy.Example", 8080L },
        { "http://[::1]:8080/", "http", "::1", 8080L },
        { "https://hub.example//Ondaria/x/resolve/main/a/../b", "https", "hub.example", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = Url::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->string(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
    }
}

TEST(Url, RejectsTextThatIsNotAnAbsoluteUrl)
{
    for (const char* text : { "", "no scheme at all", "/api/models/x/tree/main", "http://bad host/x",
             "https://example.com:99999/", "http://exa\nmple.com/" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Url::parse(text));
    }
}

TEST(Url, PercentEncodesAllButPathCharacters)
{
    const struct {
        const char* path;
        const char* encoded;
    } cases[] = {
        { "160ms/decoder.mlmodelc/weights/weight.bin", "160ms/decoder.mlmodelc/weights/weight.bin" },
        { "a b/c.json", "a%20b/c.json" },
        { "x?y#z%", "x%3Fy%23z%25" },
        { "caf\xC3\xA9.txt", "caf%C3%A9.txt" },
        { "keep!$&'()*+,-.:;=@_~", "keep!$&'()*+,-.:;=@_~" },
        { "[]{}\"<>\\^`|", "%5B%5D%7B%7D%22%3C%3E%5C%5E%60%7C" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Url::percentEncodePath(c.path), c.encoded);
    }
}

TEST(HttpHeaders, LookupIgnoresLetterCaseAndSetReplacesEveryMatch)
{
    HttpHeaders headers;
    headers.add("Content-Type", "text/plain");
    headers.add("X-Thing", "one");
    headers.add("x-thing", "two");
    EXPECT_EQ(headers.value("content-type"), "text/plain");
    EXPECT_EQ(headers.value("X-THING"), "one");
    EXPECT_FALSE(headers.value("Content-Length"));

    headers.set("X-Thing", "three");
    EXPECT_EQ(headers.value("x-thing"), "three");
    EXPECT_EQ(headers.fields().size(), 2u);
}
