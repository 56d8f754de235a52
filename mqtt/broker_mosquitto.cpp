#include <QObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "mqtt/broker_choice.h"
#include "mqtt/broker_settings.h"
#include "mqtt/mosquitto_calls.h"
#include "mqtt/socket_error_words.h"
#include "mqtt/system_authorities.h"

namespace retrosig {
namespace {

constexpr int kKeepAliveSeconds = 15;
constexpr int kFirstRetrySeconds = 1;
constexpr int kLastRetrySeconds = 30;
constexpr auto kGoodbyeWait = std::chrono::seconds(1);
constexpr auto kThreadEndWait = std::chrono::seconds(2);

// What the connection's thread and the station's share. The thread holds it too, so that a
// thread still stuck in a connect() (a host that vanished) when the station stops is left to
// end on its own without touching freed memory.
struct Shared {
    Shared(const MosquittoCalls& call, const BrokerConnection& connection)
        : call(call), connection(connection) {}
    ~Shared() {
        if (mosq != nullptr) call.destroy(mosq);
    }

    const MosquittoCalls& call;
    const BrokerConnection connection;
    mosquitto* mosq = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool threadDone = false;
    bool connected = false;    // between a CONNACK that accepted and the loss
    bool attemptTold = false;  // this attempt's CONNACK, good or bad, was told
    bool accepted = false;     // this attempt's CONNACK accepted the session
    // The messages acknowledged while the last one waits: its acknowledgement may come back
    // before its publish call has even returned its id.
    bool goodbyeSent = false;
    std::vector<int> acknowledged;
    // Subscribed to on every connection; set before the thread starts.
    std::vector<std::string> filters;
    // Hands an event to the station's thread; emptied when the link goes.
    std::function<void(std::function<void(BrokerListener&)>)> post;

