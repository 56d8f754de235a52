/*
 * Implements HidTransport over the HidapiCalls table. Ready loads the table and runs hid_init
 * lazily, on the first Attached or Open, and device_ holds at most one open device. Write and Read
 * pass straight through, returning -1 while nothing is open. LastError chooses between the load
 * failure, the init failure and hidapi's own message converted to UTF-8. The destructor closes the
 * device before hid_exit.
 */
#include "platform/hid_transport.h"
#include "platform/hidapi_calls.h"

namespace retrosig {
namespace {

// hidapi speaks wchar_t: UTF-32 on Linux, UTF-16 on Windows.
std::string Utf8(const wchar_t* text) {
    std::string out;
    // A null text gives an empty string.
    if (text == nullptr) return out;
    for (const wchar_t* p = text; *p != 0; ++p) {
        char32_t c = static_cast<char32_t>(*p);
        if constexpr (sizeof(wchar_t) == 2) {
            // A high surrogate followed by a low one is joined into one code point: D83D DE00
            // gives 0x1F600. A lone surrogate is encoded as it stands.
            if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
                ++p;
            }
        }
        // Encodes one to four bytes by range: 0xE9, for example, becomes C3 A9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class HidapiTransport final : public HidTransport {
public:
    HidapiTransport() = default;
    ~HidapiTransport() override {
        Close();
        if (initialised_) hidapi_->exit();
    }
    HidapiTransport(const HidapiTransport&) = delete;
    HidapiTransport& operator=(const HidapiTransport&) = delete;

    bool Attached(std::uint16_t vendor, std::uint16_t product) override {
        if (!Ready()) return false;
        hid_device_info* found = hidapi_->enumerate(vendor, product);
        // Only whether the list was non-null matters, so it is freed at once; afterwards the
        // pointer is only compared, never read.
        hidapi_->freeEnumeration(found);
        return found != nullptr;
    }

    bool Open(std::uint16_t vendor, std::uint16_t product) override {
        // Any earlier device is closed first, so only one is ever held.
        Close();
        if (!Ready()) return false;
        // A null serial number opens the first device with these ids.
        device_ = hidapi_->open(vendor, product, nullptr);
        return device_ != nullptr;
    }

    void Close() override {
        if (device_ != nullptr) hidapi_->close(device_);
        device_ = nullptr;
    }

    int Write(std::span<const std::uint8_t> report) override {
        if (device_ == nullptr) return -1;
        return hidapi_->write(device_, report.data(), report.size());
    }

    int Read(std::span<std::uint8_t> into, int timeoutMs) override {
        if (device_ == nullptr) return -1;
        return hidapi_->readTimeout(device_, into.data(), into.size(), timeoutMs);
    }

    std::string LastError() override {
        // With no table, the loader's reason is returned; with a table whose init failed, fixed
        // words are returned.
        if (hidapi_ == nullptr) return whyNot_;
        if (!initialised_) return "hid_init a échoué";
        // The libusb backend of hidapi 0.13 answers every query with this placeholder.
        std::string text = Utf8(hidapi_->error(device_));
        if (text == "hid_error is not implemented yet") text.clear();
        return text;
    }

private:
    // hidapi is had and set up at the first look for a board, not before: hid_init already
    // goes through the USB devices.
    bool Ready() {
        // tried_ makes the load and init run once even when they fail, so later calls fail at once
        // with the same reason.
        if (!tried_) {
            tried_ = true;
            hidapi_ = LoadHidapi(whyNot_);
            initialised_ = hidapi_ != nullptr && hidapi_->init() == 0;
        }
        return initialised_;
    }

    bool tried_ = false;
    const HidapiCalls* hidapi_ = nullptr;
    std::string whyNot_;
    bool initialised_ = false;
    hid_device* device_ = nullptr;
};

}  // namespace

std::unique_ptr<HidTransport> MakeHidapiTransport() { return std::make_unique<HidapiTransport>(); }

}  // namespace retrosig
