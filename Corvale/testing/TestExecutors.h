#pragma once

#include "Corvale/base/AppExecutors.h"

namespace Corvale::testing {

// The executors of this test process: made by the test main on its main
// thread before any test runs, as the composition root makes them for the
// application.
AppExecutors& executors();

} // namespace Corvale::testing
