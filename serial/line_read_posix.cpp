#include "serial/line_read.h"

namespace retrosig {

// QSerialPort polls the descriptor itself and reads every byte.
bool LinkReadsItself(bool) { return false; }

}  // namespace retrosig
