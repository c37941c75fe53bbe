// The report document byte for byte, the redaction rules, and the bounds on long texts and logs.
#include "core/report/report.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::TempDir;

// Shared by the tests that build a whole report, so that clock, user and platform are constants
// and the output depends only on the input and the log. `build` keeps its default, which is why
// the golden text shows "release". The name is "Ann" while the log says "ann", so a match there
// needs case folding.
ReportContext context() {
  ReportContext c;
  c.unix_secs = 1767225600;
  c.user_name = "Ann";
  c.os = "linux";
  c.arch = "x86_64";
  c.version = "0.1.0";
  return c;
}

TEST(BugReport, GoldenDocumentWithInjectedClockUserAndLog) {
  TempDir t;
  // The first line ends in CR LF, and neither byte may reach the tail. The lone \xff is not UTF-8,
  // so the document has to carry U+FFFD (EF BF BD) in its place to stay valid text.
  t.put("lumeto.log",
        "1767225500 INFO  started by ann\r\n"
        "1767225501 WARN  cannot read /home/ann/shoot/IMG_0001.JPG: \"bad\" \xff\n"
        "1767225502 INFO  key ABCD-EFGH-2345-WXYZ token=0123456789abcdef0123456789abcdef\n");
  ReportInput in;
  in.description = "  Export of C:\\Users\\ann\\a.png failed, see https://example.com/x. Mail me: ann@example.org\n";
  in.steps = "1. open ~/Pictures\t2. press \"Start\"";
  in.includeDiagnostics = true;
  in.lang = "th";
  auto text = build_bug_report(in, t.path(), context());
  ASSERT_TRUE(text) << bug_report_error_code(text.error());
  // The name pass works inside words: "cannot" is c + ann + ot and becomes "c<user>ot". In
  // "token=..." only the value, 32 hex digits, is replaced; the key part stays.
  EXPECT_EQ(*text,
            "{\n"
            "  \"app\": {\n"
            "    \"arch\": \"x86_64\",\n"
            "    \"build\": \"release\",\n"
            "    \"os\": \"linux\",\n"
            "    \"version\": \"0.1.0\"\n"
            "  },\n"
            "  \"createdAt\": 1767225600,\n"
            "  \"description\": \"Export of <path> failed, see <url>. Mail me: <email>\",\n"
            "  \"diagnostics\": {\n"
            "    \"included\": true,\n"
            "    \"logTail\": [\n"
            "      \"1767225500 INFO  started by <user>\",\n"
            "      \"1767225501 WARN  c<user>ot read <path>: \\\"bad\\\" \xEF\xBF\xBD\",\n"
            "      \"1767225502 INFO  key <key> token=<id>\"\n"
            "    ]\n"
            "  },\n"
            "  \"kind\": \"rw-lumeto-bug-report\",\n"
            "  \"language\": \"th\",\n"
            "  \"schema\": 1,\n"
            "  \"steps\": \"1. open <path>\\t2. press \\\"Start\\\"\"\n"
            "}");
}

TEST(BugReport, EmptyDescriptionLanguageAndDiagnosticsSwitch) {
  TempDir t;
  t.put("lumeto.log", "1 INFO  secret line\n");
  ReportInput in;
  // U+3000 is the ideographic space, so a description counts as blank by Unicode white space and
  // not just by ASCII.
  in.description = " \n\t\u3000 ";
  auto empty = build_bug_report(in, t.path(), context());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), BugReportError::empty);

  in.description = "x";
  // Codes other than a known lower-case one fall back to "en": the golden test keeps "th", but
  // "TH" and "Th" are not accepted as spellings of it.
  for (const char* lang : {"TH", "", "Th", "en"}) {
    in.lang = lang;
    auto text = build_bug_report(in, t.path(), context());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"language\": \"en\""), std::string::npos) << lang;
    // Without diagnostics the log is not read and the tail is an empty list.
    EXPECT_NE(text->find("\"included\": false,\n    \"logTail\": []"), std::string::npos);
    // The log on disk holds the word "secret", so finding it here would mean that the file was
    // read although the switch is off.
    EXPECT_EQ(text->find("secret"), std::string::npos);
  }
  in.includeDiagnostics = true;
  // A folder that does not exist is no error: the build succeeds and still says that diagnostics
  // were included, with an empty tail.
  auto no_log = build_bug_report(in, t / "no-such-folder", context());
  ASSERT_TRUE(no_log);
  EXPECT_NE(no_log->find("\"included\": true,\n    \"logTail\": []"), std::string::npos);
}

