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
//   t.add("log_event", Runs::sync, params(state("state"), arg("level"), arg("message")),
//         [](const std::shared_ptr<AppState>& st, const std::string& level, const std::string& message) {
//           ...;
//           return reply_null();
//         });
//
// params(...) names one parameter of the body each, extracted in the order given; the body's own
// parameter types say what each one is, so an argument's reader is exactly the type the body takes
// (a body taking uint8_t has its argument checked as a u8; nothing can narrow on the way). Kinds:
// app() (the body takes App&), state(key) (the body takes std::shared_ptr<S>, fetched by type from
// the registry; the key only names it in the error text), arg(key) (any type with a JSON codec) and
// optional_arg(key) (the body takes std::optional<T>: none when absent or null). Bodies name their
// parameter types (no `auto`). A body returns an Answer<T>, T being what the command answers:
// reply_value(x) (an Answer<X>, x written compactly by its JSON codec), reply_null() (an
// Answer<void>, which also stands for an Answer<std::optional<T>>), reply_json<T>(text) (text that
// is already T's JSON form) or reply_error(text) (any Answer). A body that answers in more than one
// way names its Answer as its return type. A name without an entry answers "Command <name> not
// found". Each entry keeps its arguments' keys and JSON types and its answer's JSON type
// (core/json/schema.h) for the contract the page is built against.
//
// Every command file includes this header, so it names the App and the states only by declaration:
// a command file includes the App (app/app.h) when it uses its members, and only its own feature's
// state (app/app_state.h, app/ai_jobs.h, app/updater.h), so a change to one feature rebuilds that
// feature alone.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/host.h"
#include "app/state.h"
#include "core/json/schema.h"

namespace lumeto {

class App;  // app/app.h: command files that use more of it than a reference include it

struct Request {
  std::string cmd;
  json::Value args;            // normally an object
  bool bytes_payload = false;  // the host received raw bytes instead of JSON arguments
};

struct Reply {
  bool ok = true;
  std::string text;  // the JSON result, or the error text itself
};

namespace param {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace param

// A failed Reply, which any Answer takes.
struct ErrorReply {
  std::string text;
};

// A body's Reply, typed by what it answers on success: T's JSON form, or null for T = void.
template <class T>
struct Answer : Reply {
  using type = T;
  Answer(ErrorReply e) : Reply{false, std::move(e.text)} {}
  // Null is also the answer "none" of an optional value.
  template <class U = T, class = std::enable_if_t<param::is_optional<U>::value>>
  Answer(const Answer<void>& none) : Reply(none) {}

