#include "Corvale/base/LocalizedDescription.h"

#include "Platform/keychain/KeychainError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace Corvale {
namespace {

using Platform::keychain::KeychainError;

const QString keyringRemedy = QStringLiteral("请在系统的密钥环中创建或解锁“登录”密钥环。");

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
        const KeychainError error(row.kind, "backend detail");
        const QString shown = localizedDescription(std::make_exception_ptr(error));
        SCOPED_TRACE(shown.toStdString());
        EXPECT_TRUE(isChinese(shown));
        EXPECT_EQ(shown.endsWith(keyringRemedy), row.tellsToCreateOrUnlockTheLoginKeyring);
        EXPECT_EQ(std::string(error.what()), KeychainError::description(row.kind));
    }
}

TEST(LocalizedDescription, OtherFailuresAreShownAsTheyDescribeThemselves)
{
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(std::runtime_error("无法启动麦克风。"))),
        QStringLiteral("无法启动麦克风。"));
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(42)), QStringLiteral("未知错误。"));
}

} // namespace
} // namespace Corvale
