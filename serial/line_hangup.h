#pragma once

namespace retrosig {

// True when the OS says the open line behind `handle` has hung up: an adapter pulled out,
// or the far end of a pty gone. Asks without waiting. Qt reports such a loss only when a read
// or write meets it, and on a silent line with a stale errno it can even pass for "try again".
bool LineHungUp(long long handle);

}  // namespace retrosig
