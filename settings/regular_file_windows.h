#pragma once

#include <string>

namespace retrosig {

// The check behind OpenRegularForWriting on Windows, for writers that open the file their own
// way: false with `detail` set when `path` names a folder or a device (CON, NUL, COM1) rather
// than a regular file or nothing yet.
bool MayBecomeRegularFile(const std::string& path, std::string& detail);

}  // namespace retrosig
