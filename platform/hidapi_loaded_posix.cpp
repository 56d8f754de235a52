#include "platform/hidapi_calls.h"
#include "base/system_library_posix.h"

namespace retrosig {
namespace {

// Debian's libhidapi-libusb0, a dependency of the package: the backend that sees the VM110,
// which the kernel's HID layer leaves alone.
constexpr const char* kLibrary = "libhidapi-libusb.so.0";
constexpr const char* kPackage = "libhidapi-libusb0";

LoadedCalls<HidapiCalls> Load() {
    LoadedCalls<HidapiCalls> loaded;
    HidapiCalls& c = loaded.calls;
    SystemLibrary library(kLibrary, kPackage);
    library.Find("hid_init", c.init)
        .Find("hid_exit", c.exit)
        .Find("hid_enumerate", c.enumerate)
        .Find("hid_free_enumeration", c.freeEnumeration)
        .Find("hid_open", c.open)
        .Find("hid_close", c.close)
        .Find("hid_write", c.write)
        .Find("hid_read_timeout", c.readTimeout)
        .Find("hid_error", c.error);
    loaded.whyNot = library.WhyNot();
    return loaded;
}

}  // namespace

const HidapiCalls* LoadHidapi(std::string& whyNot) {
    static const LoadedCalls<HidapiCalls> loaded = Load();
    return loaded.Get(whyNot);
}

}  // namespace retrosig
