/*
 * Supplies the labels and values of the cloud service card. The model line and the interface grid
 * switch between the backend route and a direct call, whose model name, model identifier and
 * endpoint come from CloudReviewService.
 */
#include "Corvale/shell/CloudServiceDetails.h"

#include "Corvale/coaching/CloudReviewService.h"

namespace Corvale {

QString CloudServiceDetails::providerName()
{
    return QStringLiteral("OpenAI");
}

QString CloudServiceDetails::subtitle(bool backendMode)
{
    if (backendMode) {
        return QStringLiteral("模型由Corvale后端按账号指定");
    }
    // The model name is held as UTF-8 bytes, so it is converted rather than wrapped as a literal.
    return QString::fromUtf8(CloudReviewService::modelDisplayName);
}

QString CloudServiceDetails::detailsButtonTitle()
{
    return QStringLiteral("接口详情");
}

QString CloudServiceDetails::expansionValue(bool expanded)
{
    return expanded ? QStringLiteral("已展开") : QStringLiteral("已折叠");
}

QString CloudServiceDetails::chevronSymbol(bool expanded)
{
    // System symbol names for the disclosure chevron: up while expanded, down while collapsed.
    return expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
}

std::vector<CloudServiceDetails::Row> CloudServiceDetails::rows(
    bool backendMode, const std::optional<QString>& endpointDescription)
{
    // Four rows in fixed order: model, interface, connection, request address. The address row
    // does not depend on backendMode, so backendMode false with an endpointDescription given still
    // shows that address. The connection row is the same text in both modes.
    return {
        Row { QStringLiteral("模型"),
            backendMode ? QStringLiteral("后端指定，不使用本机调试模型选择")
                        : QString::fromUtf8(CloudReviewService::modelIdentifier) },
        Row { QStringLiteral("接口"),
            backendMode ? QStringLiteral("Corvale复盘服务 → OpenAI") : QStringLiteral("Chat Completions") },
        Row { QStringLiteral("连接"), QStringLiteral("HTTPS · 端口 443 · POST") },
        Row { QStringLiteral("App 请求地址"),
            endpointDescription.value_or(CloudReviewService::endpoint().toString(QUrl::FullyEncoded)) },
    };
}

QString CloudServiceDetails::documentationTitle()
{
    return QStringLiteral("数据使用与保留政策");
}

QString CloudServiceDetails::documentationSource()
{
    return QStringLiteral("OpenAI 官方文档");
}

} // namespace Corvale
