#include "Platform/qt/PulseAudioSourceWatch.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Platform::qt {

Q_LOGGING_CATEGORY(pulseWatchLog, "corvale.platform.pulsewatch")

namespace {

constexpr pa_usec_t reconnectDelay = 1'000'000;

struct Source {
    QByteArray name;
    QString description;
    bool isMonitor = false;

    bool operator==(const Source&) const = default;
};

// What the server said, read whole after every event.
struct ServerState {
    QByteArray defaultSourceName;
    std::map<std::uint32_t, Source> sources; // by the server's index
    // The sources this process's record streams capture from, by index.
    std::vector<std::uint32_t> recordStreamSources;

    bool operator==(const ServerState&) const = default;

    const Source* source(std::uint32_t index) const
    {
        const auto found = sources.find(index);
        return found == sources.end() ? nullptr : &found->second;
    }
};

} // namespace

struct PulseAudioSourceWatch::Impl {
    // One reading of the server's state: three requests whose answers
    // arrive in the order they were sent.
    struct Reading {
        ServerState state;
        int pending = 3;
    };

    ChangeHandler onChange;
    QByteArray server;
    QByteArray processID = QByteArray::number(static_cast<qint64>(::getpid()));

    // The loop's thread, or the loop's lock held.
    pa_threaded_mainloop* loop = nullptr;
    bool loopRunning = false;
    pa_context* context = nullptr;
    pa_time_event* reconnectTimer = nullptr;
    std::deque<std::unique_ptr<Reading>> readings;

    mutable std::mutex mutex;
    // Notified after every reading and every loss of the connection.
    mutable std::condition_variable settled;
    ServerState state; // guarded by mutex
    bool synced = false; // guarded: `state` is the server's since the last connection
    // Guarded: a reading has come since the watch was made. Only that very
    // first one is silent (the maker waits for it); the first one after a
    // reconnection tells the observers the server is back.
    bool everSynced = false;
    bool attemptFailed = false; // guarded: a connection failed or was lost
    std::string lastError; // guarded: why it failed

    ~Impl()
    {
        if (loop == nullptr) {
            return;
        }
        pa_threaded_mainloop_lock(loop);
        if (reconnectTimer != nullptr) {
            pa_threaded_mainloop_get_api(loop)->time_free(reconnectTimer);
        }
        dropContext();
        pa_threaded_mainloop_unlock(loop);
        if (loopRunning) {
            pa_threaded_mainloop_stop(loop);
        }
        pa_threaded_mainloop_free(loop);
    }

    // Loop thread or lock held.
    void dropContext()
    {
        if (context == nullptr) {
            return;
        }
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        // Their requests went with the context and will not be answered.
        readings.clear();
    }

