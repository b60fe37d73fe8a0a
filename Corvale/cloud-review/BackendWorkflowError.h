#pragma once

#include "Platform/KindedError.h"

namespace Corvale {

enum class BackendWorkflowErrorKind {
    busy,
    pendingReview,
    storage,
    invalidTask,
};

// The cloud review's own failures. The cases carry nothing and have no
// user-facing text: only the screen model turns them into sentences.
class BackendWorkflowError : public Platform::KindedError<BackendWorkflowErrorKind> {
public:
    explicit BackendWorkflowError(Kind kind);

    using KindedError::operator==;

    // "busy", "pendingReview", … (for logs).
    static const char* caseName(Kind kind);
};

} // namespace Corvale
