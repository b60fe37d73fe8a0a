/*
 * Builds the cloud-review error values. Each factory fixes a kind and the one number or detail it
 * needs. The constructor renders the Chinese message once through description and passes it to the
 * KindedError base as UTF-8, keeping the number and detail alongside so callers can read them
 * separately.
 */
#include "Corvale/coaching/CloudReviewError.h"

namespace Corvale {

CloudReviewError::CloudReviewError(Kind kind, std::int64_t number, QString detail)
    : KindedError(kind, description(kind, number, detail).toStdString())
    , number_(number)
    , detail_(std::move(detail))
{
}

CloudReviewError CloudReviewError::dailyLimit(std::int64_t limit)
{
    return CloudReviewError(Kind::dailyLimit, limit, {});
}

CloudReviewError CloudReviewError::invalidResponse(const QString& detail)
{
    return CloudReviewError(Kind::invalidResponse, 0, detail);
}

CloudReviewError CloudReviewError::serviceUnavailable(std::int64_t status)
{
    return CloudReviewError(Kind::serviceUnavailable, status, {});
}

CloudReviewError CloudReviewError::missingKey()
{
    return CloudReviewError(Kind::missingKey, 0, {});
}

CloudReviewError CloudReviewError::refused()
{
    return CloudReviewError(Kind::refused, 0, {});
}

QString CloudReviewError::description(Kind kind, std::int64_t number, const QString& detail)
{
    switch (kind) {
    case Kind::dailyLimit:
        // Inserts the daily request limit.
        return QStringLiteral("测试期云端每日最多请求 ") + QString::number(number) + QStringLiteral(" 次。");
    case Kind::invalidResponse:
        return QStringLiteral("云端返回无法读取（") + detail + QStringLiteral("）。");
    case Kind::serviceUnavailable:
        // Inserts the HTTP status.
        return QStringLiteral("云端请求失败（HTTP ") + QString::number(number)
            + QStringLiteral("）。请检查测试密钥、账户额度和网络连接。");
    case Kind::missingKey:
        return QStringLiteral("未配置测试期云端 API 密钥。");
    case Kind::refused:
        return QStringLiteral("云端模型未生成复盘内容。");
    }
    // Reached only for a kind value outside the enumerators, which falls back to the refusal text.
    return QStringLiteral("云端模型未生成复盘内容。");
}

} // namespace Corvale
