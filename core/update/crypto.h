#pragma once
// The updater's primitives: strict base64url, Ed25519 verification in the strict form, SHA-256 and
// lower-case hexadecimal.
//
// Base64url is the RFC 4648 URL-safe alphabet without padding, decoded strictly: a padding "=",
// white space, any other character outside the alphabet, an impossible length or a last character
// whose unused bits are not zero makes the text invalid. Ed25519 is libsodium's verification, which
// refuses S at or above the group order, an R or public key of small order and non-canonical
// encodings. SHA-256 goes through OpenSSL's EVP digest (it uses the CPU's SHA instructions).
//
// Pure functions and a digest object owned by its caller; any thread. Nothing here throws: failures
// are none or false.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumeto {

inline constexpr size_t kEd25519PublicKeyBytes = 32;
inline constexpr size_t kEd25519SignatureBytes = 64;

std::optional<std::vector<uint8_t>> decode_base64url(std::string_view text);
std::string encode_base64url(std::span<const uint8_t> bytes);

// Whether 32 bytes decode to a point of the curve usable as a public key (canonical, not of small order).
bool is_ed25519_public_key(std::span<const uint8_t> key);

// False for a signature or key of the wrong length, as for any signature that does not verify.
bool verify_ed25519(std::span<const uint8_t> message, std::span<const uint8_t> signature,
                    std::span<const uint8_t> public_key);

std::string encode_hex_lower(std::span<const uint8_t> bytes);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False once the digest has failed (it then stays failed).
  bool update(std::span<const uint8_t> bytes);
  std::optional<std::array<uint8_t, 32>> finish();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
  bool ok_ = true;
};

}  // namespace lumeto
