#pragma once
// The update feed's signed envelope and the manifest inside it, the trusted keys and the version
// texts: verify_update_envelope turns a fetched body into a newer Manifest, up to date, or an
// UpdateErrorKind. Nothing here touches the network or files.
//
// Envelope: {"kid": string|null (optional), "manifest": base64url text, "sig": base64url text}.
// Manifest (the decoded bytes of "manifest"): "v" (1), "channel", "product", "platform",
// "version", "url" (https only), "sha256" (64 hex digits), "size" (1..419430400), and the optional
// texts "pub_date", "notes_en", "notes_th". In both, keys are exact, unknown keys are ignored, a
// listed key given twice or an integer written as a fraction, exponent, negative or too wide value
// makes the document invalid. The manifest is parsed only after its signature verified.
//
// Trusted keys in text form: "id=KEY;id2=KEY2", each KEY 32 bytes in base64url (43 characters);
// blanks around entries, ids and keys are ignored.
//
// Pure functions; a TrustedKeys list is built once and then only read, from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.h"

namespace lumeto {

enum class UpdateErrorKind : uint8_t {
  notConfigured,
  unavailable,
  badSignature,
  badManifest,
  wrongChannel,
  wrongPlatform,
  downloadFailed,
  integrityFailed,
  ioError,
  notDownloaded,  // an install asked for before an installer was downloaded (and verified)
};

// "update_not_configured", "update_unavailable", ...: what the page receives and the log shows.
std::string_view update_error_text(UpdateErrorKind kind);

inline constexpr size_t kMaxEnvelopeBytes = 65536;
inline constexpr uint64_t kMaxInstallerBytes = 419430400;

struct TrustedKey {
  std::string id;
  std::vector<uint8_t> public_key;  // 32 bytes, a valid point
  bool operator==(const TrustedKey&) const = default;
};
using TrustedKeys = std::vector<TrustedKey>;

// An empty or all-blank text is the empty list. Errors: "bad key entry 'E'", "key 'ID' is not
// base64url", "key 'ID' must be 32 bytes", "key 'ID' is not a valid Ed25519 public key" (ID as
// written before the "="); the first failing entry ends the parse.
Result<TrustedKeys, std::string> parse_trusted_keys(std::string_view text);

// Tries the keys in order (only those whose id equals `kid` when one is given); true when one
// verifies the 64-byte signature over `message`.
bool verify_with_trusted_keys(const TrustedKeys& keys, const std::optional<std::string>& kid,
                              std::span<const uint8_t> message, std::span<const uint8_t> signature);

struct Envelope {
  std::optional<std::string> kid;
  std::string manifest;
  std::string sig;
};

struct Manifest {
  uint32_t v = 0;
  std::string channel;
  std::string product;
  std::string platform;
  std::string version;
  std::string url;
  std::string sha256;
  uint64_t size = 0;
  std::optional<std::string> pub_date;
  std::optional<std::string> notes_en;
  std::optional<std::string> notes_th;
  bool operator==(const Manifest&) const = default;
};

// The failure detail is never shown: every failure is a bad manifest.
Result<Envelope, std::string> parse_envelope(std::span<const uint8_t> bytes);
Result<Manifest, std::string> parse_manifest(std::span<const uint8_t> bytes);

struct ParsedVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  bool pre_release = false;
  bool operator==(const ParsedVersion&) const = default;
};

// "1.2.3", "v1.2.3", " 01.2.3-rc1+x ": three decimal numbers; a "-" anywhere marks a pre-release.
std::optional<ParsedVersion> parse_version(std::string_view text);
// Numbers first; with equal numbers only a release is newer than a pre-release.
bool is_newer_version(std::string_view a, std::string_view b);

struct UpdateExpectations {
  std::string channel;
  std::string product;
  std::string platform;
  std::string current_version;
};

struct UpToDate {};
using EnvelopeOutcome = std::variant<Manifest, UpToDate>;

Result<EnvelopeOutcome, UpdateErrorKind> verify_update_envelope(std::span<const uint8_t> body, const TrustedKeys& keys,
                                                                const UpdateExpectations& expected);

}  // namespace lumeto
