/*
 * Answers with a table of the hidapi functions linked into the program; it never fails and never
 * sets whyNot.
 */
#include "platform/hidapi_calls.h"

namespace retrosig {

const HidapiCalls* LoadHidapi(std::string&) {
    static const HidapiCalls linked{&hid_init, &hid_exit,  &hid_enumerate, &hid_free_enumeration,
                                    &hid_open, &hid_close, &hid_write,     &hid_read_timeout,
                                    &hid_error};
    return &linked;
}

}  // namespace retrosig
