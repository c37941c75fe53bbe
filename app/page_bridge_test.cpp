/*
 * Feeds request texts to route_page_message with services that record their calls and answer at
 * once, then checks which service was called, how many replies came and with what text. Good
 * requests must give one call and a success, bad ones no call and one error. The limits on depth
 * and size are tried on both sides of the border. The last test checks the texts of the burst
 * events and of the drag payload.
 */
#include "app/page_bridge.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumeto {
namespace {

// What one request led to. `ok` starts as true, so a refusal has to clear it; `replies` tells an
// answer from none and shows a second one.
struct Seen {
  std::vector<std::string> calls;
  bool ok = true;
  std::string text;
  int replies = 0;
};

// The lambdas hold `seen` by reference, so it must outlive the services returned here.
PageServices recording(Seen& seen, bool with_selftest) {
  PageServices s;
  s.invoke = [&seen](const std::string& cmd, json::Value args, ReplyFn r) {
    seen.calls.push_back("invoke " + cmd + " " + json::to_text(args));
    r(true, "null");
  };
  s.open_dialog = [&seen](json::Value options, ReplyFn r) {
    seen.calls.push_back("dialog " + json::to_text(options));
    r(true, "null");
  };
  s.ready = [&seen](ReplyFn r) {
    seen.calls.push_back("ready");
    r(true, "null");
  };
  // Left empty otherwise, which is how the router knows a host without a self-test.
  if (with_selftest) {
    s.selftest_burst = [&seen](uint64_t n, ReplyFn r) {
      seen.calls.push_back("burst " + std::to_string(n));
      r(true, "null");
    };
  }
  return s;
}

// Works with locals because the recording services answer inside the call; a reply kept for later
// would write into a `seen` that is gone.
Seen route(std::string_view message, bool with_selftest = false) {
  Seen seen;
  PageServices s = recording(seen, with_selftest);
  route_page_message(message, s, [&seen](bool ok, std::string text) {
    seen.ok = ok;
    seen.text = std::move(text);
    ++seen.replies;
  });
  return seen;
}

// The third message holds the largest uint64_t, which must come through exactly and not as a
// rounded float, and an escape that comes out as the two UTF-8 bytes of its character. Absent and
// null arguments both arrive as {}.
TEST(PageBridge, RoutesEachKindOfRequest) {
  struct Case {
    std::string_view message;
    bool selftest;
    std::string call;
  } cases[] = {
      {R"({"kind":"invoke","cmd":"scan_paths","args":{"paths":["/a"],"recursive":true}})", false,
       R"(invoke scan_paths {"paths":["/a"],"recursive":true})"},
      {R"({"kind":"invoke","cmd":"list_history"})", false, "invoke list_history {}"},
      {R"({"kind":"invoke","cmd":"x","args":{"big":18446744073709551615,"f":0.1,"s":"\u00e9"}})", false,
       "invoke x {\"big\":18446744073709551615,\"f\":0.1,\"s\":\"\xc3\xa9\"}"},
      {R"({"kind":"dialog","options":{"directory":true}})", false, R"(dialog {"directory":true})"},
      {R"({"kind":"dialog"})", false, "dialog {}"},
      {R"({"kind":"ready"})", false, "ready"},
      {R"({"kind":"invoke","cmd":"x","args":null})", false, "invoke x {}"},
      {R"({"kind":"selftest-burst","count":5000})", true, "burst 5000"},
  };
  for (const auto& c : cases) {
    Seen seen = route(c.message, c.selftest);
    ASSERT_EQ(seen.calls.size(), 1u) << c.message;
    EXPECT_EQ(seen.calls[0], c.call);
    EXPECT_EQ(seen.replies, 1);
    EXPECT_TRUE(seen.ok);
  }
}

// The count of 10 is valid, so that case fails only because the host offers no self-test; 100001
// is one above the limit. The kind of 5000 letters comes back as 100 and an ellipsis, which keeps
// the error text short.
TEST(PageBridge, RefusesBadRequestsWithOneErrorAndNoCall) {
  struct Case {
    std::string message;
    bool selftest;
    std::string error;
  } cases[] = {
      {"", false, "Malformed request from the page"},
      {"not json", false, "Malformed request from the page"},
      {"[1,2]", false, "Malformed request from the page"},
      {R"({"cmd":"scan_paths"})", false, "Malformed request from the page"},
      {R"({"kind":"invoke"})", false, "Malformed request from the page"},
      {R"({"kind":"invoke","cmd":7})", false, "Malformed request from the page"},
      {R"({"kind":"dialog","options":"all"})", false, "Malformed request from the page"},
      {R"({"kind":"selftest-burst","count":10})", false, "Unknown request from the page: selftest-burst"},
      {R"({"kind":"selftest-burst","count":-1})", true, "Malformed request from the page"},
      {R"({"kind":"selftest-burst","count":100001})", true, "Malformed request from the page"},
      {R"({"kind":"shell","cmd":"rm"})", false, "Unknown request from the page: shell"},
      {R"({"kind":")" + std::string(5000, 'k') + R"("})", false,
       "Unknown request from the page: " + std::string(100, 'k') + "\u2026"},
  };
  for (const auto& c : cases) {
    Seen seen = route(c.message, c.selftest);
    EXPECT_TRUE(seen.calls.empty()) << c.message;
    EXPECT_EQ(seen.replies, 1) << c.message;
    EXPECT_FALSE(seen.ok) << c.message;
    EXPECT_EQ(seen.text, c.error) << c.message;
  }
}

// Nesting as deep as the reader takes passes whole; deeper nesting, which once overflowed the stack
// of the host's thread while the request was written out again, and a message over the size limit
// are refused with one answer and no call.
TEST(PageBridge, DeepAndHugeRequestsAreRefusedNotFatal) {
  // The message and its arguments are two levels of their own.
  auto nested = [](size_t depth) {
    return R"({"kind":"invoke","cmd":"x","args":{"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  // This many arrays bring the whole text to exactly kMaxDepth levels; one more is refused below.
  constexpr size_t kDeepest = json::kMaxDepth - 2;
  Seen deep_enough = route(nested(kDeepest));
  ASSERT_EQ(deep_enough.calls.size(), 1u);
  EXPECT_EQ(deep_enough.calls[0], "invoke x {\"a\":" + std::string(kDeepest, '[') + std::string(kDeepest, ']') + "}");

  std::string huge = R"({"kind":"invoke","cmd":"x","args":{"a":")";
  // Three bytes are kept back for the closing "}} so that the text is exactly kMaxMessageBytes =
  // 67108864 long. The space added to it below is valid JSON, so only the size can cause that
  // refusal.
  huge += std::string(kMaxMessageBytes - huge.size() - 3, 'x') + "\"}}";
  Seen largest = route(huge);
  EXPECT_EQ(largest.calls.size(), 1u);
  EXPECT_TRUE(largest.ok);

  struct Case {
    std::string message;
    std::string error;
  } cases[] = {
      {nested(kDeepest + 1), "Malformed request from the page"},
      {nested(70000), "Malformed request from the page"},
      {huge + " ", "Message too large: 67108865 bytes (the limit is 67108864)"},
  };
  for (const auto& c : cases) {
    Seen seen = route(c.message);
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_EQ(seen.replies, 1);
    EXPECT_FALSE(seen.ok);
    EXPECT_EQ(seen.text, c.error);
  }
}

TEST(PageBridge, BurstEventsAreNumberedInOrder) {
  struct Recorder : Host {
    std::vector<std::string> got;
    void emit(std::string_view name, std::string payload) override { got.push_back(std::string(name) + " " + payload); }
    void request_exit(int) override {}
    Status<std::string> launch(const LaunchRequest&) override { return Ok{}; }
  } host;
  emit_selftest_burst(host, 3);
  EXPECT_EQ(host.got,
            (std::vector<std::string>{R"(selftest-burst {"seq":0,"total":3})", R"(selftest-burst {"seq":1,"total":3})",
                                      R"(selftest-burst {"seq":2,"total":3})"}));
  // The position is written as floats, so the whole number 2 becomes 2.0.
  EXPECT_EQ(drag_payload("drop", {"/a b/c.jpg"}, 1.5, 2),
            R"({"type":"drop","paths":["/a b/c.jpg"],"position":{"x":1.5,"y":2.0}})");
}

}  // namespace
}  // namespace lumeto
