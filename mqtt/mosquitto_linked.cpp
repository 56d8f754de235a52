/*
 * The linked-in form of LoadMosquitto: the table points straight at libmosquitto's own functions,
 * so loading cannot fail and `whyNot` is never written.
 */
#include "mqtt/mosquitto_calls.h"

namespace retrosig {

const MosquittoCalls* LoadMosquitto(std::string&) {
    // A function-local static built on the first call. Aggregate initialization fills fields by
    // position, so this list must follow MosquittoCalls' member order exactly.
    static const MosquittoCalls linked{&mosquitto_lib_init,
                                       &mosquitto_new,
                                       &mosquitto_destroy,
                                       &mosquitto_threaded_set,
                                       &mosquitto_int_option,
                                       &mosquitto_connect_callback_set,
                                       &mosquitto_disconnect_callback_set,
                                       &mosquitto_publish_callback_set,
                                       &mosquitto_will_set,
                                       &mosquitto_username_pw_set,
                                       &mosquitto_tls_set,
                                       &mosquitto_connect,
                                       &mosquitto_loop,
                                       &mosquitto_publish,
                                       &mosquitto_disconnect,
                                       &mosquitto_connack_string,
                                       &mosquitto_strerror,
                                       &mosquitto_subscribe,
                                       &mosquitto_message_callback_set};
    return &linked;
}

}  // namespace retrosig
