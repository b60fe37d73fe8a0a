#pragma once

#include <QLoggingCategory>

namespace Corvale {

// Everything this subsystem logs, as "corvale.cloud-review": the failures of
// the cloud review, its journal and review sync, which otherwise reach the
// user only as one sentence. Error descriptions only: never a transcript, an
// e-mail or a key.
Q_DECLARE_LOGGING_CATEGORY(cloudReviewLog)

} // namespace Corvale
