#pragma once
#include <cstddef>

namespace kit {

// Fills `out` with `count` bytes from the operating system's cryptographically secure source
// (through OpenSSL's generator, which reseeds itself in a forked child). Identifiers that others
// must not guess or share (asset identifiers, temporary names, user ids, authorisation codes,
// token ids, database keys) take their randomness from here, never from a seeded engine whose
// state a forked process would inherit. Stops the app when no secure randomness is to be had.
void secureRandomBytes(void* out, size_t count);

}  // namespace kit
