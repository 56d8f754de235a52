#pragma once

#include <string>
#include <string_view>

namespace retrosig {

// Why the broker cannot be reached or has gone, for the words of SensorPublisher.
enum class BrokerError {
    Unreachable,   // no connection made: no broker there, no network, name unknown
    Lost,          // a connection that worked has gone
    LoginRefused,  // bad user name or password
    NotAllowed,    // the broker refuses this client
    Tls,           // the broker's certificate is not trusted, or TLS failed
    Refused,       // any other refusal of the broker
};

struct BrokerFailure {
    BrokerError code = BrokerError::Unreachable;
    std::string detail;  // the library's or the OS's words, may be empty
};

// In French, for the status line and the service's log.
std::string DescribeBrokerFailure(const BrokerFailure& failure);

// Told by a BrokerLink, always on the thread that started it (the station's).
class BrokerListener {
public:
    virtual ~BrokerListener() = default;
    // A session is open: nothing published before it is known to have arrived.
    virtual void Connected() = 0;
    // Every failed attempt and every loss; the link tries again by itself, waiting longer
    // after each failure up to a bound, until Connected or Stop.
    virtual void Failed(const BrokerFailure& failure) = 0;
    // A message on a topic the link listens to.
    virtual void Received(std::string_view /*topic*/, std::string_view /*payload*/) {}
};

// A connection to an MQTT broker that keeps itself up. Its will (status "offline") is set
// when it is made; it never blocks its caller on the network.
class BrokerLink {
public:
    virtual ~BrokerLink() = default;
    // Starts connecting in the background; the listener hears of it until Stop.
    virtual void Start(BrokerListener& listener) = 0;
    // Queues a retained message at QoS 1 (an empty one removes what the broker retains).
    // Only meaningful between Connected and Failed.
    virtual void Publish(std::string_view topic, std::string_view payload) = 0;
    // The same, not retained: for those subscribed now, or whose session the broker keeps.
    virtual void PublishOnce(std::string_view topic, std::string_view payload) = 0;
    // Before Start: subscribes to `filter` on every connection, before Connected is told.
    virtual void Listen(std::string filter) = 0;
    // Publishes a last retained message if connected, gives it a bounded time to be
    // acknowledged, then leaves the broker cleanly (its will is not sent). Nothing is heard after.
    virtual void Stop(std::string_view topic, std::string_view payload) = 0;
};

}  // namespace retrosig