TEST(BugReport, LogTailKeepsTheLast200LinesWithinTheByteBudget) {
  TempDir t;
  std::string log;
  // Numbers 0 to 249 make 250 lines, so the last 200 run from 50 to 249.
  for (int i = 0; i < 250; ++i) log += "line " + std::to_string(i) + "\n";
  t.put("lumeto.log", log);
  ReportInput in{"x", "", true, ""};
  auto text = build_bug_report(in, t.path(), context());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("\"line 49\""), std::string::npos);
  EXPECT_NE(text->find("\"line 50\""), std::string::npos);
  EXPECT_NE(text->find("\"line 249\"\n"), std::string::npos);

  // 200 lines of 400 characters after the cut: only the newest 61 fit 24,576 counted bytes.
  log.clear();
  std::string words;
  while (words.size() < 600) words += " w";
  // Starting at 1000 gives each line four digits and so the same length: 4 + 600 characters, cut
  // to 400.
  for (int i = 0; i < 200; ++i) log += std::to_string(1000 + i) + words + "\n";
  t.put("lumeto.log", log);
  text = build_bug_report(in, t.path(), context());
  ASSERT_TRUE(text);
  // A cut line counts 401 bytes with its line feed. 61 of them take 24,461 bytes and a 62nd would
  // make 24,862, over 24,576, so the tail runs from 1139 to 1199.
  EXPECT_EQ(text->find("\"1138"), std::string::npos);
  EXPECT_NE(text->find("\"1139" + words.substr(0, 396) + "\""), std::string::npos);
  EXPECT_NE(text->find("\"1199"), std::string::npos);
}

TEST(BugReport, FourMegabytePasteIsRedactedAndCut) {
  std::string paste;
  while (paste.size() < (4u << 20)) paste += "a=a=a=a=a=a=a=a=";  // one token with a million "="
  paste += " tail";
  ReportInput in{paste, paste, false, ""};
  auto text = build_bug_report(in, "", context());
  ASSERT_TRUE(text);
  // Two texts of at most 4000 characters each, plus 400 bytes for the rest of the JSON.
  EXPECT_LT(text->size(), 2 * kReportTextChars + 400);
  EXPECT_EQ(redact_text(std::string(4u << 20, '='), ""), "<secret>");
}

TEST(Redaction, TokenTable) {
  // Both strings sit exactly on a limit, 32 hex digits and 40 characters. The table also passes
  // them through substr(1), one character shorter, and expects those back unchanged.
  const std::string hex32(32, 'a'), b40 = std::string(39, 'Q') + "z";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"word.", "word."},
      {"word:", "word:"},
      {"...", "..."},
      {"https://example.com/a?b=c", "<url>"},
      {"HTTP://x.", "<url>."},
      {"C:", "C:"},
      {"C:\\Users\\ann", "<path>"},
      {"d:/photos", "<path>"},
      {"dir\\file", "<path>"},
      {"/tmp", "/tmp"},
      {"/home/ann/x", "<path>"},
      {"/home/ann/x.", "<path>."},
      {"~", "<path>"},
      {"~/x", "<path>"},
      {"bob@example.com", "<email>"},
      {"bob@localhost", "bob@localhost"},
      {"@user", "@user"},
      {hex32, "<id>"},
      {hex32.substr(1), hex32.substr(1)},
      {std::string(40, 'f'), "<id>"},
      {b40, "<secret>"},
      {b40.substr(1), b40.substr(1)},
      {"ABCD-EFGH-2345-WXYZ", "<key>"},
      {"ABCD-EFGH-2345-WXYZ.", "<key>."},
      {"abcd-efgh-2345-wxyz", "abcd-efgh-2345-wxyz"},
      {"ABCD-EFGH-2345", "ABCD-EFGH-2345"},
      {"ABCDEFGHI-EFGH-2345-WXYZ", "ABCDEFGHI-EFGH-2345-WXYZ"},
      {"RWLM-abcdefg", "<key>"},
      {"rwlm-abcdef", "rwlm-abcdef"},
      {"IMG_1.JPG", "<file>"},
      {"a.jpeg", "<file>"},
      {".png", "<file>"},
      {"model.onnx", "<file>"},
      {"notes.txt", "notes.txt"},
      {"key=value", "key=value"},
      {"key=C:\\x", "key=<path>"},
      {"=C:\\x", "<path>"},  // "=" first: judged whole
      {"a=", "a="},
      {"a/b=c:\\x", "<path>"},
      {"x=y=/home/a/b", "x=y=<path>"},
      // Key parts are judged by the same rules as values.
      {"bob@example.com=1", "<email>=1"},
      {hex32 + "=" + hex32, "<id>=<id>"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_token(c.in), c.out) << c.in;
}

