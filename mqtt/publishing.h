#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mqtt/broker_link.h"
#include "mqtt/broker_settings.h"
#include "mqtt/sensor_publisher.h"

namespace retrosig {

// A station's inputs on a broker, made from the command line's options: the login file read,
// the link made and the connection begun in the background. Owns the link and its publisher.
class Publishing {
public:
    using Tell = std::function<void(std::string_view, SensorPublisher::News)>;

    // `node` names the station when the options give none (the machine's name). Null, with
    // `problem` in French, when it cannot start; the station then goes on without it.
    static std::unique_ptr<Publishing> Start(const BrokerOptions& options, const std::string& node,
                                             Tell tell, std::string& problem);
    ~Publishing();

    SensorPublisher& Publisher() { return *publisher_; }
    // One line for the trace: where it publishes, as whom.
    const std::string& Summary() const { return summary_; }

private:
    Publishing() = default;

    // Declared before the link: the link goes first, with the broker's events still queued.
    std::unique_ptr<SensorPublisher> publisher_;
    std::unique_ptr<BrokerLink> link_;
    std::string summary_;
};

}  // namespace retrosig
