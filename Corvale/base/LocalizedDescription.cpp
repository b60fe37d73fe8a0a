#include "Corvale/base/LocalizedDescription.h"

#include "Platform/keychain/KeychainError.h"

namespace Corvale {

namespace {

using Kind = Platform::keychain::KeychainError::Kind;
using Platform::keychain::KeyringPrompter;

// What a user of a desktop keyring that asks nobody can do about a missing
// or locked one.
QString keyringRemedy()
{
    return QStringLiteral("请在系统的密钥环中创建或解锁“登录”密钥环。");
}

// The prompt the desktop puts up for a new keyring asks for its password:
// the login password is the one the desktop's login unlocks it with.
QString missingKeyringRemedy(KeyringPrompter prompter)
{
    if (prompter == KeyringPrompter::unreachable) {
        return keyringRemedy();
    }
    return QStringLiteral(
        "Corvale会请系统创建它，系统随后会请你为它设置密码：使用你的登录密码，系统就能在你登录时自动解锁它。");
}

QString lockedKeyringRemedy(KeyringPrompter prompter)
{
    if (prompter == KeyringPrompter::unreachable) {
        return keyringRemedy();
    }
    return QStringLiteral("Corvale会请系统解锁“登录”密钥环，系统随后会请你输入它的密码。");
}

// A keyring other than the one Corvale has the desktop unlock stands in the
// way: only the user can unlock it, and no prompt of Corvale's will come.
QString lockedOtherKeyring(const QString& label)
{
    return QStringLiteral("系统密钥环中的“%1”密钥环已锁定，本机加密密钥可能保存在其中。请在系统的密钥环中解锁“%1”。")
        .arg(label);
}

} // namespace

QString localizedDescription(const Platform::keychain::KeychainError& error, KeyringPrompter prompter)
{
    switch (error.kind()) {
    case Kind::interactionNotAllowed:
        if (error.lockedKeyring()) {
            return lockedOtherKeyring(QString::fromStdString(*error.lockedKeyring()));
        }
        return QStringLiteral("系统密钥环已锁定，无法取得本机加密密钥。") + lockedKeyringRemedy(prompter);
    case Kind::noDefaultKeychain:
        return QStringLiteral("系统密钥环中没有可以保存本机加密密钥的“登录”密钥环。") + missingKeyringRemedy(prompter);
    case Kind::notAvailable:
        return QStringLiteral("系统密钥环服务没有响应。请确认系统的密钥环服务正在运行，然后重试。");
    case Kind::itemNotFound:
        return QStringLiteral("系统密钥环中找不到所需的项目。");
    case Kind::duplicateItem:
        return QStringLiteral("系统密钥环中已有同名的项目。");
    case Kind::ioError:
        return QStringLiteral("读写系统密钥环时出错，请稍后重试。");
    case Kind::decodeFailure:
        return QStringLiteral("无法读取系统密钥环中的数据。");
    case Kind::parameterError:
    case Kind::internalComponentFailure:
        break;
    }
    return QStringLiteral("系统密钥环出错，请稍后重试。");
}

QString localizedDescription(const Platform::keychain::KeychainError& error)
{
    return localizedDescription(error, KeyringPrompter::unreachable);
}

QString localizedDescription(const std::exception_ptr& error, KeyringPrompter prompter)
{
    try {
        std::rethrow_exception(error);
    } catch (const Platform::keychain::KeychainError& failure) {
        return localizedDescription(failure, prompter);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("未知错误。");
    }
}

QString localizedDescription(const std::exception_ptr& error)
{
    return localizedDescription(error, KeyringPrompter::unreachable);
}

bool isKeychainFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Platform::keychain::KeychainError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Corvale
