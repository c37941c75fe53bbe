#pragma once
// invoke_handler: the one entry of every named command from the page. It matches the name byte for
// byte against the command table, extracts the arguments in the table's order (the first that
// fails answers its error text and the body never runs) and runs the body: a synchronous one at once
// on the calling thread, an asynchronous one on the App's blocking pool. Every command of the table
// is answered exactly once through the ReplyFn; a name not in the table is left to the host, which
// answers command_not_found_text(name).
//
// A C++ exception escaping a body is that body's panic: it is reported through report_panic (the
// PANIC logger, app/log.h), the command answers "task N panicked with message \"...\"" (or
// "task N panicked" when the thrown value carries no text), and the program goes on.
//
// Adding a command: in the area's file (app/commands/system.cpp, app/commands/scan.cpp, ...) inside its
// register_*_commands(CommandTable&) function, which app/commands/table.cpp calls:
//
//   t.add("log_event", Runs::sync,
//         params(state<AppState>("state"), arg<std::string>("level"), arg<std::string>("message")),
//         [](std::shared_ptr<AppState> st, std::string level, std::string message) {
//           ...;
//           return reply_null();
//         });
//
// Parameter kinds, extracted in the order given: app() (the App&), state<T>(key) (fetched by type
// from the registry; the key only names it in the error text), arg<T>(key) and optional_arg<T>(key)
// (JSON values read by the record readers; an optional one is none when absent or null). A body
// returns a Reply: reply_value(x) (x written compactly by its JSON codec), reply_null(),
// reply_json(text) or reply_error(text). A command whose body is not built is simply absent.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/host.h"
#include "core/json/record.h"

namespace lumeto {

struct Request {
  std::string cmd;
  json::Value args;            // normally an object
  bool bytes_payload = false;  // the host received raw bytes instead of JSON arguments
};

struct Reply {
  bool ok = true;
  std::string text;  // the JSON result, or the error text itself
};

inline Reply reply_null() { return {true, "null"}; }
inline Reply reply_json(std::string json_text) { return {true, std::move(json_text)}; }
inline Reply reply_error(std::string text) { return {false, std::move(text)}; }
template <class T>
Reply reply_value(const T& x) { return {true, json::to_json(x)}; }

// "Command NAME not found": the host's answer when invoke_handler returns false.
std::string command_not_found_text(std::string_view name);
// The answer when a managed state is not registered.
std::string state_not_managed_text(std::string_view command, std::string_view key);
// "task N panicked with message \"...\"" / "task N panicked".
std::string task_panicked_text(uint64_t task, const std::optional<std::string>& message);

enum class Runs : uint8_t {
  sync,           // on the dispatcher's thread; must stay short
  async,          // on the blocking pool
  async_in_task,  // small file work of its own; here also off the dispatcher's thread
};

// What a parameter is extracted from.
struct CallContext {
  App& app;
  std::string_view command;
  const json::Value& args;
  bool bytes_payload;
};

namespace param {

// The text for a JSON parameter when the arguments arrived as raw bytes.
std::string bytes_payload_text(std::string_view command, std::string_view key);

struct AppParam {
  using type = std::reference_wrapper<App>;
  Result<type, std::string> extract(const CallContext& c) const { return type(c.app); }
};

template <class S>
struct StateParam {
  std::string_view key;
  using type = std::shared_ptr<S>;
  Result<type, std::string> extract(const CallContext& c) const {
    if (auto v = c.app.states.get<S>()) return v;
    return fail(state_not_managed_text(c.command, key));
  }
};

template <class T>
struct ArgParam {
  std::string_view key;
  using type = T;
  Result<type, std::string> extract(const CallContext& c) const {
    if (c.bytes_payload) return fail(bytes_payload_text(c.command, key));
    return json::read_arg<T>(c.args, c.command, key);
  }
};

template <class T>
struct OptionalArgParam {
  std::string_view key;
  using type = std::optional<T>;
  Result<type, std::string> extract(const CallContext& c) const {
    if (c.bytes_payload) return fail(bytes_payload_text(c.command, key));
    return json::read_optional_arg<T>(c.args, c.command, key);
  }
};

}  // namespace param

inline param::AppParam app() { return {}; }
template <class S>
param::StateParam<S> state(std::string_view key) { return {key}; }
template <class T>
param::ArgParam<T> arg(std::string_view key) { return {key}; }
template <class T>
param::OptionalArgParam<T> optional_arg(std::string_view key) { return {key}; }
template <class... P>
std::tuple<P...> params(P... p) { return {p...}; }

class CommandTable {
 public:
  using Run = std::function<Reply(const CallContext&)>;

  struct Entry {
    std::string name;
    Runs runs;
    Run run;  // extracts the parameters, then calls the body
  };

  template <class... P, class Body>
  void add(std::string_view name, Runs runs, std::tuple<P...> ps, Body body) {
    add_entry(std::string(name), runs, [ps = std::move(ps), body = std::move(body)](const CallContext& c) -> Reply {
      return call_with(c, ps, body, std::index_sequence_for<P...>{});
    });
  }

  // Byte-exact: candidates by length, then whole names.
  const Entry* find(std::string_view name) const;
  size_t size() const { return entries_.size(); }

 private:
  static constexpr size_t kMaxName = 64;

  void add_entry(std::string name, Runs runs, Run run);

  template <class... P, class Body, size_t... I>
  static Reply call_with(const CallContext& c, const std::tuple<P...>& ps, const Body& body,
                         std::index_sequence<I...>) {
    std::tuple<std::optional<typename P::type>...> values;
    std::string error;
    // Stops at the first failing parameter, so the text names the first bad key in table order.
    const bool all = (... && [&] {
      auto r = std::get<I>(ps).extract(c);
      if (!r) {
        error = std::move(r).error();
        return false;
      }
      std::get<I>(values).emplace(std::move(r).value());
      return true;
    }());
    if (!all) return reply_error(std::move(error));
    return body(std::move(*std::get<I>(values))...);
  }

  std::vector<Entry> entries_;
  std::array<std::vector<size_t>, kMaxName + 1> by_length_;
};

// The program's table, built once from every command area (app/commands.cpp lists them).
const CommandTable& command_table();

// Dispatches through the program's table (or `table`). Returns false, without answering, when the
// name is not a command.
bool invoke_handler(App& app, Request req, ReplyFn reply);
bool invoke_with_table(const CommandTable& table, App& app, Request req, ReplyFn reply);

}  // namespace lumeto
