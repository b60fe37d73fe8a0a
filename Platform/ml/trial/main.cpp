// corvale-model-trial: the model trial server (see ModelTrialServer), which
// the model loader starts beside the program that loads models and talks to
// on its standard input, a socket.

#include "Platform/ml/ModelTrialServer.h"

#include <unistd.h>

int main()
{
    // _exit: libtorch's static objects need no teardown, and the server
    // leaves nothing behind to flush.
    _exit(Platform::ml::ModelTrialServer::serve(0));
}
