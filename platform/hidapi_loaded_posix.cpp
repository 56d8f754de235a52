#include <dlfcn.h>

#include "platform/hidapi_calls.h"

namespace retrosig {
namespace {

// Debian's libhidapi-libusb0, a dependency of the package: the backend that sees the VM110,
// which the kernel's HID layer leaves alone.
constexpr const char* kLibrary = "libhidapi-libusb.so.0";

struct Loaded {
    HidapiCalls calls{};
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
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        loaded.whyNot = std::string("bibliothèque ") + kLibrary + " introuvable" +
                        (error != nullptr ? std::string(" (") + error + ")" : std::string());
        return loaded;
    }
    HidapiCalls& c = loaded.calls;
    std::string& why = loaded.whyNot;
    const bool all =
        Find(library, "hid_init", c.init, why) & Find(library, "hid_exit", c.exit, why) &
        Find(library, "hid_enumerate", c.enumerate, why) &
        Find(library, "hid_free_enumeration", c.freeEnumeration, why) &
        Find(library, "hid_open", c.open, why) & Find(library, "hid_close", c.close, why) &
        Find(library, "hid_write", c.write, why) &
        Find(library, "hid_read_timeout", c.readTimeout, why) &
        Find(library, "hid_error", c.error, why);
    if (!all) dlclose(library);
    return loaded;
}

}  // namespace

const HidapiCalls* LoadHidapi(std::string& whyNot) {
    static const Loaded loaded = Load();
    whyNot = loaded.whyNot;
    return loaded.whyNot.empty() ? &loaded.calls : nullptr;
}

}  // namespace retrosig
