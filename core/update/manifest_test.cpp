// The envelope check as a table of signed manifests (signed here by a fixed test key), the strict
// signature rules, the key list's text form and the version order.
#include "core/update/manifest.h"

#include <gtest/gtest.h>

#include <map>

#include "core/testing/https_test_server.h"
#include "core/update/crypto.h"

namespace lumeto {
namespace {

using testing::b64;
using testing::signed_envelope;
using testing::TestSigningKey;
using K = UpdateErrorKind;

// These match the defaults of manifest(), and 0.1.0 lies below its default "0.2.0", so an
// unchanged manifest comes out as "newer" and a row fails only through the field it overrides.
const UpdateExpectations kExpected{"production", "RWLM", "linux-x86_64", "0.1.0"};
// No installer is hashed in these tests, so only the form counts: 64 hex digits.
const std::string kDigest(64, 'a');

// The fields of a valid manifest in order, as JSON text; an override replaces a value, an empty
// override removes the key.
std::string manifest(std::map<std::string, std::string> over = {}, std::string extra = "") {
  // Values are raw JSON text, strings with their own quotes, so a case can write 1.0, -1 or 1e1
  // exactly as a feed would send it.
  const std::vector<std::pair<std::string, std::string>> base{{"v", "1"},
                                                              {"channel", "\"production\""},
                                                              {"product", "\"RWLM\""},
                                                              {"platform", "\"linux-x86_64\""},
                                                              {"version", "\"0.2.0\""},
                                                              {"url", "\"https://example.invalid/i\""},
                                                              {"sha256", "\"" + kDigest + "\""},
                                                              {"size", "10"},
                                                              {"notes_en", "\"Faster\""}};
  std::string out = "{";
  for (const auto& [k, v] : base) {
    // The lookup goes from base to override, so an override for a key that is not in base has no
    // effect; such keys have to come in through `extra`.
    auto it = over.find(k);
    const std::string value = it == over.end() ? v : it->second;
    if (value.empty()) continue;
    // Tests for text beyond the opening brace rather than for the first field, so the commas stay
    // right even when "v" itself is removed.
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + value;
  }
  // `extra` goes in verbatim before the closing brace and must bring its own leading comma. It is
  // also the way to write a key twice, which a map of overrides cannot express.
  return out + extra + "}";
}

// An envelope whose kid differs from `id` finds no key to try, which the "nobody" row relies on.
TrustedKeys keys_of(const TestSigningKey& k, std::string id = "test") { return {{std::move(id), k.public_key}}; }

// The span borrows from `s`. A temporary string passed here lives until the end of the full
// expression, long enough for a nested call but not for a stored span.
std::span<const uint8_t> bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The outcome as text: the code's text, "up to date" or "newer".
std::string outcome(const std::string& body, const TrustedKeys& keys) {
  auto r = verify_update_envelope(bytes(body), keys, kExpected);
  if (!r) return std::string(update_error_text(r.error()));
  return std::holds_alternative<UpToDate>(*r) ? "up to date" : "newer";
}

// Rows built with env() sign the altered manifest, so they pass the signature check and reach the
// field checks. Rows that assemble the envelope by hand aim at the envelope and signature text
// instead.
TEST(UpdateEnvelope, EdgeTable) {
  const TestSigningKey key;
  // This key never enters `keys`, so an envelope it signs is well formed and correctly signed, yet
  // must be refused.
  const TestSigningKey other(9);
  const TrustedKeys keys = keys_of(key);
  auto env = [&](const std::string& m) { return signed_envelope(key, m); };
  const std::string good = env(manifest());
  // The signature covers the manifest's JSON bytes, not their base64url text. In the row with
  // padding after the manifest the signature is therefore good, and the padding alone causes the
  // refusal.
  const std::vector<uint8_t> good_sig = key.sign(manifest());
  const std::string sig_of_good = encode_base64url(good_sig);
  // Rows with two faults pin the order of the checks: product before channel, platform before
  // sha256. Sizes sit on the borders: 419430400 passes and 419430401 does not, while
  // 18446744073709551616 is 2^64, one more than uint64_t holds. good.substr(1) drops the opening
  // brace, so a second "manifest" key can be placed in front of a complete envelope.
  struct Case {
    const char* what;
    std::string body;
    std::string expect;
  } cases[] = {
      {"valid, newer", good, "newer"},
      {"white space after the envelope", good + " \t\r\n", "newer"},
      {"other text after the envelope", good + " x", "update_bad_manifest"},
      {"not an object", "[]", "update_bad_manifest"},
      {"repeated manifest key", "{\"manifest\":\"" + b64(manifest()) + "\"," + good.substr(1), "update_bad_manifest"},
      {"padding after the manifest", "{\"manifest\":\"" + b64(manifest()) + "=\",\"sig\":\"" + sig_of_good + "\"}",
       "update_bad_manifest"},
      {"padding after the signature", "{\"manifest\":\"" + b64(manifest()) + "\",\"sig\":\"" + sig_of_good + "==\"}",
       "update_bad_signature"},
      {"signature of 63 bytes",
       "{\"manifest\":\"" + b64(manifest()) + "\",\"sig\":\"" + encode_base64url(std::span(good_sig).first(63)) + "\"}",
       "update_bad_signature"},
      {"signature of another key", signed_envelope(other, manifest()), "update_bad_signature"},
      {"kid naming no trusted key", signed_envelope(key, manifest(), "nobody"), "update_bad_signature"},
      {"kid absent tries every key", signed_envelope(key, manifest(), ""), "newer"},
      {"kid null tries every key", "{\"kid\":null," + signed_envelope(key, manifest(), "").substr(1), "newer"},
      {"manifest not JSON, but signed", env("{"), "update_bad_manifest"},
      {"v is 2", env(manifest({{"v", "2"}})), "update_bad_manifest"},
      {"v written as a fraction", env(manifest({{"v", "1.0"}})), "update_bad_manifest"},
      {"size missing", env(manifest({{"size", ""}})), "update_bad_manifest"},
      {"size negative", env(manifest({{"size", "-1"}})), "update_bad_manifest"},
      {"size with an exponent", env(manifest({{"size", "1e1"}})), "update_bad_manifest"},
      {"size beyond 64 bits", env(manifest({{"size", "18446744073709551616"}})), "update_bad_manifest"},
      {"size 0", env(manifest({{"size", "0"}})), "update_bad_manifest"},
      {"size at the cap", env(manifest({{"size", "419430400"}})), "newer"},
      {"size above the cap", env(manifest({{"size", "419430401"}})), "update_bad_manifest"},
      {"repeated size", env(manifest({}, ",\"size\":10")), "update_bad_manifest"},
      {"unknown key ignored", env(manifest({}, ",\"extra\":[1,2]")), "newer"},
      {"notes of the wrong type", env(manifest({{"notes_en", "3"}})), "update_bad_manifest"},
      {"wrong product before wrong channel", env(manifest({{"product", "\"XX\""}, {"channel", "\"staging\""}})),
       "update_bad_manifest"},
      {"wrong channel", env(manifest({{"channel", "\"staging\""}})), "update_wrong_channel"},
      {"wrong platform before bad sha256", env(manifest({{"platform", "\"windows-x86_64\""}, {"sha256", "\"xyz\""}})),
       "update_wrong_platform"},
      {"sha256 upper case", env(manifest({{"sha256", "\"" + std::string(64, 'A') + "\""}})), "newer"},
      {"sha256 of 63 digits", env(manifest({{"sha256", "\"" + std::string(63, 'a') + "\""}})), "update_bad_manifest"},
      {"url over http", env(manifest({{"url", "\"http://example.invalid/i\""}})), "update_bad_manifest"},
      {"url scheme in capitals", env(manifest({{"url", "\"HTTPS://example.invalid/i\""}})), "update_bad_manifest"},
      {"version no version", env(manifest({{"version", "\"1.2\""}})), "update_bad_manifest"},
      {"version equal", env(manifest({{"version", "\"0.1.0\""}})), "up to date"},
      {"version older", env(manifest({{"version", "\"0.0.9\""}})), "up to date"},
      {"version pre-release of the current", env(manifest({{"version", "\"0.1.0-beta\""}})), "up to date"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and `what` names the row that failed.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.body, keys), c.expect) << c.what;
}

TEST(UpdateEnvelope, SizeLimitAndEmptyKeyList) {
  const TestSigningKey key;
  const std::string good = signed_envelope(key, manifest());
  // Trailing spaces are allowed after the envelope, so padding to exactly 65536 bytes keeps it
  // valid, and one more space changes nothing but the length.
  std::string at_limit = good + std::string(kMaxEnvelopeBytes - good.size(), ' ');
  EXPECT_EQ(outcome(at_limit, keys_of(key)), "newer");
  EXPECT_EQ(outcome(at_limit + " ", keys_of(key)), "update_bad_manifest");
  // The body is too long as well, so this answer shows that the empty key list is looked at before
  // the size; the next line shows the same for an empty body.
  EXPECT_EQ(outcome(at_limit + " ", {}), "update_not_configured");
  EXPECT_EQ(outcome("", {}), "update_not_configured");
}

TEST(UpdateEnvelope, KeepsEveryFieldOfANewerManifest) {
  const TestSigningKey key;
  // The default notes_en is removed first, so the null in the extra text is its only occurrence.
  // Otherwise the repeated key would make the manifest invalid.
  const std::string m = manifest({{"notes_en", ""}},
                                 ",\"pub_date\":\"2026-12-01\",\"notes_th\":\"เร็วขึ้น\",\"notes_en\":null");
  auto r = verify_update_envelope(bytes(signed_envelope(key, m)), keys_of(key), kExpected);
  ASSERT_TRUE(r);
  const Manifest& got = std::get<Manifest>(*r);
  EXPECT_EQ(got.version, "0.2.0");
  EXPECT_EQ(got.size, 10u);
  EXPECT_EQ(got.pub_date, "2026-12-01");
  // A null for an optional text reads the same as a missing key.
  EXPECT_EQ(got.notes_en, std::nullopt);
  EXPECT_EQ(got.notes_th, "เร็วขึ้น");
}

// Signatures that lax verifiers accept: the identity as public key and R with S = 0 (verifies any
// message when small-order keys are not refused), and S + L (the same signature written
// non-canonically).
TEST(UpdateSignature, SmallOrderAndNonCanonicalSignaturesAreRefused) {
  const std::string msg = manifest();
  // The identity point is encoded as y = 1 with the lowest byte first, hence the single 1 in byte
  // 0. With key and R both the identity and S = 0, both sides of the verification equation are the
  // identity whatever the message hash is.
  std::vector<uint8_t> identity(32, 0);
  identity[0] = 1;
  std::vector<uint8_t> forged(64, 0);
  forged[0] = 1;  // R = identity, S = 0
  EXPECT_FALSE(verify_ed25519(bytes(msg), forged, identity));
  // No kid is given, so the id filter cannot be what refuses this key.
  EXPECT_FALSE(verify_with_trusted_keys({{"", identity}}, std::nullopt, bytes(msg), forged));
  EXPECT_FALSE(is_ed25519_public_key(identity));

  const TestSigningKey key;
  std::vector<uint8_t> sig = key.sign(msg);
  // Establishes that the untouched signature verifies, so the refusals below come from the change
  // to S alone.
  ASSERT_TRUE(verify_ed25519(bytes(msg), sig, key.public_key));
  // Least significant byte first, like S in bytes 32 to 63 of the signature, so the loop can add
  // index by index.
  static constexpr uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                         0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                         0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // Schoolbook addition byte by byte: 0xf0 + 0xed is 0x1dd, which stores 0xdd and carries 1 into
  // the next byte.
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = sig[32 + i] + kOrder[i] + carry;
    sig[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  // A carry out of the last byte would mean a truncated sum, no longer S + L, and the test would
  // then prove something else.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(verify_ed25519(bytes(msg), sig, key.public_key));
  EXPECT_FALSE(verify_with_trusted_keys(keys_of(key), std::nullopt, bytes(msg), sig));
  const std::string body = "{\"manifest\":\"" + b64(msg) + "\",\"sig\":\"" + encode_base64url(sig) + "\"}";
  EXPECT_EQ(outcome(body, keys_of(key)), "update_bad_signature");
}

// Three characters hold 18 bits, two bytes and 2 spare bits that must be zero: "TWE" ends in
// 000100 and passes, "TWF" ends in 000101 and fails. A lone "T" has only 6 bits, less than one
// byte.
TEST(UpdateBase64Url, DecodesStrictly) {
  EXPECT_EQ(decode_base64url("TWFu"), (std::vector<uint8_t>{'M', 'a', 'n'}));
  EXPECT_EQ(decode_base64url("TWE"), (std::vector<uint8_t>{'M', 'a'}));
  EXPECT_EQ(decode_base64url("-_8"), (std::vector<uint8_t>{0xfb, 0xff}));
  for (const char* bad : {"TWE=", "TW E", "TWF", "TWE\n", "+/8", "T", "TWF\xc3\xa9"})
    EXPECT_FALSE(decode_base64url(bad)) << bad;
}

TEST(UpdateTrustedKeys, TextForm) {
  const TestSigningKey a, b(9);
  const std::string ka = a.public_b64(), kb = b.public_b64();
  // 256 bits fill 42 characters and 4 bits of the 43rd, whose 2 low bits must be zero. The "bits"
  // row below ends in "B", which sets one of them.
  ASSERT_EQ(ka.size(), 43u);
  EXPECT_EQ(*parse_trusted_keys(""), TrustedKeys{});
  EXPECT_EQ(*parse_trusted_keys(" ; ;; "), TrustedKeys{});
  EXPECT_EQ(*parse_trusted_keys(" one = " + ka + " ; two=" + kb + ";"),
            (TrustedKeys{{"one", a.public_key}, {"two", b.public_key}}));
  // An empty id is accepted as long as the "=" is there.
  EXPECT_EQ(*parse_trusted_keys("=" + ka), (TrustedKeys{{"", a.public_key}}));
  std::vector<uint8_t> identity(32, 0);
  identity[0] = 1;
  // An entry splits at its first "=", so "a=b=c" has the id "a" and the key text "b=c". One bad
  // entry fails the list even after a good one, as in the first row.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"ok=" + ka + "; noequals ", "bad key entry 'noequals'"},
      {"a=b=c", "key 'a' is not base64url"},
      {"x =" + ka + "=", "key 'x ' is not base64url"},
      {"bits=" + ka.substr(0, 42) + "B", "key 'bits' is not base64url"},
      {"long=" + ka + "AAAA", "key 'long' must be 32 bytes"},
      {"id=" + encode_base64url(identity), "key 'id' is not a valid Ed25519 public key"},
  };
  for (const Case& c : cases) {
    auto r = parse_trusted_keys(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(UpdateVersion, ParsesAndOrders) {
  EXPECT_EQ(parse_version("01.002.3"), (ParsedVersion{1, 2, 3, false}));
  // Repeated leading "v"s are dropped, and the "-" counts even inside the build text after "+".
  EXPECT_EQ(parse_version("vv1.2.3+build-5"), (ParsedVersion{1, 2, 3, true}));
  EXPECT_EQ(parse_version("1.2.3+build"), (ParsedVersion{1, 2, 3, false}));
  // Only a lower-case "v" is a prefix, and a number too wide for 64 bits gives no version instead
  // of wrapping around.
  for (const char* none : {"1.2", "1.2.3.4", "V1.2.3", "1..3", "1.2.x", "", "1.2.99999999999999999999"})
    EXPECT_EQ(parse_version(none), std::nullopt) << none;
  // "0.1.1-rc1" is newer because 0.1.1 already beats 0.1.0; the pre-release mark matters only when
  // the numbers are equal.
  for (const char* newer : {"0.1.1", "v0.1.1", "1.0.0", "0.1.1-rc1", " 0.2.0 "})
    EXPECT_TRUE(is_newer_version(newer, "0.1.0")) << newer;
  for (const char* not_newer : {"0.1.0", "0.0.9", "0.1.0-beta", "junk"})
    EXPECT_FALSE(is_newer_version(not_newer, "0.1.0")) << not_newer;
  // Pre-release names are not compared, so with equal numbers neither side is newer in either
  // direction.
  EXPECT_FALSE(is_newer_version("1.2.3-a", "1.2.3-b"));
  EXPECT_FALSE(is_newer_version("1.2.3-b", "1.2.3-a"));
  EXPECT_TRUE(is_newer_version("1.2.3", "1.2.3-a"));
}

}  // namespace
}  // namespace lumeto
