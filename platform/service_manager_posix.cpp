/*
 * Stands in for the service manager on systems that have none of their own to register with. Every
 * call answers, in French, that the service there is the package's systemd unit, and the console
 * hookup does nothing.
 */
#include "platform/service_manager.h"

namespace retrosig {
namespace {

constexpr const char* kNotHere =
    "--service : réservé à Windows ; sous Linux, le service est l'unité systemd du paquet "
    "(systemctl enable --now retrosig, voir man retrosig)";

}  // namespace

void SpeakToCallersConsole() {}

std::optional<std::string> ServiceManagerMissing() { return std::string(kNotHere); }

std::optional<std::string> InstallService(const ServiceEntry&) { return std::string(kNotHere); }

std::optional<std::string> RemoveService(const std::string&) { return std::string(kNotHere); }

// Never runs the body: it fills `problem` and returns nothing, the same answer a Windows process
// gives when the manager did not start it.
std::optional<int> ServeUnderServiceManager(const std::string&,
                                            const std::function<int(ServiceTies&)>&,
                                            std::string& problem) {
    problem = kNotHere;
    return std::nullopt;
}

}  // namespace retrosig
