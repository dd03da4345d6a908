// Ed25519 signature check (pure Ed25519, no context, no pre-hash).
#pragma once

#include <string>

namespace upd {

// True when `signature` (R in bytes 0-31, S in 32-63) was made over
// `message` by the secret key of the 32-byte public `key`. Accepts S up to
// 2^253 (not only below the group order) and reduces a key's y of p or more.
bool ed25519Verify(const unsigned char key[32], const std::string& message, const unsigned char signature[64]);

}  // namespace upd
