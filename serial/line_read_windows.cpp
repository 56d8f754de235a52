/*
 * On Windows the link reads a port itself exactly when that port has no modem lines.
 */
#include "serial/line_read.h"

namespace retrosig {

bool LinkReadsItself(bool noModemLines) { return noModemLines; }

}  // namespace retrosig