    void Post(std::function<void(BrokerListener&)> event) {
        std::lock_guard lock(mutex);
        if (post && !stopping) post(std::move(event));
    }
};

BrokerFailure ConnackFailure(const MosquittoCalls& call, int code, bool withLogin) {
    // MQTT 3.1.1 CONNACK codes: 4 bad user name or password, 5 not authorised, which is what
    // mosquitto answers to a wrong password too.
    BrokerFailure failure;
    if (code == 4 || (code == 5 && withLogin)) {
        failure.code = BrokerError::LoginRefused;
    } else if (code == 5) {
        failure.code = BrokerError::NotAllowed;
    } else {
        failure.code = BrokerError::Refused;
        failure.detail = call.connackString(code);
    }
    return failure;
}

BrokerFailure LibraryFailure(const MosquittoCalls& call, int rc, BrokerError code) {
    BrokerFailure failure;
    if (rc == MOSQ_ERR_TLS) {
        failure.code = BrokerError::Tls;  // the library's words say no more than that
    } else {
        failure.code = code;
        failure.detail = rc == MOSQ_ERR_ERRNO ? SocketErrorWords(errno) : call.strerror(rc);
    }
    return failure;
}

void OnConnect(mosquitto*, void* data, int code) {
    auto* shared = static_cast<Shared*>(data);
    {
        std::lock_guard lock(shared->mutex);
        shared->attemptTold = true;
        shared->accepted = code == 0;
        shared->connected = code == 0;
    }
    if (code == 0) {
        // The broker's answer to these is not waited for: what they bring is told later.
        for (const std::string& filter : shared->filters)
            shared->call.subscribe(shared->mosq, nullptr, filter.c_str(), 0);
        shared->Post([](BrokerListener& listener) { listener.Connected(); });
    } else {
        shared->Post(
            [failure = ConnackFailure(shared->call, code, shared->connection.login.has_value())](
                BrokerListener& listener) { listener.Failed(failure); });
    }
}

void OnDisconnect(mosquitto*, void* data, int) {
    auto* shared = static_cast<Shared*>(data);
    {
        std::lock_guard lock(shared->mutex);
        if (!shared->connected) return;
        shared->connected = false;
    }
    // The library's words ("The connection was lost.") add nothing to "connexion perdue".
    shared->Post([](BrokerListener& listener) { listener.Failed({BrokerError::Lost, {}}); });
}

void OnPublish(mosquitto*, void* data, int mid) {
    auto* shared = static_cast<Shared*>(data);
    std::lock_guard lock(shared->mutex);
    if (shared->goodbyeSent) {
        shared->acknowledged.push_back(mid);
        shared->changed.notify_all();
    }
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message) {
    auto* shared = static_cast<Shared*>(data);
    std::string topic(message->topic);
    std::string payload(static_cast<const char*>(message->payload),
                        static_cast<std::size_t>(std::max(message->payloadlen, 0)));
    shared->Post([topic = std::move(topic), payload = std::move(payload)](
                     BrokerListener& listener) { listener.Received(topic, payload); });
}

// The connection's own thread: connect (name lookup, TCP, TLS all block here, never the
// station), run the session until it fails, wait, again. The wait doubles after each failure
// up to kLastRetrySeconds and starts over once a session was accepted.
void Keep(const std::shared_ptr<Shared>& shared) {
    const BrokerConnection& connection = shared->connection;
    int wait = kFirstRetrySeconds;
    std::unique_lock lock(shared->mutex);
    while (!shared->stopping) {
        shared->attemptTold = false;
        shared->accepted = false;
        lock.unlock();
        int rc = shared->call.connect(shared->mosq, connection.host.c_str(), connection.port,
                                      kKeepAliveSeconds);
        if (rc == MOSQ_ERR_SUCCESS) {
            // A stop ends the session with mosquitto_disconnect: the loop sends DISCONNECT (so
            // the broker drops the will) and then returns an error. A few more passes at most.
            int passesAfterStop = 0;
            for (;;) {
                rc = shared->call.loop(shared->mosq, 250, 1);
                if (rc != MOSQ_ERR_SUCCESS) break;
                std::lock_guard check(shared->mutex);
                if (shared->stopping && ++passesAfterStop > 4) break;
            }
        }
        lock.lock();
        if (shared->stopping) break;
        if (!shared->attemptTold) {
            // No answer to CONNECT: nothing listens there, or TLS or the network failed first.
            lock.unlock();
            shared->Post([failure = LibraryFailure(shared->call, rc, BrokerError::Unreachable)](
                             BrokerListener& listener) { listener.Failed(failure); });
            lock.lock();
        }
        if (shared->accepted) wait = kFirstRetrySeconds;
        shared->changed.wait_for(lock, std::chrono::seconds(wait),
                                 [&] { return shared->stopping; });
        wait = std::min(wait * 2, kLastRetrySeconds);
    }
    shared->threadDone = true;
    shared->changed.notify_all();
}

class MosquittoLink final : public BrokerLink {
public:
    explicit MosquittoLink(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~MosquittoLink() override { Stop({}, {}); }

    void Start(BrokerListener& listener) override {
        {
            std::lock_guard lock(shared_->mutex);
            // Events cross to the station's thread through its event loop; once `context_`
            // is gone, Qt drops what is still queued.
            shared_->post = [this, &listener](std::function<void(BrokerListener&)> event) {
                QMetaObject::invokeMethod(
                    &context_, [&listener, event = std::move(event)] { event(listener); },
                    Qt::QueuedConnection);
            };
        }
        thread_ = std::thread([shared = shared_] { Keep(shared); });
    }

    void Publish(std::string_view topic, std::string_view payload) override {
        // Thread-safe in libmosquitto's threaded mode: queued, and the loop thread woken.
        shared_->call.publish(shared_->mosq, nullptr, std::string(topic).c_str(),
                              static_cast<int>(payload.size()), payload.data(), 1, true);
    }

    void PublishOnce(std::string_view topic, std::string_view payload) override {
        shared_->call.publish(shared_->mosq, nullptr, std::string(topic).c_str(),
                              static_cast<int>(payload.size()), payload.data(), 1, false);
    }

    void Listen(std::string filter) override { shared_->filters.push_back(std::move(filter)); }

    void Stop(std::string_view topic, std::string_view payload) override {
        if (!thread_.joinable()) return;
        std::unique_lock lock(shared_->mutex);
        shared_->post = nullptr;
        if (shared_->connected && !topic.empty()) {
            int mid = -1;
            shared_->goodbyeSent = true;
            lock.unlock();
            const int rc =
                shared_->call.publish(shared_->mosq, &mid, std::string(topic).c_str(),
                                      static_cast<int>(payload.size()), payload.data(), 1, true);
            lock.lock();
            if (rc == MOSQ_ERR_SUCCESS) {
                const std::vector<int>& acked = shared_->acknowledged;
                shared_->changed.wait_for(lock, kGoodbyeWait, [&] {
                    return std::find(acked.begin(), acked.end(), mid) != acked.end();
                });
            }
        }
        shared_->stopping = true;
        shared_->changed.notify_all();
        lock.unlock();
        // A clean leave: the broker keeps the will for a station that vanished, not this one.
        shared_->call.disconnect(shared_->mosq);
        lock.lock();
        const bool ended =
            shared_->changed.wait_for(lock, kThreadEndWait, [&] { return shared_->threadDone; });
        lock.unlock();
        if (ended) {
            thread_.join();
        } else {
            thread_.detach();  // stuck in a connect(): it ends on its own, holding `shared`
        }
    }

private:
    std::shared_ptr<Shared> shared_;
    QObject context_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<BrokerLink> MakeBrokerLink(const BrokerConnection& connection,
                                           std::string& problem) {
    std::string whyNot;
    const MosquittoCalls* call = LoadMosquitto(whyNot);
    if (call == nullptr) {
        problem = "MQTT : " + whyNot + " ; rien n'est publié";
        return nullptr;
    }
    static std::once_flag initialised;
    std::call_once(initialised, [call] { call->libInit(); });
    auto shared = std::make_shared<Shared>(*call, connection);
    shared->mosq = call->create(connection.clientId.c_str(), !connection.keptSession, shared.get());
    if (shared->mosq == nullptr) {
        problem = "MQTT : client impossible à créer (" + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    call->threadedSet(shared->mosq, true);
    call->intOption(shared->mosq, MOSQ_OPT_TCP_NODELAY, 1);
    call->connectCallbackSet(shared->mosq, OnConnect);
    call->disconnectCallbackSet(shared->mosq, OnDisconnect);
    call->publishCallbackSet(shared->mosq, OnPublish);
    call->messageCallbackSet(shared->mosq, OnMessage);
    static constexpr char kOffline[] = "offline";
    call->willSet(shared->mosq, connection.willTopic.c_str(), sizeof kOffline - 1, kOffline, 1,
                  true);
    if (connection.login) {
        call->usernamePwSet(shared->mosq, connection.login->user.c_str(),
                            connection.login->password.c_str());
    }
    if (connection.tls) {
        const bool own = !connection.caFile.empty();
        // The library opens the file as it is: a FIFO would hold the start for ever.
        if (own) {
            if (auto bad = AuthorityFileProblem(connection.caFile)) {
                problem = "MQTT : " + *bad + " ; rien n'est publié";
                return nullptr;
            }
        }
        const SystemAuthorities system = TheSystemsAuthorities();
        const auto given = [](const std::string& path) {
            return path.empty() ? nullptr : path.c_str();
        };
        const int rc =
            call->tlsSet(shared->mosq, own ? connection.caFile.c_str() : given(system.file),
                         own ? nullptr : given(system.folder), nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_NOT_SUPPORTED) {
            // A libmosquitto built without TLS: refused, never sent in
            // clear text instead.
            problem =
                "MQTT : TLS impossible (mqtts://, --mqtt-ca) : la bibliothèque libmosquitto "
                "de ce programme est construite sans TLS ; rien n'est publié";
            return nullptr;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            problem = "MQTT : autorité de certification " +
                      (own ? "« " + connection.caFile + " »" : system.Name()) + " inutilisable (" +
                      call->strerror(rc) + ")";
            return nullptr;
        }
    }
    return std::make_unique<MosquittoLink>(std::move(shared));
}

}  // namespace retrosig
