#pragma once

namespace Platform::ml {

// The model server's loop (corvale-model-server; see ModelServerConnection): it reads
// requests from the socket it is given (SOCK_SEQPACKET), one at a time. To
// start a model's process it forks one (see ModelHost), given the channels
// and their areas (TransferArea) the request hands over, and answers with
// its process id and a pidfd of it; it reaps each as it ends, and tells how
// one ended when asked. It ends when the socket closes; its models'
// processes die with it.
//
// It stays single-threaded and loads nothing itself, so each model's process
// starts from a fresh copy of a process that has done nothing but load its
// libraries and read libtorch's table of operators: libtorch's start-up
// (about half a second) is paid once, not once per model, and no lock
// another thread held is copied into a model's process.
class ModelHostServer {
public:
    // Returns the program's exit status.
    static int serve(int socket);
};

} // namespace Platform::ml
