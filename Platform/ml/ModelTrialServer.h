#pragma once

namespace Platform::ml {

// The model trial program's loop (see ModelTrials): it reads requests from
// the socket it is given, one at a time, and for each forks a trial that
// confines itself (see TrialConfinement) and loads the archive as the asking
// program would (ModuleLoader::loadOnTrial) under the request's limits, then
// answers with the trial's verdict. It ends when the socket closes, stopping
// a trial under way.
//
// It stays single-threaded and loads nothing itself, so each trial starts
// from a fresh copy of a process that has done nothing but load its
// libraries and read libtorch's table of operators: libtorch's start-up
// (about half a second) is paid once, not once per archive, and no lock
// another thread held is copied into a trial.
class ModelTrialServer {
public:
    // Returns the program's exit status.
    static int serve(int socket);
};

} // namespace Platform::ml
