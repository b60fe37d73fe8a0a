#include "Corvale/base/LocalizedDescription.h"

#include "Platform/keychain/KeychainError.h"

namespace Corvale {

namespace {

using Kind = Platform::keychain::KeychainError::Kind;

// What a user of a desktop keyring can do about a missing or locked one.
QString keyringRemedy()
{
    return QStringLiteral("请在系统的密钥环中创建或解锁“登录”密钥环。");
}

} // namespace

QString localizedDescription(const Platform::keychain::KeychainError& error)
{
    switch (error.kind()) {
    case Kind::interactionNotAllowed:
        return QStringLiteral("系统密钥环已锁定，无法取得本机加密密钥。") + keyringRemedy();
    case Kind::noDefaultKeychain:
        return QStringLiteral("系统密钥环中没有可以保存本机加密密钥的“登录”密钥环。") + keyringRemedy();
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

QString localizedDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Platform::keychain::KeychainError& failure) {
        return localizedDescription(failure);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("未知错误。");
    }
}

} // namespace Corvale
