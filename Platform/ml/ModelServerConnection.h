#pragma once

#include "Platform/ml/ModelHostEnd.h"
#include "Platform/ml/ModelHostStart.h"
#include "Platform/ml/TransferArea.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace Platform::ml {

// This program's side of the model server (see ModelHostServer), which
// starts each model's process: the server is started from `program` at the
// first model's start, as a new process (not a fork of this one, whose other
// threads may hold locks), and ends when this object goes or this program
// ends, and every model's process with it. Thread-safe; each request is
// short (the server forks and answers).
class ModelServerConnection {
public:
    // The program's, starting the model server program beside this program
    // ("corvale-model-server"). Never destroyed: a model may be loaded or
    // used by a thread still running while static objects go.
    static ModelServerConnection& shared();

    explicit ModelServerConnection(std::filesystem::path program);
    ~ModelServerConnection();
    ModelServerConnection(const ModelServerConnection&) = delete;
    ModelServerConnection& operator=(const ModelServerConnection&) = delete;

    // A model's process just started.
    struct Started {
        pid_t pid = -1;
        // A pidfd of it, readable once it ended; the caller's to close.
        int process = -1;
        // This program's ends of its channels (ModelHostStart::channelCount,
        // close-on-exec).
        std::vector<int> channels;
        // Each channel's area, which the process mapped too.
        std::vector<TransferArea> areas;
    };

    // Starts a process to load and serve `start.file`. A server that went
    // away is started again once. Throws PlatformError (domain "MLModel",
    // code ModelLoadFailure::serverUnavailableCode) naming the file when no
    // server can be started or it starts no process.
    Started start(const ModelHostStart& start);

    // How the process `pid`, which has ended (its pidfd is readable), ended;
    // none when the server does not know it or is gone.
    std::optional<ModelHostEnd> endOf(pid_t pid);

    // The server's process, -1 while none runs.
    pid_t serverProcess();

    // The process started last, -1 before the first.
    pid_t lastProcess();

    // The processor time, in seconds, of every process started here, those
    // that run and those ended: a model's computing is this program's, not
    // another program's load (see ThreadBudget).
    double processorSeconds();
    // The processor time of the process `pid`, which need not be started
    // here; none once it is gone.
    static std::optional<double> processorSecondsOf(pid_t pid);
    // The process `pid` is being ended by the program: its time so far is
    // kept, and its number, which the system may give another process, no
    // longer read.
    void forget(pid_t pid);

private:
    void startServer(const std::filesystem::path& file);
    void stopServer();
    std::optional<Started> ask(const ModelHostStart& start);

    const std::filesystem::path program_;
    std::mutex mutex_;
    pid_t server_ = -1;
    int socket_ = -1;
    pid_t lastProcess_ = -1;
    // Apart from mutex_, which a start holds while the server forks.
    std::mutex timesMutex_;
    // Each running process's time when last read.
    std::map<pid_t, double> runningSeconds_;
    double endedSeconds_ = 0;
};

} // namespace Platform::ml