TEST(Redaction, TextTable) {
  struct Case {
    // An empty `user` switches the name pass off, so those rows test the token and path rules
    // alone.
    std::string in, user, out;
  } cases[] = {
      {"see IMG_1.JPG, then", "", "see <file>, then"},
      {"(bob@example.com)", "", "(<email>)"},
      {"<C:\\x>", "", "<<path>>"},
      {"a\u00A0/home/a/b\u2028c", "", "a\u00A0<path>\u2028c"},
      // Blanks inside a path leave no folder behind; a last word without a separator is a word.
      {"open /home/ann lee/My Photos/a b.png now", "", "open <path> <file> now"},
      {"cd ~/my docs/x. next", "", "cd <path>. next"},
      {"file=/home/a b/c d", "", "file=<path> d"},
      {"/home/a/b c.txt", "", "<path> c.txt"},
      {"/home/a/b\nc/d", "", "<path>\nc/d"},
      // The user's name in any case, inside words too; two letters are never replaced.
      {"ANN and joanna and Ann", "Ann", "<user> and jo<user>a and <user>"},
      {"ann", " Ann\t", "<user>"},
      {"al and AL", "al", "al and AL"},
      {"Ärger über Jörg", "jörg", "Ärger über <user>"},
      // A character whose lower case is longer, or bytes that are not UTF-8, anywhere in the text
      // leave the name findable; the folding is one character to one.
      {"\u0130stanbul s\u00F6ren", "s\u00F6ren", "\u0130stanbul <user>"},
      {"\u0130 ann", "ann", "\u0130 <user>"},
      {"\u023E SÖREN", "sören", "\u023E <user>"},
      {"hello alice \xff", "alice", "hello <user> \xff"},
      {"\xe2\x82"
       "alice\xe2\x82",
       "Alice", "\xe2\x82<user>\xe2\x82"},
      {"al\xff"
       "ice",
       "alice",
       "al\xff"
       "ice"},
      {"GROẞ", "groß", "<user>"},
      {"ΟΔΥΣΣΕΑΣ", "Οδυσσεας", "<user>"},
      {"Οδυσσέας", "ΟΔΥΣΣΈΑΣ", "<user>"},
  };
  // Some matches differ in byte length from the name: the capital sharp s takes three bytes in
  // UTF-8 and the small one two. The replaced span must therefore be measured in the text, not
  // taken from the name's size.
  for (const Case& c : cases) EXPECT_EQ(redact_text(c.in, c.user), c.out) << c.in;
}

TEST(Redaction, TruncateAndLogLines) {
  // Two characters but three bytes, since é takes two: the limit must not split a character.
  EXPECT_EQ(truncate_chars("h\u00E9llo", 2), "h\u00E9");
  EXPECT_EQ(truncate_chars("abc", 0), "");
  EXPECT_EQ(truncate_chars("abc", 10), "abc");
  std::string words;
  while (words.size() < 500) words += "x ";
  auto lines = redact_log_lines({words, "by ann"}, "ann");
  ASSERT_EQ(lines.size(), 2u);
  // One-letter words pass redaction unchanged, so only the cut shows. Character 400 is a blank,
  // and it is kept, not trimmed.
  EXPECT_EQ(lines[0], words.substr(0, 400));
  EXPECT_EQ(lines[1], "by <user>");
}

}  // namespace
}  // namespace lumeto
