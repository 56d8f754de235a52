#pragma once

#include <optional>
#include <string_view>

namespace retrosig {

// The IO24 port entry's text as a port number: a whole decimal number from -32768 to 32767,
// with an optional leading "-". Spaces around the number are accepted (they are easy to type
// and carry no meaning); anything else, spaces inside included, is refused.
std::optional<int> ParseEntryNumber(std::string_view text);

}  // namespace retrosig
