/*
 * Builds each BackendWorkflowError with the message "BackendWorkflowError." followed by its case
 * name, such as "BackendWorkflowError.busy".
 */
#include "Corvale/cloud-review/BackendWorkflowError.h"

#include <string>

namespace Corvale {

BackendWorkflowError::BackendWorkflowError(Kind kind)
    : KindedError(kind, std::string("BackendWorkflowError.") + caseName(kind))
{
}

const char* BackendWorkflowError::caseName(Kind kind)
{
    switch (kind) {
    case Kind::busy:
        return "busy";
    case Kind::pendingReview:
        return "pendingReview";
    case Kind::storage:
        return "storage";
    case Kind::invalidTask:
        return "invalidTask";
    }
    // Reached only for a value outside the four enumerators, such as an integer cast to Kind.
    return "unknown";
}

} // namespace Corvale
