/*
 * Decides whether an update feed's answer offers an installer this program may fetch. The body is
 * parsed as an envelope, its manifest field is decoded, and the signature is checked over those
 * decoded bytes before they are parsed as JSON. Parsing settles only the shape of the fields;
 * their values are judged afterwards against the caller's expectations and the running version.
 * The parse helpers explain failures in text, which verify_update_envelope reduces to an error
 * kind. There is no shared mutable state, so calls are independent.
 */
#include "core/update/manifest.h"

#include <array>
#include <charconv>
#include <limits>

#include "core/base/utf8.h"
#include "core/json/value.h"
#include "core/update/crypto.h"

namespace lumeto {
namespace {

// Indexed by the numeric value of UpdateErrorKind, so the order here must follow the enumerators.
constexpr std::array<std::string_view, 10> kErrorTexts{
    "update_not_configured", "update_unavailable",    "update_bad_signature",   "update_bad_manifest",
    "update_wrong_channel",  "update_wrong_platform", "update_download_failed", "update_integrity_failed",
    "update_io_error",       "update_not_downloaded",
};

// An object whose listed keys each occur at most once; unlisted keys are ignored.
Result<const json::Value*, std::string> read_object(std::span<const uint8_t> bytes,
                                                    std::span<const std::string_view> listed, json::Value& storage) {
  auto parsed = json::parse_file(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!parsed) return fail(std::move(parsed).error());
  // The document moves into the caller's storage because the returned pointer refers to it; the
  // storage must outlive the result.
  storage = std::move(parsed).value();
  if (!storage.is_object()) return fail(std::string("not an object"));
  for (std::string_view key : listed) {
    int seen = 0;
    // Counts members directly, since a lookup by key returns a single value and would hide a
    // second "sig" or "url".
    for (const auto& m : storage.members()) seen += m.first == key;
    if (seen > 1) return fail("duplicate field `" + std::string(key) + "`");
  }
  return &storage;
}

Result<std::string, std::string> required_string(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (!v) return fail("missing field `" + std::string(key) + "`");
  // An explicit null is also refused here, unlike in optional_string.
  if (!v->is_string()) return fail("invalid type for `" + std::string(key) + "`");
  return v->as_string();
}

Result<std::optional<std::string>, std::string> optional_string(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  // A missing key and a null both mean no value; any other type that is not a string is an error.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return fail("invalid type for `" + std::string(key) + "`");
  return std::optional<std::string>(v->as_string());
}

// Only the integer form counts: the reader keeps fractions, exponents and wide values as floats.
Result<uint64_t, std::string> required_uint(const json::Value& obj, std::string_view key, uint64_t max) {
  const json::Value* v = obj.find(key);
  if (!v) return fail("missing field `" + std::string(key) + "`");
  // `max` itself is allowed. A value written as 1.0 is refused even though it is whole.
  if (v->type() != json::Value::Type::uint || v->as_uint() > max)
    return fail("invalid value for `" + std::string(key) + "`");
  return v->as_uint();
}

// Accepts both letter cases, which is why the installer compares digests without regard to case.
bool is_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Only a view: the vector must outlive the span.
std::span<const uint8_t> bytes_of(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

}  // namespace

std::string_view update_error_text(UpdateErrorKind kind) { return kErrorTexts[static_cast<size_t>(kind)]; }

// Reads entries of the form id=key separated by ";". One bad entry fails the whole list, so a
// mistyped key is reported and not silently left out. Empty text gives an empty list, which
// verify_update_envelope answers with notConfigured.
Result<TrustedKeys, std::string> parse_trusted_keys(std::string_view text) {
  TrustedKeys keys;
  size_t start = 0;
  // `<=` allows a last, empty piece. For "a=K;" the first pass moves start from 0 to 4, the text's
  // size; the second finds nothing, moves it to 5 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = utf8_trim_white_space(text.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    // Splits at the first "=". Any later one, such as base64 padding, stays in the key part and
    // makes the decoding fail.
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return fail("bad key entry '" + std::string(piece) + "'");
    const std::string written_id(piece.substr(0, eq));
    auto key = decode_base64url(utf8_trim_white_space(piece.substr(eq + 1)));
    if (!key) return fail("key '" + written_id + "' is not base64url");
    if (key->size() != kEd25519PublicKeyBytes) return fail("key '" + written_id + "' must be 32 bytes");
    // Checked when the list is read, so an unusable key gives a clear message now and not a failed
    // signature later.
    if (!is_ed25519_public_key(*key)) return fail("key '" + written_id + "' is not a valid Ed25519 public key");
    keys.push_back({std::string(utf8_trim_white_space(written_id)), std::move(*key)});
  }
  return keys;
}

bool verify_with_trusted_keys(const TrustedKeys& keys, const std::optional<std::string>& kid,
                              std::span<const uint8_t> message, std::span<const uint8_t> signature) {
  if (signature.size() != kEd25519SignatureBytes) return false;
  for (const TrustedKey& k : keys) {
    // A `kid` narrows the search to keys with that id, and several keys may share one. With no
    // `kid` each key is tried; with an unknown one none is, and the result is false.
    if (kid && k.id != *kid) continue;
    if (verify_ed25519(message, signature, bytes_of(k.public_key))) return true;
  }
  return false;
}

Result<Envelope, std::string> parse_envelope(std::span<const uint8_t> bytes) {
  static constexpr std::array<std::string_view, 3> kListed{"kid", "manifest", "sig"};
  json::Value storage;
  // `obj` points into `storage`, so both stay in scope until the strings are copied out.
  auto obj = read_object(bytes, kListed, storage);
  if (!obj) return fail(std::move(obj).error());
  Envelope e;
  auto kid = optional_string(**obj, "kid");
  auto manifest = required_string(**obj, "manifest");
  auto sig = required_string(**obj, "sig");
  if (!kid) return fail(std::move(kid).error());
  if (!manifest) return fail(std::move(manifest).error());
  if (!sig) return fail(std::move(sig).error());
  e.kid = std::move(*kid);
  e.manifest = std::move(*manifest);
  e.sig = std::move(*sig);
  return e;
}

Result<Manifest, std::string> parse_manifest(std::span<const uint8_t> bytes) {
  // Every field read below must be listed here, or a duplicate of it would go unnoticed.
  static constexpr std::array<std::string_view, 11> kListed{
      "v", "channel", "product", "platform", "version", "url", "sha256", "size", "pub_date", "notes_en", "notes_th"};
  json::Value storage;
  auto obj = read_object(bytes, kListed, storage);
  if (!obj) return fail(std::move(obj).error());
  const json::Value& o = **obj;
  Manifest m;
  // The limit keeps the cast below exact: 4294967296 is refused, where the cast would have turned
  // it into 0.
  auto v = required_uint(o, "v", std::numeric_limits<uint32_t>::max());
  if (!v) return fail(std::move(v).error());
  m.v = static_cast<uint32_t>(*v);
  // Pairs each key with the member it fills. The first missing or mistyped field in this order is
  // the one reported.
  std::pair<std::string_view, std::string*> texts[] = {{"channel", &m.channel},   {"product", &m.product},
                                                       {"platform", &m.platform}, {"version", &m.version},
                                                       {"url", &m.url},           {"sha256", &m.sha256}};
  for (auto& [key, out] : texts) {
    auto s = required_string(o, key);
    if (!s) return fail(std::move(s).error());
    *out = std::move(*s);
  }
  auto size = required_uint(o, "size", std::numeric_limits<uint64_t>::max());
  if (!size) return fail(std::move(size).error());
  m.size = *size;
  std::pair<std::string_view, std::optional<std::string>*> optionals[] = {
      {"pub_date", &m.pub_date}, {"notes_en", &m.notes_en}, {"notes_th", &m.notes_th}};
  for (auto& [key, out] : optionals) {
    auto s = optional_string(o, key);
    if (!s) return fail(std::move(s).error());
    *out = std::move(*s);
  }
  return m;
}

std::optional<ParsedVersion> parse_version(std::string_view text) {
  std::string_view s = utf8_trim_white_space(text);
  while (s.starts_with('v')) s.remove_prefix(1);
  ParsedVersion p;
  p.pre_release = s.find('-') != std::string_view::npos;
  // Drops everything from the first "+" or "-": "1.2.3-rc.1" leaves "1.2.3". With neither present
  // the whole text stays.
  s = s.substr(0, s.find_first_of("+-"));
  uint64_t* parts[] = {&p.major, &p.minor, &p.patch};
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = i < 2 ? s.find('.') : s.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view digits = s.substr(0, dot);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *parts[i]);
    // A number too large for 64 bits ends here and gives no version instead of a wrapped one.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    s = i < 2 ? s.substr(dot + 1) : std::string_view();
  }
  return p;
}

