/*
 * Loads the mosquitto client library at run time and resolves each function the program calls into
 * one table, once per process. Every call to LoadMosquitto returns that table, or null with the
 * same French reason: the library that would not load, or the first function missing.
 */
#include <dlfcn.h>

#include "platform/mosquitto_calls.h"

namespace retrosig {
namespace {

// Debian's libmosquitto1, a dependency of the package.
constexpr const char* kLibrary = "libmosquitto.so.1";
constexpr const char* kPackage = "libmosquitto1";

struct Loaded {
    MosquittoCalls calls{};
    std::string whyNot;
};

template <typename Function>
bool Find(void* library, const char* name, Function& into, std::string& whyNot) {
    into = reinterpret_cast<Function>(dlsym(library, name));
    if (into == nullptr && whyNot.empty())
        whyNot = std::string("fonction ") + name + " absente de " + kLibrary;
    return into != nullptr;
}

Loaded Load() {
    Loaded loaded;
    // RTLD_NOW binds every symbol now; RTLD_LOCAL keeps them from resolving symbols of libraries
    // loaded later.
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Not installed, or a file of that name that is no library.
        const char* error = dlerror();
        loaded.whyNot = std::string("bibliothèque ") + kLibrary + " (paquet " + kPackage +
                        ") impossible à charger" +
                        (error != nullptr ? std::string(" : ") + error : std::string());
        return loaded;
    }
    MosquittoCalls& c = loaded.calls;
    std::string& why = loaded.whyNot;
    // Bitwise & runs every Find even after a miss, and Find writes whyNot only while it is empty,
    // so the reason names the first missing function.
    const bool all =
        Find(library, "mosquitto_lib_init", c.libInit, why) &
        Find(library, "mosquitto_new", c.create, why) &
        Find(library, "mosquitto_destroy", c.destroy, why) &
        Find(library, "mosquitto_threaded_set", c.threadedSet, why) &
        Find(library, "mosquitto_int_option", c.intOption, why) &
        Find(library, "mosquitto_connect_callback_set", c.connectCallbackSet, why) &
        Find(library, "mosquitto_disconnect_callback_set", c.disconnectCallbackSet, why) &
        Find(library, "mosquitto_publish_callback_set", c.publishCallbackSet, why) &
        Find(library, "mosquitto_will_set", c.willSet, why) &
        Find(library, "mosquitto_username_pw_set", c.usernamePwSet, why) &
        Find(library, "mosquitto_tls_set", c.tlsSet, why) &
        Find(library, "mosquitto_connect", c.connect, why) &
        Find(library, "mosquitto_loop", c.loop, why) &
        Find(library, "mosquitto_publish", c.publish, why) &
        Find(library, "mosquitto_disconnect", c.disconnect, why) &
        Find(library, "mosquitto_connack_string", c.connackString, why) &
        Find(library, "mosquitto_strerror", c.strerror, why);
    // The table keeps the pointers found before closing; LoadMosquitto never hands it out then, as
    // whyNot is set.
    if (!all) dlclose(library);
    return loaded;
}

}  // namespace

const MosquittoCalls* LoadMosquitto(std::string& whyNot) {
    // Initialised once even with concurrent first calls, as C++11 guarantees, so a failed load is
    // never retried.
    static const Loaded loaded = Load();
    whyNot = loaded.whyNot;
    return loaded.whyNot.empty() ? &loaded.calls : nullptr;
}

}  // namespace retrosig
