/*
 * Maps an update check's outcome to the title, message and severity shown to the user, or to no
 * notice.
 */
#include "Corvale/shell/UpdateNotice.h"

namespace Corvale {

namespace {

using Kind = Platform::qt::UpdateCheckOutcome::Kind;

UpdateNotice readyNotice(const Platform::qt::UpdateCheckOutcome& outcome)
{
    // %1 is the version and %2 is the downloaded file's path, on its own line.
    return UpdateNotice { UpdateNotice::Severity::information, QStringLiteral("新版本已下载"),
        QStringLiteral("Corvale %1 已下载并通过签名验证，文件位于：\n%2\n请使用系统的软件包工具安装。")
            .arg(QString::fromStdString(outcome.version), QString::fromStdString(outcome.file.string())) };
}

} // namespace

std::optional<UpdateNotice> UpdateNotice::forOutcome(const Platform::qt::UpdateCheckOutcome& outcome)
{
    // A ready update is announced whatever kind of check ran, so this comes before the check
    // filter.
    if (outcome.kind == Kind::updateReady) {
        return readyNotice(outcome);
    }
    // Every other outcome speaks only for a check of kind updates; all other checks stay silent.
    if (outcome.check != Platform::qt::UpdateCheck::updates) {
        return std::nullopt;
    }
    switch (outcome.kind) {
    case Kind::upToDate:
        return UpdateNotice { Severity::information, QStringLiteral("已是最新版本"),
            QStringLiteral("当前使用的 Corvale 已是最新版本。") };
    case Kind::failed:
        return UpdateNotice { Severity::warning, QStringLiteral("无法检查更新"),
            QStringLiteral("暂时无法获取更新信息，请检查网络连接后重试。") };
    case Kind::badSignature:
        return UpdateNotice { Severity::warning, QStringLiteral("更新未通过验证"),
            QStringLiteral("下载的更新文件签名无效，已将其删除。请稍后重试。") };
    case Kind::missingSignature:
        return UpdateNotice { Severity::warning, QStringLiteral("更新未通过验证"),
            QStringLiteral("更新信息中没有可用的签名，无法验证这个更新，因此没有下载。请稍后重试。") };
    case Kind::refused:
        return UpdateNotice { Severity::warning, QStringLiteral("暂时不能检查更新"),
            QString::fromStdString(outcome.detail) };
    // Handled before the switch; it is listed so the switch names every kind.
    case Kind::updateReady:
        break;
    }
    return std::nullopt;
}

} // namespace Corvale