bool is_newer_version(std::string_view a, std::string_view b) {
  const auto pa = parse_version(a);
  const auto pb = parse_version(b);
  // A version that cannot be read is never newer and never older.
  if (!pa || !pb) return false;
  if (pa->major != pb->major) return pa->major > pb->major;
  if (pa->minor != pb->minor) return pa->minor > pb->minor;
  if (pa->patch != pb->patch) return pa->patch > pb->patch;
  // With equal numbers only a release beats a pre-release: 1.2.3 is newer than 1.2.3-rc1, but
  // 1.2.3-rc2 is not newer than 1.2.3-rc1.
  return !pa->pre_release && pb->pre_release;
}

Result<EnvelopeOutcome, UpdateErrorKind> verify_update_envelope(std::span<const uint8_t> body, const TrustedKeys& keys,
                                                                const UpdateExpectations& expected) {
  using K = UpdateErrorKind;
  if (keys.empty()) return K::notConfigured;
  // Bounds the work before any parsing of unsigned input.
  if (body.size() > kMaxEnvelopeBytes) return K::badManifest;
  auto envelope = parse_envelope(body);
  if (!envelope) return K::badManifest;
  const auto manifest_bytes = decode_base64url(envelope->manifest);
  if (!manifest_bytes) return K::badManifest;
  const auto sig = decode_base64url(envelope->sig);
  // Undecodable signature text counts as a bad signature, while undecodable manifest text counts
  // as a bad manifest.
  if (!sig) return K::badSignature;
  // Must stay ahead of parse_manifest: no field is read, and no channel or platform error is
  // given, until the bytes are known to be signed.
  if (!verify_with_trusted_keys(keys, envelope->kid, bytes_of(*manifest_bytes), bytes_of(*sig))) return K::badSignature;
  // Parses the same decoded bytes the signature covered, not a second decoding.
  auto parsed = parse_manifest(bytes_of(*manifest_bytes));
  if (!parsed) return K::badManifest;
  Manifest& m = *parsed;
  // The format version comes first, as the other fields only have their known meaning in version
  // 1.
  if (m.v != 1 || m.product != expected.product || !parse_version(m.version)) return K::badManifest;
  if (m.channel != expected.channel) return K::wrongChannel;
  if (m.platform != expected.platform) return K::wrongPlatform;
  if (!is_hex_digest(m.sha256) || !m.url.starts_with("https://")) return K::badManifest;
  if (m.size == 0 || m.size > kMaxInstallerBytes) return K::badManifest;
  // An equal or older version is a normal outcome and not an error, so a validly signed older
  // manifest cannot cause a downgrade. The same answer results when the current version cannot be
  // parsed.
  if (!is_newer_version(m.version, expected.current_version)) return EnvelopeOutcome(UpToDate{});
  return EnvelopeOutcome(std::move(m));
}

}  // namespace lumeto
