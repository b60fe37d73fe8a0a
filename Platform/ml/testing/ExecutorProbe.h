#pragma once

#include <map>
#include <string>

namespace Platform::ml {

// What the model runtime left on the calling thread, for tests that cannot
// include its headers.
class ExecutorProbe {
public:
    // How often each operator ("prim::profile") appears in the graph the
    // calling thread's last prediction ran, its blocks included; empty when
    // the thread has run none.
    static std::map<std::string, int> lastRunOperators();
};

} // namespace Platform::ml
