#pragma once
// Tests only: the test signing key and signed envelopes of the update tests, and the loopback HTTPS
// server they share with the other HTTPS tests (core/testing/loopback_https_server.h).
//
// Header-only, so that no test code reaches the program's libraries; the test executable links
// libssl itself.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/testing/loopback_https_server.h"
#include "core/update/crypto.h"

namespace lumeto::testing {

// A fixed Ed25519 key pair from a seed, for signing manifests in tests; never a release key.
struct TestSigningKey {
  std::vector<uint8_t> public_key = std::vector<uint8_t>(32);
  std::vector<uint8_t> secret_key = std::vector<uint8_t>(64);

  explicit TestSigningKey(uint8_t seed_byte = 7) {
    if (sodium_init() < 0) std::abort();
    std::vector<uint8_t> seed(32, seed_byte);
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  }
  std::vector<uint8_t> sign(std::string_view message) const {
    std::vector<uint8_t> sig(64);
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                         secret_key.data());
    return sig;
  }
  std::string public_b64() const { return encode_base64url(public_key); }
};

inline std::string b64(std::string_view s) {
  return encode_base64url({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

inline std::string sha256_hex(std::string_view s) {
  Sha256 sha;
  sha.update({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  return encode_hex_lower(*sha.finish());
}

// {"kid":...,"manifest":...,"sig":...} with the manifest signed by `key`.
inline std::string signed_envelope(const TestSigningKey& key, std::string_view manifest_json,
                                   std::string_view kid = "test") {
  std::string e = "{";
  if (!kid.empty()) e += "\"kid\":\"" + std::string(kid) + "\",";
  return e + "\"manifest\":\"" + b64(manifest_json) + "\",\"sig\":\"" + encode_base64url(key.sign(manifest_json)) +
         "\"}";
}

}  // namespace lumeto::testing
