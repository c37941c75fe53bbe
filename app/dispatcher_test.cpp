/*
 * Runs commands from a small table through invoke_with_table and checks what comes back: the
 * answer text, its ok flag and the thread it arrived on. test_table builds the commands, among
 * them near-identical names, typed arguments, shared state and throwing bodies, and call turns the
 * callback's answer into a value that can be compared. Most tests are lists of cases run against
 * one App, so state and task numbers carry over from one case to the next. Two tests wait on
 * app.activity before they count work or read the log.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "app/app.h"
#include "app/log.h"
#include "app/testing/ipc_client.h"

namespace lumeto {
namespace {

struct Received {
  bool ok = false;
  std::string text;
  std::thread::id thread;
};

// Dispatches and waits for the one answer (asynchronous ones arrive from the pool).
std::optional<Received> call(const CommandTable& t, App& app, std::string name, json::Value args, bool bytes = false) {
  // A std::promise can only be moved, so it is shared: the callback stays copyable, and the
  // promise outlives f.get() while the answering thread is still inside set_value.
  auto p = std::make_shared<std::promise<Received>>();
  auto f = p->get_future();
  const bool known = invoke_with_table(t, app, Request{std::move(name), std::move(args), bytes},
                                       [p](bool ok, std::string text) {
                                         // The thread id is taken inside the callback, so it names
                                         // the thread that delivers the answer and not the one
                                         // that waits for it.
                                         p->set_value({ok, std::move(text), std::this_thread::get_id()});
                                       });
  // An unknown name brings no answer, and p still holds the promise, so going on to f.get() would
  // block forever.
  if (!known) return std::nullopt;
  return f.get();
}

// The text must be valid JSON, as the parsed value is unwrapped without a check.
json::Value args(std::string_view text) { return std::move(json::parse_message(text)).value(); }

struct Counter {
  int hits = 0;
};

CommandTable test_table() {
  CommandTable t;
  t.add("ping", Runs::sync, params(), [] { return reply_json<std::string>("\"pong\""); });
  // Differs from the entry before it only in the case of its last letter, so a lookup that ignored
  // case would either refuse the table or give the wrong answer.
  t.add("pinG", Runs::sync, params(), [] { return reply_json<std::string>("\"other\""); });
  // b.substr(0, 0) is empty, so the answer is the digits of a alone: a = 9 gives 9. b is there to
  // be extracted, after a.
  t.add("two_args", Runs::sync, params(arg("a"), arg("b")),
        [](uint32_t a, const std::string& b) { return reply_json<uint32_t>(std::to_string(a) + b.substr(0, 0)); });
  t.add("opt_arg", Runs::sync, params(optional_arg("n")), [](std::optional<uint64_t> n) { return reply_value(n); });
  t.add("small", Runs::sync, params(arg("level")), [](uint8_t level) { return reply_value(level); });
  // The flag's value is not used. It puts a JSON argument after the state, so a bad flag can be
  // shown to stop the body before the counter moves.
  t.add("counted", Runs::sync, params(state("state"), arg("flag")),
        [](const std::shared_ptr<Counter>& c, bool) { return reply_value(static_cast<uint64_t>(++c->hits)); });
  t.add("slow", Runs::async, params(arg("ms")), [](uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return reply_value(ms);
  });
  // The quotes and the newline in the message make the answer and the log show how they escape it.
  t.add("boom", Runs::async, params(), []() -> Answer<void> { throw std::runtime_error("bad \"thing\"\n"); });
  // Throws an int, which carries no what() text, so the answer and the log have to do without a
  // message.
  t.add("boom_int", Runs::async_in_task, params(), []() -> Answer<void> { throw 42; });
  t.add("boom_sync", Runs::sync, params(), []() -> Answer<void> { throw std::logic_error("sync"); });
  t.add("fails", Runs::async, params(app()), [](App&) -> Answer<void> { return reply_error("No images selected"); });
  return t;
}

TEST(Dispatcher, MatchesNamesByteForByte) {
  const CommandTable t = test_table();
  App app;
  struct Case {
    std::string name;
    std::optional<std::string> answer;  // none: not a command
  };
  // The name with a NUL is built with an explicit length of 5, since a plain literal would end at
  // the NUL and become the valid name ping.
  const std::vector<Case> cases = {
      {"ping", "\"pong\""},
      {"pinG", "\"other\""},
      {"Ping", std::nullopt},
      {"ping ", std::nullopt},
      {" ping", std::nullopt},
      {"pin", std::nullopt},
      {"", std::nullopt},
      {std::string("ping\0", 5), std::nullopt},
      {std::string(200, 'p'), std::nullopt},
  };
  for (const Case& c : cases) {
    auto a = call(t, app, c.name, json::Value::object());
    // Compares presence before content, so an answer inside the branch below implies that c.answer
    // holds a value too.
    ASSERT_EQ(a.has_value(), c.answer.has_value()) << c.name;
    if (a) {
      EXPECT_EQ(a->text, *c.answer);
    }
  }
  EXPECT_EQ(command_not_found_text("Ping"), "Command Ping not found");
  // A repeated name is a mistake of the table itself, caught when the program builds it.
  EXPECT_DEATH(test_table().add("ping", Runs::sync, params(), [] { return reply_null(); }), "repeated command name");
}

TEST(Dispatcher, ExtractsInTableOrderAndNamesTheFirstBadKey) {
  const CommandTable t = test_table();
  App app;
  const std::string wrap = "invalid args `a` for command `two_args`: ";
  struct Case {
    std::string command, args;
    bool bytes;
    bool ok;
    std::string text;
  };
  // Where both keys are bad, as in {"a": "7", "b": 3}, the error names a because the table lists
  // it first. The order of keys in the JSON does not matter and the extra key zz is ignored. The
  // numbers sit on the type limits: 4294967296 is one above the largest u32, and
  // 18446744073709551615 is the largest u64. The counted row passes a good flag to an App that
  // manages no Counter, so the state is what fails.
  const std::vector<Case> cases = {
      {"two_args", "{}", false, false, wrap + "command two_args missing required key a"},
      {"two_args", "[1, \"x\"]", false, false, wrap + "command two_args missing required key a"},
      {"two_args", "{\"b\": 3}", false, false, wrap + "command two_args missing required key a"},
      {"two_args", "{\"a\": \"7\", \"b\": 3}", false, false, wrap + "invalid type: string \"7\", expected u32"},
      {"two_args", "{\"a\": null, \"b\": \"x\"}", false, false, wrap + "invalid type: null, expected u32"},
      {"two_args", "{\"a\": 4294967296}", false, false, wrap + "invalid value: integer `4294967296`, expected u32"},
      {"two_args", "{\"a\": 1}", false, false,
       "invalid args `b` for command `two_args`: command two_args missing required key b"},
      {"two_args", "{\"b\": \"x\", \"zz\": 0, \"a\": 9}", false, true, "9"},
      {"two_args", "{}", true, false,
       wrap + "command two_args expected a value for key a but the IPC call used a bytes payload"},
      {"opt_arg", "{}", false, true, "null"},
      {"opt_arg", "{\"n\": null}", false, true, "null"},
      {"opt_arg", "{\"n\": 18446744073709551615}", false, true, "18446744073709551615"},
      {"opt_arg", "{\"n\": -1}", false, false,
       "invalid args `n` for command `opt_arg`: invalid value: integer `-1`, expected u64"},
      // The argument is read as the body's own parameter type: a u8, never a wider value narrowed.
      {"small", "{\"level\": 255}", false, true, "255"},
      {"small", "{\"level\": 256}", false, false,
       "invalid args `level` for command `small`: invalid value: integer `256`, expected u8"},
      {"counted", "{\"flag\": true}", false, false, state_not_managed_text("counted", "state")},
  };
  for (const Case& c : cases) {
    auto a = call(t, app, c.command, args(c.args), c.bytes);
    ASSERT_TRUE(a) << c.command;
    EXPECT_EQ(a->ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(a->text, c.text) << c.command << " " << c.args;
  }
}

TEST(Dispatcher, EntriesDescribeTheirJsonArgumentsInOrderAndTheirAnswer) {
  const CommandTable t = test_table();
  struct Case {
    std::string command;
    std::vector<std::string> shapes;  // key:type, with "?" after the key of an optional argument
    std::string result;
  };
  // The result type comes from the reply's declared type, not from its text: two_args hands over
  // ready JSON but declares uint32_t, hence u32. An Answer<void> is described as null, and the
  // app() parameter of fails does not appear among the arguments.
  const std::vector<Case> cases = {
      {"ping", {}, "string"},
      {"two_args", {"a:u32", "b:string"}, "u32"},
      {"opt_arg", {"n?:optional<u64>"}, "optional<u64>"},
      {"small", {"level:u8"}, "u8"},
      {"counted", {"flag:boolean"}, "u64"},  // the state is the shell's, not the page's
      {"fails", {}, "null"},
  };
  for (const Case& c : cases) {
    const CommandTable::Entry* e = t.find(c.command);
    ASSERT_TRUE(e) << c.command;
    std::vector<std::string> shapes;
    json::Schema schema;
    for (const ArgShape& a : e->args) shapes.push_back(a.key + (a.required ? "" : "?") + ":" + a.describe(schema));
    EXPECT_EQ(shapes, c.shapes) << c.command;
    EXPECT_EQ(e->result(schema), c.result) << c.command;
  }
}

TEST(Dispatcher, ManagedStateIsFetchedByTypeAndTheFirstRegistrationStays) {
  const CommandTable t = test_table();
  App app;
  auto first = std::make_shared<Counter>();
  EXPECT_TRUE(app.states.manage(first));
  // A second object of the same type is refused, and the first one stays in use.
  EXPECT_FALSE(app.states.manage(std::make_shared<Counter>()));
  EXPECT_EQ(app.states.get<Counter>(), first);
  // The page's own "state": 99 is ignored; the body gets the Counter that the App manages.
  EXPECT_EQ(call(t, app, "counted", args(R"({"flag": false, "state": 99})"))->text, "1");
  EXPECT_EQ(call(t, app, "counted", args(R"({"flag": false})"))->text, "2");
  // A bad argument after the state still stops the body.
  EXPECT_FALSE(call(t, app, "counted", args("{}"))->ok);
  // Still 2 after three calls, which proves that the call without a flag never reached the
  // increment.
  EXPECT_EQ(first->hits, 2);
}

TEST(Dispatcher, SyncRunsHereAsyncOnThePoolConcurrently) {
  const CommandTable t = test_table();
  App app;
  EXPECT_EQ(call(t, app, "ping", json::Value::object())->thread, std::this_thread::get_id());
  EXPECT_EQ(call(t, app, "fails", json::Value::object())->text, "No images selected");
  app.activity.wait_idle();  // the answer is owed until just after the reply returns

  // Two slow bodies started together both finish in about one body's time.
  std::vector<std::future<Received>> answers;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i) {
    auto p = std::make_shared<std::promise<Received>>();
    answers.push_back(p->get_future());
    ASSERT_TRUE(invoke_with_table(t, app, Request{"slow", args(R"({"ms": 150})")}, [p](bool ok, std::string text) {
      p->set_value({ok, text, std::this_thread::get_id()});
    }));
  }
  // Exactly two, because the wait above has already released the count of fails and both bodies
  // are still in their 150 ms sleep.
  EXPECT_EQ(app.activity.count(), 2u);  // owed until answered
  for (auto& f : answers) {
    const Received a = f.get();
    EXPECT_EQ(a.text, "150");
    EXPECT_NE(a.thread, std::this_thread::get_id());
  }
  // One after the other the bodies would need at least 2 x 150 = 300 ms, so staying under 290 ms
  // shows that they overlapped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  // f.get() can return before the pool thread has released its activity, so this waits for that
  // before app goes out of scope.
  app.activity.wait_idle();
}

TEST(Dispatcher, APanicIsLoggedAnsweredAndTheProgramGoesOn) {
  const CommandTable t = test_table();
  testing::TempDir dir;
  // Has to come before the throwing commands, so that their log lines land in the temporary folder
  // read below.
  install_panic_logger(dir.path());
  App app;
  struct Case {
    std::string command;
    std::string pattern;  // the answer
  };
  // The order of the cases matters: boom is task 1 and boom_int task 2, while boom_sync runs
  // without a task number. The patterns are regular expressions, so the doubled backslashes stand
  // for one real backslash: the answer holds the message in escaped form, with its newline as a
  // backslash and an n.
  const std::vector<Case> cases = {
      {"boom", R"(task 1 panicked with message "bad \\"thing\\"\\n")"},
      {"boom_int", "task 2 panicked"},
      {"boom_sync", R"(command boom_sync panicked with message "sync")"},
  };
  for (const Case& c : cases) {
    auto a = call(t, app, c.command, json::Value::object());
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    // regex_match needs the whole answer to fit, so the boom_int answer must end right after the
    // word panicked.
    EXPECT_TRUE(std::regex_match(a->text, std::regex(c.pattern))) << a->text;
  }
  EXPECT_EQ(call(t, app, "ping", json::Value::object())->text, "\"pong\"");
  app.activity.wait_idle();
  const std::string log = testing::read_file(dir / "lumeto.log");
  // In the log the message's newline becomes a bar, which keeps the record on one line: the text
  // before it, then " | " and the empty rest.
  EXPECT_TRUE(std::regex_search(
      log, std::regex("[0-9]+ PANIC thread '[^']+' panicked at command boom: \\| bad \"thing\" \\| \n")))
      << log;
  // With no message the line ends directly after the colon.
  EXPECT_TRUE(std::regex_search(log, std::regex("PANIC thread '[^']+' panicked at command boom_int:\n"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("PANIC thread '[^']+' panicked at command boom_sync: \\| sync\n")))
      << log;
}

}  // namespace
}  // namespace lumeto
