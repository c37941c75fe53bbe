/*
 * Takes a finished report text to a file, a mail draft or the report service. validate_report
 * guards saving, and the value it returns has the form bug_report_mail_link reads its members
 * from. Sending posts the text and passes the service's answer through parse_submit_reply, so a
 * 2xx status without a well-formed id still counts as a failure. Errors come back as values, and
 * no state is kept between calls.
 */
#include "core/report/delivery.h"

#include <algorithm>

#include "core/base/utf8.h"
#include "core/io/path.h"
#include "core/records/bug_report_results.h"
#include "core/report/report.h"

namespace lumeto {

std::optional<json::Value> validate_report(std::string_view text) {
  auto v = json::parse_message(text);
  if (!v || !v->is_object()) return std::nullopt;
  const json::Value* kind = v->find("kind");
  const json::Value* schema = v->find("schema");
  if (!kind || !kind->is_string() || kind->as_string() != kReportKind) return std::nullopt;
  // The type is compared before the number: 1.0 and 1e0 equal 1 but are not of type uint, and
  // as_uint is reached only for a uint.
  if (!schema || schema->type() != json::Value::Type::uint || schema->as_uint() != 1) return std::nullopt;
  return std::move(*v);
}

Result<std::string, BugReportError> save_bug_report(const FileSystem& fs, std::string_view text,
                                                    const std::string& folder, uint64_t unix_secs) {
  // The text is checked first, so a bad one answers invalid before any folder is made.
  if (!validate_report(text)) return BugReportError::invalid;
  if (folder.empty()) return BugReportError::saveFailed;
  const std::string dir = join_path(folder, kReportFolderName);
  if (!fs.create_dir_all(dir)) return BugReportError::saveFailed;
  const std::string stem = join_path(dir, "RW-Lumeto-bug-report-" + std::to_string(unix_secs));
  // Bounded: a folder holding this many reports of one second is not a folder to keep trying.
  for (unsigned n = 1; n <= 1000; ++n) {
    // Appended piece by piece: GCC 12 at -O3 takes `"-" + std::to_string(n)` for an overlapping copy.
    std::string path = stem;
    // The first try carries no number: with unix_secs 7 the names end in -7.json, -7-2.json,
    // -7-3.json and so on.
    if (n > 1) {
      path += '-';
      path += std::to_string(n);
    }
    path += ".json";
    // The exclusive create is itself the test for a free name; a separate check beforehand would
    // let another writer take the name in between.
    auto written = fs.write_new(path, text.data(), text.size());
    if (written) return utf8_sanitize(path);
    if (written.error().kind != IoError::Kind::alreadyExists) break;
  }
  return BugReportError::saveFailed;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // As unsigned char, a byte from 0x80 up stays positive, so c >> 4 is a valid index into kHex:
  // 0xC3 gives 12 and 3, written %C3.
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string bug_report_mail_link(const json::Value& report, std::string_view saved_file, std::string_view support_email,
                                 const MailIdentity& id) {
  // A member that is absent or not a string reads as empty text, because validate_report vouches
  // for kind and schema alone.
  auto text_member = [&](std::string_view key) {
    const json::Value* v = report.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
  };
  const std::string body = text_member("description") + "\n\nSteps:\n" + text_member("steps") + "\n\n" + id.product +
                           " " + id.version + " / " + id.os + " " + id.arch + "\nPlease attach the saved report file " +
                           path_text(path_file_name(saved_file));
  // The cut comes before the encoding; cutting afterwards could split a %XX in two.
  return "mailto:" + std::string(support_email) + "?subject=" + percent_encode(id.product + " bug report") +
         "&body=" + percent_encode(truncate_chars(body, kMailBodyChars));
}

std::optional<std::string> parse_submit_reply(bool status_ok, const std::optional<json::Value>& reply) {
  if (!status_ok || !reply || !reply->is_object()) return std::nullopt;
  const json::Value* received = reply->find("received");
  const json::Value* id = reply->find("id");
  if (!received || !received->is_bool() || !received->as_bool()) return std::nullopt;
  if (!id || !id->is_string()) return std::nullopt;
  const std::string& s = id->as_string();
  if (s.empty() || s.size() > 40 || has_non_id_char(s)) return std::nullopt;
  return s;
}

Result<std::string, BugReportError> submit_bug_report(HttpsSettings settings, const std::string& url,
                                                      std::string_view text) {
  settings.timeout_secs = kSubmitTimeoutSecs;
  // Lowers a longer connect limit but keeps a shorter one: 60 becomes 20, 10 stays 10.
  settings.connect_timeout_secs = std::min(settings.connect_timeout_secs, kSubmitTimeoutSecs);
  HttpsRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::string(text);
  request.reply_limit = kSubmitReplyLimit;
  auto reply = https_request(settings, request);
  if (!reply) return BugReportError::sendFailed;
  std::optional<json::Value> value;
  // An overlong or ill-formed body leaves value empty, which parse_submit_reply turns into a
  // failure even for status 200.
  if (!reply->too_long && utf8_is_valid(reply->body)) {
    if (auto parsed = json::parse_message(reply->body)) value = std::move(*parsed);
  }
  auto id = parse_submit_reply(reply->status >= 200 && reply->status <= 299, value);
  if (!id) return BugReportError::sendFailed;
  return std::move(*id);
}

}  // namespace lumeto
