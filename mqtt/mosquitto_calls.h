#pragma once

#include <mosquitto.h>

#include <string>

namespace retrosig {

// The libmosquitto functions the broker link calls. Where the program brings libmosquitto with
// it (Windows) they are linked in; elsewhere they come from the system's library, loaded when
// a broker link is first made, so that a station without MQTT never loads libmosquitto nor
// the TLS libraries it pulls in.
struct MosquittoCalls {
    decltype(&mosquitto_lib_init) libInit;
    decltype(&mosquitto_new) create;
    decltype(&mosquitto_destroy) destroy;
    decltype(&mosquitto_threaded_set) threadedSet;
    decltype(&mosquitto_int_option) intOption;
    decltype(&mosquitto_connect_callback_set) connectCallbackSet;
    decltype(&mosquitto_disconnect_callback_set) disconnectCallbackSet;
    decltype(&mosquitto_publish_callback_set) publishCallbackSet;
    decltype(&mosquitto_will_set) willSet;
    decltype(&mosquitto_username_pw_set) usernamePwSet;
    decltype(&mosquitto_tls_set) tlsSet;
    decltype(&mosquitto_connect) connect;
    decltype(&mosquitto_loop) loop;
    decltype(&mosquitto_publish) publish;
    decltype(&mosquitto_disconnect) disconnect;
    decltype(&mosquitto_connack_string) connackString;
    decltype(&mosquitto_strerror) strerror;
    decltype(&mosquitto_subscribe) subscribe;
    decltype(&mosquitto_message_callback_set) messageCallbackSet;
};

// The calls, or null with `whyNot` in French when libmosquitto cannot be had. Loads once.
const MosquittoCalls* LoadMosquitto(std::string& whyNot);

}  // namespace retrosig
