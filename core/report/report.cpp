/*
 * Builds the JSON text of a bug report from the user's words and, if wanted, the end of the log,
 * replacing private details by placeholders. redact_text cuts a text into tokens at delimiters,
 * judges each by its shape through redact_token_parts and redact_part, and finally replaces the
 * user name across the result. build_bug_report sends the description, the steps and every log
 * line through it. Redaction comes before each cut to length, because a key or path cut short
 * might no longer be recognised.
 */
#include "core/report/report.h"

#include <unicode/uchar.h>

#include <array>

#include "core/base/utf8.h"
#include "core/io/fs.h"
#include "core/io/path.h"
#include "core/json/value.h"
#include "core/records/bug_report_results.h"

namespace lumeto {
namespace {

// Characters that end a token and are copied through unchanged. The equals sign, colon, slash, at
// sign and dot are absent on purpose of the later rules: URLs, paths, addresses and key=value
// pairs have to arrive in one piece.
bool is_delimiter(char32_t c) {
  if (is_unicode_white_space(c)) return true;
  switch (c) {
    case '"':
    case '\'':
    case '(':
    case ')':
    case ',':
    case ';':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '|':
    case '}': return true;
    default: return false;
  }
}

// Punctuation that may close a sentence right after a token; it is set aside before the rules run
// and put back after the placeholder.
bool is_trailing_punct(char c) { return c == '!' || c == '.' || c == ':' || c == '?'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Changes ASCII letters only and keeps the length, so other UTF-8 bytes stay intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// True for four or more groups of 4 to 8 upper-case letters or digits joined by dashes.
// AB12-CD34-EF56-GH78 passes; three groups, lower case or a dash at either end (an empty group)
// fail. An upper-case UUID fails through its last group of 12.
bool is_grouped_key(std::string_view core) {
  size_t groups = 0;
  size_t start = 0;
  while (true) {
    const size_t dash = core.find('-', start);
    const std::string_view g = core.substr(start,
                                           dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (g.size() < 4 || g.size() > 8) return false;
    for (char c : g)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    ++groups;
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return groups >= 4;
}

// Only path changes what follows: redact_text may then fold later tokens into the same
// placeholder.
enum class Kind : uint8_t { kept, placeholder, path };

// A kept token reports a tail of 0 even if it ends in punctuation; the tail matters only after a
// path.
struct Redacted {
  std::string text;
  Kind kind = Kind::kept;
  size_t tail = 0;  // bytes of trailing punctuation at the end of `text`
};

// Rules after the key-and-value split, for one whole part.
Redacted redact_part(std::string_view token) {
  if (token.empty()) return {};
  size_t core_len = token.size();
  while (core_len > 0 && is_trailing_punct(token[core_len - 1])) --core_len;
  // Nothing but punctuation, such as an ellipsis of dots, is left as it is; this also makes
  // core[0] valid in the rules below.
  if (core_len == 0) return {std::string(token), Kind::kept, 0};
  const std::string_view core = token.substr(0, core_len), tail = token.substr(core_len);
  const std::string lower = ascii_lower(core);
  // Puts the set-aside punctuation back, so "/a/b." becomes "<path>." with a tail of 1.
  auto placed = [&](std::string_view placeholder, Kind kind = Kind::placeholder) {
    return Redacted{std::string(placeholder) + std::string(tail), kind, tail.size()};
  };

  if (lower.starts_with("http://") || lower.starts_with("https://")) return placed("<url>");
  if (is_grouped_key(core)) return placed(kKeyPlaceholder);
  if (lower.starts_with("rwlm-") && core.size() >= 12) return placed(kKeyPlaceholder);
  if (core.size() >= 2 && is_ascii_letter(core[0]) && core[1] == ':') return placed("<path>", Kind::path);
  if (core.find('\\') != std::string_view::npos) return placed("<path>", Kind::path);
  // A second slash is required: /tmp stays, /tmp/a becomes <path>, and and/or stays because it
  // does not begin with a slash.
  if (core.size() >= 2 && core[0] == '/' && core.find('/', 1) != std::string_view::npos)
    return placed("<path>", Kind::path);
  if (core[0] == '~') return placed("<path>", Kind::path);
  if (const size_t at = core.rfind('@');
      at != std::string_view::npos && core.find('.', at + 1) != std::string_view::npos)
    return placed("<email>");
  bool all_hex = true;
  for (char c : core) all_hex = all_hex && is_hex(c);
  // Must come before the <secret> rule, or 40 hex digits could be labelled <secret> instead of
  // <id>.
  if (core.size() >= 32 && all_hex) return placed("<id>");
  if (core.size() >= 40 && !has_non_token_byte(core)) return placed("<secret>");
  static constexpr std::array<std::string_view, 14> kPictureEndings = {".jpg", ".jpeg", ".png", ".webp", ".gif",
                                                                       ".tif", ".tiff", ".bmp", ".heic", ".psd",
                                                                       ".svg", ".avif", ".raw", ".onnx"};
  if (core.size() >= 4)
    for (std::string_view e : kPictureEndings)
      if (lower.ends_with(e)) return placed("<file>");
  return {std::string(token), Kind::kept, 0};
}

// "k1=k2=...=value": every key part and the value are judged by the same rules, in one pass (a
// long line of "a=a=a=..." costs no stack). The kind and tail are those of the last part.
Redacted redact_token_parts(std::string_view token) {
  Redacted out;
  std::string_view rest = token;
  while (true) {
    const size_t eq = rest.find('=');
    const bool split = eq != std::string_view::npos && eq != 0 && eq + 1 != rest.size() &&
                       rest.substr(0, eq).find_first_of("/\\") == std::string_view::npos;
    if (!split) break;
    out.text += redact_part(rest.substr(0, eq)).text;
    out.text += '=';
    rest = rest.substr(eq + 1);
  }
  // Taking the last part's kind lets "dir=/home/ann lee/x" continue as one path after the blank.
  Redacted last = redact_part(rest);
  out.text += last.text;
  out.kind = last.kind;
  out.tail = last.tail;
  return out;
}

// A character as the user-name pass compares it: under Unicode simple case folding, which maps
// each character to one character, so a match always covers whole characters of the text and no
// character elsewhere can shift it. An ill-formed subpart becomes `ill_formed`, outside Unicode.
char32_t folded(const Utf8Unit& u, char32_t ill_formed) {
  return u.valid ? static_cast<char32_t>(u_foldCase(static_cast<UChar32>(u.value), U_FOLD_CASE_DEFAULT)) : ill_formed;
}

// Ill-formed bytes of the text and of the name fold to different values, so they never match.
constexpr char32_t kIllFormedInText = 0x110000, kIllFormedInName = 0x110001;

// Where the folded `needle` ends when it starts at `at` in `text`; npos when it does not.
size_t folded_match_end(std::string_view text, size_t at, std::u32string_view needle) {
  // Steps by the length of the text's own characters, which can differ from the name's: the
  // three-byte Kelvin sign U+212A folds to the one-byte k. That is why the end is returned and not
  // computed from the needle.
  for (char32_t c : needle) {
    if (at >= text.size()) return std::string_view::npos;
    const Utf8Unit u = utf8_decode(text, at);
    if (folded(u, kIllFormedInText) != c) return std::string_view::npos;
    at += u.len;
  }
  return at;
}

// Replaces each occurrence of the name, inside words too: for the name ann, Hannah becomes
// H<user>ah. Matching runs over the original text, so an inserted <user> is never searched again.
std::string replace_user_name(const std::string& text, std::string_view user_name) {
  const std::string_view name = utf8_trim_white_space(user_name);
  // The limit is in bytes after trimming. It also rules out an empty needle, which would match
  // everywhere without moving on and never end the loop below.
  if (name.size() <= 2) return text;
  std::u32string needle;
  for (size_t i = 0; i < name.size();) {
    const Utf8Unit u = utf8_decode(name, i);
    needle.push_back(folded(u, kIllFormedInName));
    i += u.len;
  }
  std::string out;
  // Everything before this offset is already in out, as a copy or as a placeholder.
  size_t copied = 0;
  for (size_t at = 0; at < text.size();) {
    if (const size_t end = folded_match_end(text, at, needle); end != std::string_view::npos) {
      out.append(text, copied, at - copied);
      out += "<user>";
      copied = at = end;
    } else {
      at += utf8_decode(text, at).len;
    }
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// Returns the newest lines, oldest first, and an empty list when the log cannot be read, so a
// report can still be built without it.
std::vector<std::string> read_log_tail(const std::string& log_dir) {
  auto bytes = read_whole_file(LocalFs(), join_path(log_dir, "lumeto.log"), kReportLogReadLimit);
  if (!bytes) return {};
  const std::string text = utf8_sanitize(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The next start is fixed before a carriage return is trimmed from end. "a\r\nb\n" gives a and
    // b, with no empty line after the last newline.
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos)
      end = text.size();
    else if (end > start && text[end - 1] == '\r')
      --end;
    lines.emplace_back(text, start, end - start);
    start = next;
  }
  if (lines.size() > kReportLogLines)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kReportLogLines));
  return lines;
}

}  // namespace

std::string truncate_chars(std::string_view text, size_t n) { return std::string(utf8_first_units(text, n)); }

// Judges one token alone; joining paths across blanks and replacing the user name happen only in
// redact_text.
std::string redact_token(std::string_view token) { return redact_token_parts(token).text; }

std::string redact_text(std::string_view text, std::string_view user_name) {
  std::string out;
  out.reserve(text.size());
  // A path broken by blanks ("/home/ann lee/notes/a.txt"): while only spaces have followed a path,
  // a token holding a separator continues it, and the spaces and the token fold into that path.
  bool after_path = false;
  size_t path_end = 0;  // end of the path's placeholder in `out`, before its trailing punctuation
  size_t token_start = 0;
  // Handles the token that ends at the given offset. For "/home/ann lee/a.txt." the first token
  // leaves <path>, then the second holds a slash, so out shrinks back to the end of that
  // placeholder, dropping the blank, and gets the final dot: "<path>." A token without a separator
  // goes through the normal rules and ends the path unless it is one itself.
  auto flush = [&](size_t end) {
    // Two delimiters in a row give an empty token; returning early leaves after_path alone, so
    // several spaces do not break a path.
    if (end == token_start) return;
    const std::string_view token = text.substr(token_start, end - token_start);
    Redacted r = redact_token_parts(token);
    if (after_path && token.find_first_of("/\\") != std::string_view::npos) {
      size_t tail = token.size();
      while (tail > 0 && is_trailing_punct(token[tail - 1])) --tail;
      out.resize(path_end);
      out.append(token.substr(tail));
      return;  // still after the same path
    }
    out += r.text;
    after_path = r.kind == Kind::path;
    path_end = out.size() - r.tail;
  };
  for (size_t i = 0; i < text.size();) {
    const Utf8Unit u = utf8_decode(text, i);
    if (is_delimiter(u.value)) {
      flush(i);
      out.append(text.substr(i, u.len));
      // Any delimiter but a plain space, such as a comma, tab or newline, closes the path.
      if (u.value != ' ') after_path = false;
      token_start = i + u.len;
    }
    i += u.len;
  }
  // The last token has no delimiter behind it and would otherwise be lost.
  flush(text.size());
  // Runs last and over the whole text, so the token rules see the original paths and a name
  // containing a space can still match.
  return replace_user_name(out, user_name);
}

std::vector<std::string> redact_log_lines(const std::vector<std::string>& lines, std::string_view user_name) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines)
    out.push_back(truncate_chars(redact_text(line, user_name), kReportLogLineChars));
  return out;
}

// The return after the switch covers a value outside the enumerators.
std::string_view bug_report_error_code(BugReportError error) {
  switch (error) {
    case BugReportError::empty: return "bug_empty";
    case BugReportError::invalid: return "bug_invalid";
    case BugReportError::saveFailed: return "bug_save_failed";
    case BugReportError::sendFailed: return "bug_send_failed";
    case BugReportError::mailFailed: return "bug_mail_failed";
    case BugReportError::notConfigured: return "bug_not_configured";
  }
  return "bug_send_failed";
}

// Answers empty when the description is blank after trimming; steps may be blank and are then
// written as an empty string.
Result<std::string, BugReportError> build_bug_report(const ReportInput& input, const std::string& log_dir,
                                                     const ReportContext& context) {
  const std::string_view description = utf8_trim_white_space(input.description);
  if (description.empty()) return BugReportError::empty;
  const std::string& user = context.user_name;
  std::vector<std::string> tail;
  // Without consent to diagnostics the log is not even read, and logTail stays an empty array.
  if (input.includeDiagnostics) {
    tail = redact_log_lines(read_log_tail(log_dir), user);
    // Each line counts one byte more than its size. Lines of 10, 20 and 30 bytes make 63; under a
    // limit of 55 the oldest goes and 52 remain. The oldest lines are dropped first, and if even
    // the newest is too large the list ends up empty.
    size_t sum = 0;
    for (const std::string& l : tail) sum += l.size() + 1;
    size_t drop = 0;
    while (sum > kReportLogBytes && drop < tail.size()) sum -= tail[drop++].size() + 1;
    tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(drop));
  }

