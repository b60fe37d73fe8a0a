/*
 * Converts a ProgressSignal to and from a JSON object whose keys match its field names, with the
 * metric going through ProgressMetricKind's own coding.
 */
#include "Corvale/model/ProgressSignal.h"

namespace Corvale {

namespace json = Platform::json;

json::Json ProgressSignal::toJson() const
{
    return json::Json {
        { "id", id.uuidString() },
        { "metric", metric.toJson() },
        { "title", title.toStdString() },
        { "detail", detail.toStdString() },
        { "improvementPercent", improvementPercent },
    };
}

ProgressSignal ProgressSignal::fromJson(const json::Json& object)
{
    // The brace list fills fields in declaration order, so the five values must stay in the
    // struct's order; the metric is first required as a string and then wrapped back into Json for
    // ProgressMetricKind::fromJson.
    return ProgressSignal {
        json::require<Platform::Uuid>(object, "id"),
        ProgressMetricKind::fromJson(json::Json(json::require<std::string>(object, "metric"))),
        QString::fromStdString(json::require<std::string>(object, "title")),
        QString::fromStdString(json::require<std::string>(object, "detail")),
        json::require<std::int64_t>(object, "improvementPercent"),
    };
}

} // namespace Corvale
