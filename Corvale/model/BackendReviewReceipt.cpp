/*
 * Converts BackendReviewReceipt to and from a JSON object keyed by its five field names. Each
 * QString is written as a JSON string and read back through requireText, which the header says
 * fails with Platform::json::DecodingError.
 */
#include "Corvale/model/BackendReviewReceipt.h"
#include "Platform/qt/JsonText.h"

namespace Corvale {

namespace json = Platform::json;

using Platform::qt::requireText;

json::Json BackendReviewReceipt::toJson() const
{
    return json::Json {
        { "environment", environment.toStdString() },
        { "accountID", accountID.toStdString() },
        { "taskID", taskID.toStdString() },
        { "schemaVersion", schemaVersion.toStdString() },
        { "resultDigest", resultDigest.toStdString() },
    };
}

BackendReviewReceipt BackendReviewReceipt::fromJson(const json::Json& object)
{
    // The brace list follows the struct's declaration order, so aggregate initialization assigns
    // each value to the field of the same name.
    return BackendReviewReceipt {
        requireText(object, "environment"),
        requireText(object, "accountID"),
        requireText(object, "taskID"),
        requireText(object, "schemaVersion"),
        requireText(object, "resultDigest"),
    };
}

} // namespace Corvale