  // Keys are written by hand in alphabetical order at both levels; a new key has to be placed
  // accordingly to keep that order.
  json::Writer w(true);
  w.begin_object();
  w.key("app");
  w.begin_object();
  w.key("arch");
  w.string(context.arch);
  w.key("build");
  w.string(context.build);
  w.key("os");
  w.string(context.os);
  w.key("version");
  w.string(context.version);
  w.end_object();
  w.key("createdAt");
  w.uint(context.unix_secs);
  w.key("description");
  w.string(truncate_chars(redact_text(description, user), kReportTextChars));
  w.key("diagnostics");
  w.begin_object();
  w.key("included");
  w.boolean(input.includeDiagnostics);
  w.key("logTail");
  w.begin_array();
  for (const std::string& l : tail) w.string(l);
  w.end_array();
  w.end_object();
  w.key("kind");
  w.string(kReportKind);
  w.key("language");
  // Any language but th, an empty one included, is written as en.
  w.string(input.lang == "th" ? "th" : "en");
  w.key("schema");
  // validate_report accepts exactly this unsigned 1 together with kReportKind, so a change here
  // has to be made there too, or saving refuses the report.
  w.uint(1);
  w.key("steps");
  w.string(truncate_chars(redact_text(utf8_trim_white_space(input.steps), user), kReportTextChars));
  w.end_object();
  return w.take();
}

}  // namespace lumeto