 private:
  explicit Answer(std::string json_text) : Reply{true, std::move(json_text)} {}
  template <class U>
  friend Answer<U> reply_json(std::string json_text);
};

template <class T>
Answer<T> reply_json(std::string json_text) {
  return Answer<T>(std::move(json_text));
}
inline Answer<void> reply_null() { return reply_json<void>("null"); }
inline ErrorReply reply_error(std::string text) { return {std::move(text)}; }
template <class T>
Answer<T> reply_value(const T& x) {
  return reply_json<T>(json::to_json(x));
}

// "Command NAME not found", NAME as quoted_value_excerpt gives it: the host's answer when
// invoke_handler returns false.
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

// One JSON argument of a command as the contract describes it.
struct ArgShape {
  std::string key;
  bool required = true;                              // false for optional_arg: absent is none
  std::string (*describe)(json::Schema&) = nullptr;  // adds the argument's shapes, answers its type word
};

namespace param {

// The value the App's registry holds under `id`; null when there is none.
std::shared_ptr<void> managed_state(App& app, StateId id);

// The text for a JSON parameter when the arguments arrived as raw bytes.
std::string bytes_payload_text(std::string_view command, std::string_view key);

template <class T>
struct is_shared_ptr : std::false_type {};
template <class T>
struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {};
template <class>
inline constexpr bool always_false = false;

// The parameters extracted for a body parameter of type B; `type` is what the body receives.

struct AppParam {
  using type = std::reference_wrapper<App>;
  Result<type, std::string> extract(const CallContext& c) const { return type(c.app); }
};

template <class S>
struct StateParam {
  std::string_view key;
  using type = std::shared_ptr<S>;
  Result<type, std::string> extract(const CallContext& c) const {
    if (auto v = managed_state(c.app, state_id<S>())) return std::static_pointer_cast<S>(v);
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
  ArgShape shape() const { return {std::string(key), true, &json::describe<T>}; }
};

template <class T>
struct OptionalArgParam {
  std::string_view key;
  using type = std::optional<T>;
  Result<type, std::string> extract(const CallContext& c) const {
    if (c.bytes_payload) return fail(bytes_payload_text(c.command, key));
    return json::read_optional_arg<T>(c.args, c.command, key);
  }
  ArgShape shape() const { return {std::string(key), false, &json::describe<std::optional<T>>}; }
};

// What params(...) holds: a kind and a key, bound to a parameter of the body by add().

struct AppKey {
  template <class B>
  AppParam bind() const {
    static_assert(std::is_same_v<B, App&>, "app() gives the body an App&");
    return {};
  }
};

struct StateKey {
  std::string_view key;
  template <class B>
  auto bind() const {
    using P = std::remove_cvref_t<B>;
    static_assert(is_shared_ptr<P>::value, "state(key) gives the body a std::shared_ptr to the state");
    return StateParam<typename P::element_type>{key};
  }
};

struct ArgKey {
  std::string_view key;
  template <class B>
  ArgParam<std::remove_cvref_t<B>> bind() const {
    return {key};
  }
};

struct OptionalArgKey {
  std::string_view key;
  template <class B>
  auto bind() const {
    using P = std::remove_cvref_t<B>;
    static_assert(is_optional<P>::value, "optional_arg(key) gives the body a std::optional");
    return OptionalArgParam<typename P::value_type>{key};
  }
};

// The parameter types of a body: a lambda that names them, or a function.
template <class F, class = void>
struct has_plain_call : std::false_type {};
template <class F>
struct has_plain_call<F, std::void_t<decltype(&F::operator())>> : std::true_type {};

template <class F>
struct body_params {
  static_assert(has_plain_call<F>::value,
                "a command body names its parameter types (no auto): they are the types its arguments are read as");
  using type = typename body_params<decltype(&F::operator())>::type;
};
template <class R, class C, class... A>
struct body_params<R (C::*)(A...) const> {
  using type = std::tuple<A...>;
};
template <class R, class C, class... A>
struct body_params<R (C::*)(A...)> {
  using type = std::tuple<A...>;
};
template <class R, class... A>
struct body_params<R (*)(A...)> {
  using type = std::tuple<A...>;
};

// What a body with parameters Params answers: the T of its Answer<T>.
template <class Body, class Params>
struct body_answer;
template <class Body, class... A>
struct body_answer<Body, std::tuple<A...>> {
  using R = std::invoke_result_t<const Body&, A...>;
  template <class T>
  static T answered(const Answer<T>*);
  static_assert(
      requires { answered(static_cast<const R*>(nullptr)); },
      "a command body returns an Answer<T> (reply_value, reply_null, reply_json<T>, reply_error): T is "
      "the command's result in the contract");
  using type = decltype(answered(static_cast<const R*>(nullptr)));
};

// The contract's type word of an answer: "null" for void.
template <class T>
std::string describe_answer(json::Schema& s) {
  if constexpr (std::is_void_v<T>)
    return "null";
  else
    return json::describe<T>(s);
}

}  // namespace param

inline param::AppKey app() { return {}; }
inline param::StateKey state(std::string_view key) { return {key}; }
inline param::ArgKey arg(std::string_view key) { return {key}; }
inline param::OptionalArgKey optional_arg(std::string_view key) { return {key}; }
// The former spelling with the type written twice, once here and once in the body, which let a body
// narrow what was checked: refused, so that old registrations point at the new one.
template <class T>
param::ArgKey arg(std::string_view key) {
  static_assert(param::always_false<T>, "write arg(key): the argument is read as the body's parameter type");
  return {key};
}
template <class T>
param::OptionalArgKey optional_arg(std::string_view key) {
  static_assert(param::always_false<T>, "write optional_arg(key): the argument is read as the body's parameter type");
  return {key};
}
template <class... P>
std::tuple<P...> params(P... p) {
  return {p...};
}

class CommandTable {
 public:
  using Run = std::function<Reply(const CallContext&)>;

  struct Entry {
    std::string name;
    Runs runs;
    Run run;                     // extracts the parameters, then calls the body
    std::vector<ArgShape> args;  // the JSON arguments in extraction order
    // Adds the shapes of the answer on success, answers its type word.
    std::string (*result)(json::Schema&) = nullptr;
  };

  template <class... K, class Body>
  void add(std::string_view name, Runs runs, std::tuple<K...> keys, Body body) {
    using Params = typename param::body_params<Body>::type;
    static_assert(std::tuple_size_v<Params> == sizeof...(K), "params(...) names each parameter of the body once");
    using Answered = typename param::body_answer<Body, Params>::type;
    auto ps = bind_all<Params>(keys, std::index_sequence_for<K...>{});
    std::vector<ArgShape> shapes;
    std::apply(
        [&](const auto&... p) {
          (
              [&] {
                if constexpr (requires { p.shape(); }) shapes.push_back(p.shape());
              }(),
              ...);
        },
        ps);
    add_entry(
        std::string(name), runs,
        [ps = std::move(ps), body = std::move(body)](const CallContext& c) -> Reply {
          return call_with(c, ps, body, std::index_sequence_for<K...>{});
        },
        std::move(shapes), &param::describe_answer<Answered>);
  }

  // Byte-exact: candidates by length, then whole names.
  const Entry* find(std::string_view name) const;
  size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static constexpr size_t kMaxName = 64;

  void add_entry(std::string name, Runs runs, Run run, std::vector<ArgShape> args,
                 std::string (*result)(json::Schema&));

  template <class Params, class... K, size_t... I>
  static auto bind_all(const std::tuple<K...>& keys, std::index_sequence<I...>) {
    return std::make_tuple(std::get<I>(keys).template bind<std::tuple_element_t<I, Params>>()...);
  }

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
    if (!all) return Reply{false, std::move(error)};
    return body(std::move(*std::get<I>(values))...);
  }

  std::vector<Entry> entries_;
  std::array<std::vector<size_t>, kMaxName + 1> by_length_;
};

// The program's table, built once from every command area (app/commands/table.cpp lists them).
const CommandTable& command_table();

// Dispatches through the program's table (or `table`). Returns false, without answering, when the
// name is not a command.
bool invoke_handler(App& app, Request req, ReplyFn reply);
bool invoke_with_table(const CommandTable& table, App& app, Request req, ReplyFn reply);

}  // namespace lumeto
