/*
 * Tests that localizedDescription turns a caught exception into Chinese text for the user. Each
 * keychain failure kind gets its own message, and only a missing or locked keyring gets the
 * login-keyring remedy. When a keyring prompter is reachable, those two kinds instead explain the
 * prompt that is coming, and a locked keyring other than the login one is named in either case.
 * Meanwhile what() keeps the English description for logs. Other exceptions show their own what(),
 * and anything else gets a fixed unknown-error text.
 */
#include "Corvale/base/LocalizedDescription.h"

#include "Platform/keychain/KeychainError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Corvale {
namespace {

using Platform::keychain::KeychainError;

const QString keyringRemedy = QStringLiteral("请在系统的密钥环中创建或解锁“登录”密钥环。");

// Any code unit in the CJK Unified Ideographs range 0x4E00–0x9FFF makes the text count as Chinese.
bool isChinese(const QString& text)
{
    return std::any_of(
        text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

TEST(LocalizedDescription, KeychainFailuresAreChineseForTheUserAndStayEnglishForTheLog)
{
    struct Case {
        KeychainError::Kind kind;
        bool tellsToCreateOrUnlockTheLoginKeyring;
    };
    for (const Case& row : { Case { KeychainError::Kind::noDefaultKeychain, true },
             Case { KeychainError::Kind::interactionNotAllowed, true },
             Case { KeychainError::Kind::notAvailable, false }, Case { KeychainError::Kind::itemNotFound, false },
             Case { KeychainError::Kind::duplicateItem, false }, Case { KeychainError::Kind::ioError, false },
             Case { KeychainError::Kind::decodeFailure, false }, Case { KeychainError::Kind::parameterError, false },
             Case { KeychainError::Kind::internalComponentFailure, false } }) {
        // The backend detail is not part of what(), which the last check shows equals
        // description(kind) alone.
        const KeychainError error(row.kind, "backend detail");
        const QString shown = localizedDescription(std::make_exception_ptr(error));
        SCOPED_TRACE(shown.toStdString());
        EXPECT_TRUE(isChinese(shown));
        EXPECT_EQ(shown.endsWith(keyringRemedy), row.tellsToCreateOrUnlockTheLoginKeyring);
        EXPECT_EQ(std::string(error.what()), KeychainError::description(row.kind));
    }
}

// Where the desktop's keyring asks by itself, the user is told what the
// coming prompt is for instead of being sent to do its work beforehand;
// every other failure reads the same either way.
TEST(LocalizedDescription, WithAPrompterAMissingOrLockedKeyringIsLeftToTheDesktopsPrompt)
{
    using Platform::keychain::KeyringPrompter;
    struct Case {
        KeychainError::Kind kind;
        std::optional<QString> withPrompter;
    };
    const Case cases[] = {
        { KeychainError::Kind::noDefaultKeychain,
            QStringLiteral("系统密钥环中没有可以保存本机加密密钥的“登录”密钥环。Corvale会请系统创建它，"
                           "系统随后会请你为它设置密码：使用你的登录密码，系统就能在你登录时自动解锁它。") },
        { KeychainError::Kind::interactionNotAllowed,
            QStringLiteral("系统密钥环已锁定，无法取得本机加密密钥。Corvale会请系统解锁“登录”密钥环，"
                           "系统随后会请你输入它的密码。") },
        { KeychainError::Kind::notAvailable, std::nullopt },
        { KeychainError::Kind::ioError, std::nullopt },
    };
    for (const Case& row : cases) {
        const auto error = std::make_exception_ptr(KeychainError(row.kind));
        // Passing unreachable must read the same as the overload without a prompter.
        const QString withoutPrompter = localizedDescription(error, KeyringPrompter::unreachable);
        SCOPED_TRACE(withoutPrompter.toStdString());
        EXPECT_EQ(withoutPrompter, localizedDescription(error));
        // Kinds without their own prompter text fall back through value_or, so they read the same
        // either way.
        EXPECT_EQ(localizedDescription(error, KeyringPrompter::reachable), row.withPrompter.value_or(withoutPrompter));
    }
}

// A locked keyring that Corvale's prompt would not unlock is named, with or
// without a prompter: asking for the login keyring, which is open, would
// send the user the wrong way.
TEST(LocalizedDescription, ALockedKeyringOtherThanTheLoginOneIsNamed)
{
    using Platform::keychain::KeyringPrompter;
    // The third argument names the keyring that is locked.
    const KeychainError error(KeychainError::Kind::interactionNotAllowed, "the item is locked", "工作");
    const QString named = QStringLiteral(
        "系统密钥环中的“工作”密钥环已锁定，本机加密密钥可能保存在其中。请在系统的密钥环中解锁“工作”。");
    for (const KeyringPrompter prompter : { KeyringPrompter::reachable, KeyringPrompter::unreachable }) {
        EXPECT_EQ(localizedDescription(std::make_exception_ptr(error), prompter), named);
    }
}

TEST(LocalizedDescription, OtherFailuresAreShownAsTheyDescribeThemselves)
{
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(std::runtime_error("无法启动麦克风。"))),
        QStringLiteral("无法启动麦克风。"));
    // A thrown value that is not a std::exception, here an int, gets the fixed unknown-error text.
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(42)), QStringLiteral("未知错误。"));
}

} // namespace
} // namespace Corvale
