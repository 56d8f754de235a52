/*
 * Loads libmosquitto at run time and fills MosquittoCalls from its symbols, once per process. Load
 * resolves each symbol through SystemLibrary's chained Find calls and then records the library's
 * WhyNot. LoadMosquitto keeps that outcome in a static and hands out the table or the reason.
 */
#include "mqtt/mosquitto_calls.h"
#include "base/system_library_posix.h"

namespace retrosig {
namespace {

// Debian's libmosquitto1, a dependency of the package.
constexpr const char* kLibrary = "libmosquitto.so.1";
constexpr const char* kPackage = "libmosquitto1";

LoadedCalls<MosquittoCalls> Load() {
    LoadedCalls<MosquittoCalls> loaded;
    MosquittoCalls& c = loaded.calls;
    SystemLibrary library(kLibrary, kPackage);
    // Each Find pairs an exported symbol name with the field it fills, so the strings must match
    // libmosquitto's names exactly.
    library.Find("mosquitto_lib_init", c.libInit)
        .Find("mosquitto_new", c.create)
        .Find("mosquitto_destroy", c.destroy)
        .Find("mosquitto_threaded_set", c.threadedSet)
        .Find("mosquitto_int_option", c.intOption)
        .Find("mosquitto_connect_callback_set", c.connectCallbackSet)
        .Find("mosquitto_disconnect_callback_set", c.disconnectCallbackSet)
        .Find("mosquitto_publish_callback_set", c.publishCallbackSet)
        .Find("mosquitto_will_set", c.willSet)
        .Find("mosquitto_username_pw_set", c.usernamePwSet)
        .Find("mosquitto_tls_set", c.tlsSet)
        .Find("mosquitto_connect", c.connect)
        .Find("mosquitto_loop", c.loop)
        .Find("mosquitto_publish", c.publish)
        .Find("mosquitto_disconnect", c.disconnect)
        .Find("mosquitto_connack_string", c.connackString)
        .Find("mosquitto_strerror", c.strerror)
        .Find("mosquitto_subscribe", c.subscribe)
        .Find("mosquitto_message_callback_set", c.messageCallbackSet);
    // WhyNot is read only after every Find has run.
    loaded.whyNot = library.WhyNot();
    return loaded;
}

}  // namespace

const MosquittoCalls* LoadMosquitto(std::string& whyNot) {
    // The local static makes Load run at most once, even across threads. Every later call gets the
    // same outcome, a failure included, without a new attempt.
    static const LoadedCalls<MosquittoCalls> loaded = Load();
    return loaded.Get(whyNot);
}

}  // namespace retrosig
