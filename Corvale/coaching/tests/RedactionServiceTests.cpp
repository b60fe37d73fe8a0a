#include "Corvale/coaching/RedactionService.h"

#include <gtest/gtest.h>

using namespace Corvale;

TEST(RedactionService, ReplacesAddressesLinksAndNumbers)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Nothing to See here,  really.\n", "Nothing to See here,  really.\n" },
        { "", "" },
        { "Mail Jane.Doe@Example.COM today", "Mail [EMAIL] today" },
        // Everything up to the next whitespace belongs to the link.
        { "see HTTPS://example.com/a?b=1). next", "see [URL] next" },
        { "call me on 415 555 0100 tomorrow", "call me on [PHONE] tomorrow" },
        { "room 4155", "room 4155" },
        { "on 2024-10-05 we met", "on [PHONE] we met" },
        // No word boundary between the space and the plus sign.
        { "+1 415 555 0100", "+[PHONE]" },
        // Addresses go before numbers: the digits inside one are not a phone number.
        { "write 41555501000@example.com", "write [EMAIL]" },
        // A long run is gone with the link or address that holds it.
        { "see https://example.com/supercalifragilisticexpialidocious ok", "see [URL] ok" },
        { "write to supercalifragilisticexpialidocious@example.com", "write to [EMAIL]" },
        { "thirty-one characters: abcdefghijklmnopqrstuvwxyz01234",
            "thirty-one characters: abcdefghijklmnopqrstuvwxyz01234" },
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(
            RedactionService::redact(QString::fromUtf8(text)), std::optional<QString>(QString::fromUtf8(expected)))
            << text;
    }
}

TEST(RedactionService, RefusesKeysAndLongTokens)
{
    const char* refused[] = {
        "my key is sk-abcdef123456",
        "APIKEYabcdefghijkl",
        "use api_key0123456789AB now",
        "Api-Key0123456789ab",
        // The key test reads the text before the link is replaced.
        "see https://example.com/?token=sk-abcdefghijklmnop",
        "supercalifragilisticexpialidocious",
        "release-candidate-build-identifier-x",
        "thirty-two: abcdefghijklmnopqrstuvwxyz012345",
    };
    for (const char* text : refused) {
        EXPECT_EQ(RedactionService::redact(QString::fromUtf8(text)), std::nullopt) << text;
    }
    // Eleven characters after the prefix are no key.
    EXPECT_EQ(RedactionService::redact("my key is sk-abcdef12345"), std::optional<QString>("my key is sk-abcdef12345"));
}
