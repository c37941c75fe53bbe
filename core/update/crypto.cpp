/*
 * Decodes, verifies and hashes through libsodium and OpenSSL, reporting failure as an empty
 * optional or false. The decoder and the Ed25519 checks first pass through one shared libsodium
 * initialisation. The digest carries its state in an OpenSSL context plus a flag that
 * construction, update and finish hand along, so an early failure surfaces at finish.
 */
#include "core/update/crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

namespace lumeto {
namespace {

bool sodium_ready() {
  // sodium_init gives 1 when the library is already initialised, so just a negative result is
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<std::vector<uint8_t>> decode_base64url(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Four characters carry three bytes, so this is an upper bound: 43 characters get 43 * 3 / 4 + 3
  // = 35 bytes for a 32-byte key.
  std::vector<uint8_t> out(text.size() * 3 / 4 + 3);
  size_t len = 0;
  const char* end = nullptr;
  // No characters to ignore; the whole text must be consumed.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  // Given an end pointer, libsodium reports success even when it stops early at a foreign
  // character.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

std::string encode_base64url(std::span<const uint8_t> bytes) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

bool is_ed25519_public_key(std::span<const uint8_t> key) {
  if (!sodium_ready() || key.size() != kEd25519PublicKeyBytes) return false;
  return crypto_core_ed25519_is_valid_point(key.data()) == 1;
}

bool verify_ed25519(std::span<const uint8_t> message, std::span<const uint8_t> signature,
                    std::span<const uint8_t> public_key) {
  if (!sodium_ready()) return false;
  // libsodium receives bare pointers and reads fixed lengths from them, so both sizes must be
  // checked first.
  if (signature.size() != kEd25519SignatureBytes || public_key.size() != kEd25519PublicKeyBytes) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

std::string encode_hex_lower(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

struct Sha256::Ctx {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
  ok_ = ctx_->md && EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

bool Sha256::update(std::span<const uint8_t> bytes) {
  if (ok_ && !bytes.empty()) ok_ = EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()) == 1;
  return ok_;
}

std::optional<std::array<uint8_t, 32>> Sha256::finish() {
  std::array<uint8_t, 32> out{};
  unsigned int n = 0;
  if (!ok_ || EVP_DigestFinal_ex(ctx_->md, out.data(), &n) != 1 || n != out.size()) {
    ok_ = false;
    return std::nullopt;
  }
  ok_ = false;  // a finished digest takes no more bytes
  return out;
}

}  // namespace lumeto
