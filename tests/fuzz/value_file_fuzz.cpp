// Whatever bytes a settings file holds, reading it must end in a value the text really
// says or in a fault the status line can show, never in a crash or a read past the data.
// The verdict is checked against a plain model of the first item, written apart from the
// reader so that both do not share a mistake.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/value_file.h"

namespace retrosig {
namespace {

// Files up to this size are read whole; larger ones only by their head, so the file
// reader is compared with the parser only below it.
constexpr std::size_t kWholeFile = 4096;

// The reader takes a path: an in-memory file reached through /proc leaves nothing on
// disk when a finding kills the fuzzer.
int g_memory_file = -1;
std::string g_memory_path;

[[noreturn]] void Fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "value_file_fuzz: %s (input of %zu bytes)\n", what, input.size());
    std::abort();
}

struct Verdict {
    ValueFileError error = ValueFileError::None;
    int value = 0;
};

Verdict Model(std::string_view content) {
    const std::string_view bom = "\xEF\xBB\xBF";
    if (content.substr(0, bom.size()) == bom) content.remove_prefix(bom.size());
    const std::size_t start = content.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {ValueFileError::Empty};
    const std::size_t end = content.find_first_of(" \t,\r\n", start);
    const std::string_view item = content.substr(start, end - start);
    if (item.empty()) return {ValueFileError::Empty};

    const bool negative = item.front() == '-';
    std::string_view digits = item.substr(negative ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return {ValueFileError::NotANumber};
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 5) return {ValueFileError::OutOfRange};
    int magnitude = 0;
    for (char c : digits) magnitude = magnitude * 10 + (c - '0');
    const int value = negative ? -magnitude : magnitude;
    if (value < -32768 || value > 32767) return {ValueFileError::OutOfRange};
    return {ValueFileError::None, value};
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += length;
    }
    return true;
}

void CheckVerdict(const ValueRead& read, std::string_view input) {
    const Verdict expected = Model(input);
    if (read.error != expected.error) Fail("wrong fault for the first item", input);
    if (read.ok() && read.value != expected.value) Fail("value not the one written", input);
    if (read.ok()) return;

    const std::string text = DescribeValueFileError("retro.txt", read.error, read.detail);
    if (text.find("retro.txt") == std::string::npos) Fail("fault text omits the file", input);
    if (text == DescribeValueFileError("retro.txt", ValueFileError::None))
        Fail("fault text reads like no fault", input);
    if (!IsUtf8(text)) Fail("fault text is not UTF-8", input);
}

void CheckFileRead(std::string_view input, const ValueRead& parsed) {
    if (::ftruncate(g_memory_file, 0) != 0 || ::pwrite(g_memory_file, input.data(), input.size(),
                                                       0) != static_cast<ssize_t>(input.size()))
        Fail("cannot fill the in-memory file", input);
    const ValueRead read = ReadValueFile(g_memory_path);
    if (input.size() > kWholeFile) return;
    if (read.error != parsed.error || read.value != parsed.value)
        Fail("file reader and parser disagree", input);
}

}  // namespace
}  // namespace retrosig

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace retrosig;
    g_memory_file = ::memfd_create("retro.txt", 0);
    if (g_memory_file < 0) {
        std::perror("value_file_fuzz: memfd_create");
        std::abort();
    }
    g_memory_path = "/proc/self/fd/" + std::to_string(g_memory_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace retrosig;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const ValueRead parsed = ParseFirstValue(input);
    CheckVerdict(parsed, input);
    CheckFileRead(input, parsed);
    return 0;
}