    // Loop thread or lock held. False when the connection could not even
    // be attempted.
    bool connectContext()
    {
        const QByteArray name = QCoreApplication::applicationName().toUtf8();
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), name.isEmpty() ? "audio input" : name.constData());
        if (context == nullptr) {
            return false;
        }
        pa_context_set_state_callback(context, &Impl::contextStateChanged, this);
        pa_context_set_subscribe_callback(context, &Impl::serverEvent, this);
        const char* address = server.isEmpty() ? nullptr : server.constData();
        if (pa_context_connect(context, address, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            // The state callback may have handled the failure already.
            if (context != nullptr) {
                connectionLost();
            }
            return false;
        }
        return true;
    }

    static void contextStateChanged(pa_context* context, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            if (pa_operation* subscribing = pa_context_subscribe(context,
                    static_cast<pa_subscription_mask_t>(
                        PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
                    nullptr, nullptr)) {
                pa_operation_unref(subscribing);
            }
            self->read();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->connectionLost();
            break;
        default:
            break;
        }
    }

    // Loop thread. Forgets what the server said, since nothing it said
    // holds without it, and tries again later.
    void connectionLost()
    {
        const char* why = context != nullptr ? pa_strerror(pa_context_errno(context)) : "no connection";
        dropContext();
        bool wasSynced = false;
        {
            std::lock_guard lock(mutex);
            wasSynced = std::exchange(synced, false);
            state = {};
            attemptFailed = true;
            lastError = why;
        }
        settled.notify_all();
        if (wasSynced) {
            qCInfo(pulseWatchLog) << "lost the sound server:" << why << "; reconnecting";
            if (onChange) {
                onChange();
            }
        }
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when {};
        pa_timeval_add(pa_gettimeofday(&when), reconnectDelay);
        reconnectTimer = api->time_new(api, &when, &Impl::reconnectDue, this);
    }

    static void reconnectDue(pa_mainloop_api* api, pa_time_event* timer, const timeval*, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        api->time_free(timer);
        self->reconnectTimer = nullptr;
        self->connectContext();
    }

    static void serverEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata)
    {
        static_cast<Impl*>(userdata)->read();
    }

    // Loop thread: reads the whole state again; events are rare, and a whole
    // reading cannot miss what a partial update would.
    void read()
    {
        readings.push_back(std::make_unique<Reading>());
        Reading* reading = readings.back().get();
        for (pa_operation* operation : {
                 pa_context_get_server_info(context, &Impl::serverInfo, this),
                 pa_context_get_source_info_list(context, &Impl::sourceInfo, this),
                 pa_context_get_source_output_info_list(context, &Impl::sourceOutputInfo, this),
             }) {
            if (operation == nullptr) {
                --reading->pending;
            } else {
                pa_operation_unref(operation);
            }
        }
        if (reading->pending == 0) {
            readings.pop_back();
        }
    }

    // The reading the next answer belongs to: answers come in request order.
    Reading& current() { return *readings.front(); }

    void partAnswered()
    {
        if (--current().pending > 0) {
            return;
        }
        const std::unique_ptr<Reading> reading = std::move(readings.front());
        readings.pop_front();
        bool changed = false;
        bool firstEver = false;
        {
            std::lock_guard lock(mutex);
            changed = state != reading->state;
            synced = true;
            firstEver = !std::exchange(everSynced, true);
            state = std::move(reading->state);
        }
        settled.notify_all();
        if (changed && !firstEver && onChange) {
            onChange();
        }
    }

    static void serverInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (info != nullptr && info->default_source_name != nullptr) {
            self->current().state.defaultSourceName = info->default_source_name;
        }
        self->partAnswered();
    }

    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (eol == 0 && info != nullptr) {
            self->current().state.sources[info->index]
                = Source { info->name, QString::fromUtf8(info->description != nullptr ? info->description : ""),
                      info->monitor_of_sink != PA_INVALID_INDEX };
            return;
        }
        self->partAnswered();
    }

    // A record stream is this process's when the server says the process
    // that opened it is this one: Qt opens its streams on a connection of
    // its own, which nothing else identifies.
    static void sourceOutputInfo(pa_context*, const pa_source_output_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (eol == 0 && info != nullptr) {
            const char* processID = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            if (processID != nullptr && self->processID == processID) {
                self->current().state.recordStreamSources.push_back(info->source);
            }
            return;
        }
        self->partAnswered();
    }
};

std::unique_ptr<PulseAudioSourceWatch> PulseAudioSourceWatch::connect(
    ChangeHandler onChange, std::chrono::milliseconds timeout, const char* server)
{
    auto impl = std::make_unique<Impl>();
    impl->onChange = std::move(onChange);
    impl->server = server;
    impl->loop = pa_threaded_mainloop_new();
    if (impl->loop == nullptr) {
        return nullptr;
    }
    pa_threaded_mainloop_set_name(impl->loop, "pulse-watch");
    pa_threaded_mainloop_lock(impl->loop);
    const bool attempted = impl->connectContext();
    pa_threaded_mainloop_unlock(impl->loop);
    impl->loopRunning = attempted && pa_threaded_mainloop_start(impl->loop) == 0;
    if (!impl->loopRunning) {
        return nullptr;
    }
    std::unique_lock lock(impl->mutex);
    const bool synced
        = impl->settled.wait_for(lock, timeout, [&] { return impl->synced || impl->attemptFailed; }) && impl->synced;
    const std::string why = impl->attemptFailed ? impl->lastError : "no answer in time";
    lock.unlock();
    if (!synced) {
        qCInfo(pulseWatchLog) << "no sound server to watch:" << why.c_str();
        return nullptr;
    }
    return std::unique_ptr<PulseAudioSourceWatch>(new PulseAudioSourceWatch(std::move(impl)));
}

PulseAudioSourceWatch::PulseAudioSourceWatch(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}

PulseAudioSourceWatch::~PulseAudioSourceWatch() = default;

std::optional<AudioInputNode::Device> PulseAudioSourceWatch::defaultInput() const
{
    std::lock_guard lock(impl_->mutex);
    const ServerState& state = impl_->state;
    for (const auto& [index, source] : state.sources) {
        if (source.name == state.defaultSourceName) {
            if (source.isMonitor) {
                return std::nullopt;
            }
            return AudioInputNode::Device { source.name, source.description };
        }
    }
    return std::nullopt;
}

bool PulseAudioSourceWatch::recordStreamsCaptureFrom(const QByteArray& source) const
{
    std::lock_guard lock(impl_->mutex);
    const ServerState& state = impl_->state;
    return std::ranges::all_of(state.recordStreamSources, [&](std::uint32_t index) {
        const Source* capturing = state.source(index);
        return capturing != nullptr && capturing->name == source && !capturing->isMonitor;
    });
}

bool PulseAudioSourceWatch::waitUntilNoRecordStreams(std::chrono::milliseconds bound) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->settled.wait_for(lock, bound, [&] { return impl_->state.recordStreamSources.empty(); });
}

} // namespace Platform::qt
