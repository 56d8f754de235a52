#pragma once

#include <string>

namespace retrosig {

// The POSIX opener behind OpenRegularForWriting, for writers that want the bare descriptor:
// creates or empties `path` only if it is (or becomes) a regular file, without blocking on a
// FIFO. The descriptor is blocking again once returned. -1 with `detail` set when it cannot.
int OpenRegularDescriptorForWriting(const std::string& path, std::string& detail);

}  // namespace retrosig
