/*
 * Defines the out-of-line virtual destructor of the abstract credential store.
 */
#include "Corvale/backend/BackendCredentialStore.h"

namespace Corvale {

BackendCredentialStore::~BackendCredentialStore() = default;

} // namespace Corvale
