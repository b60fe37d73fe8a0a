#pragma once

#include "Platform/ml/ModelHostStart.h"

#include <sys/types.h>

#include <vector>

namespace Platform::ml {

// A model's process, forked by its server (see ModelHostServer): it limits
// and confines itself (see ModelHostConfinement), loads the model
// (LoadedModule), answers on its first channel with the module's methods or
// why it did not load, then serves the program's requests on each of its
// channels, one at a time on each, until a channel closes. Nothing of the
// model runs anywhere else.
class ModelHost {
public:
    // Never returns. `descriptors`: its channels
    // (ModelHostStart::channelCount), then each one's area (TransferArea).
    // `server` is the process that forked this one, whose end ends it too.
    [[noreturn]] static void run(const ModelHostStart& start, const std::vector<int>& descriptors, pid_t server);

    // How a model's process that did not load ends, and one that could not
    // be confined; one that loaded ends with 0 when the program closes it.
    static constexpr int refusedStatus = 1;
    static constexpr int unavailableStatus = 3;
};

} // namespace Platform::ml
