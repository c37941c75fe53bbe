/*
 * Looks up a request's command in the table, runs its entry and hands the outcome to the reply
 * function. Registration fills the entry list and an index by name length; lookups return pointers
 * into that list, and pool tasks keep them, so registration must be finished before requests
 * arrive and the table must outlive its tasks. Synchronous entries answer before the dispatch
 * returns, the other kinds from the app's pool. An exception from an entry becomes a failed reply.
 */
#include "app/dispatcher.h"

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/log.h"
#include "core/base/utf8.h"

namespace lumeto {

std::string command_not_found_text(std::string_view name) {
  return "Command " + quoted_value_excerpt(name) + " not found";
}

std::string state_not_managed_text(std::string_view command, std::string_view key) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
         "`; it must be registered before the command is used";
}

namespace {

// The JSON writer quotes and escapes the message: subject "task 7" with message bad gives task 7
// panicked with message "bad".
std::string panicked_text(std::string subject, const std::optional<std::string>& message) {
  subject += " panicked";
  if (message) {
    json::Writer w;
    w.string(*message);
    subject += " with message " + w.take();
  }
  return subject;
}

}  // namespace

std::string task_panicked_text(uint64_t task, const std::optional<std::string>& message) {
  return panicked_text("task " + std::to_string(task), message);
}

// The pointer is untyped; StateParam casts it back to S, which is right only because it asks with
// state_id<S>().
std::shared_ptr<void> param::managed_state(App& app, StateId id) { return app.states.find(id); }

std::string param::bytes_payload_text(std::string_view command, std::string_view key) {
  return json::invalid_args_text(command, key,
                                 "command " + std::string(command) + " expected a value for key " + std::string(key) +
                                     " but the IPC call used a bytes payload");
}

void CommandTable::add_entry(std::string name, Runs runs, Run run, std::vector<ArgShape> args,
                             std::string (*result)(json::Schema&)) {
  // A name outside the length index could never be matched: refuse it at registration, where the
  // mistake is made, rather than let the command silently go missing.
  if (name.empty() || name.size() > kMaxName || find(name)) {
    std::fprintf(stderr, "command table: bad or repeated command name \"%s\"\n", name.c_str());
    std::abort();
  }
  // Taken before the push, the size is the new entry's position. Positions stay valid when the
  // vector grows, while pointers to entries would not.
  by_length_[name.size()].push_back(entries_.size());
  entries_.push_back(Entry{std::move(name), runs, std::move(run), std::move(args), result});
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  // Keeps the index below within its slots, 0 to 64. An empty name reaches slot 0, which
  // registration never fills.
  if (name.size() > kMaxName) return nullptr;
  for (size_t i : by_length_[name.size()])
    if (entries_[i].name == name) return &entries_[i];
  return nullptr;
}

bool invoke_handler(App& app, Request req, ReplyFn reply) {
  return invoke_with_table(command_table(), app, std::move(req), std::move(reply));
}

namespace {

// Runs the entry and turns an escaping exception into the panic answer. `subject` names the task
// ("task 7"), or the command for a synchronous one, which has no task.
Reply run_guarded(const CommandTable::Entry& e, const CallContext& c, std::string subject) {
  try {
    // Argument extraction happens inside run too, so an exception thrown there is caught as well.
    return e.run(c);
  } catch (...) {
    const std::optional<std::string> message = exception_message(std::current_exception());
    report_panic(PanicInfo{"command " + e.name, message});
    return Reply{false, panicked_text(std::move(subject), message)};
  }
}

}  // namespace

bool invoke_with_table(const CommandTable& table, App& app, Request req, ReplyFn reply) {
  const CommandTable::Entry* e = table.find(req.cmd);
  if (!e) return false;
  if (e->runs == Runs::sync) {
    const CallContext c{app, e->name, req.args, req.bytes_payload};
    Reply r = run_guarded(*e, c, "command " + e->name);
    reply(r.ok, std::move(r.text));
    return true;
  }
  const uint64_t task = app.next_task_id.fetch_add(1);
  // Begun before posting, so time spent waiting in the queue counts as activity too.
  auto owed = std::make_shared<ActivityCounter::Token>(app.activity.begin());
  // The request and reply move into the task, but app and the entry are only referred to and must
  // live until it ends.
  app.pool.post([&app, e, task, req = std::move(req), reply = std::move(reply), owed] {
    const CallContext c{app, e->name, req.args, req.bytes_payload};
    Reply r = run_guarded(*e, c, "task " + std::to_string(task));
    // The answer has already been handed over once, so an exception from reply is only reported,
    // and the release below is still reached.
    try {
      reply(r.ok, std::move(r.text));
    } catch (...) {
      report_panic(PanicInfo{"the reply of command " + e->name, exception_message(std::current_exception())});
    }
    owed->release();
  });
  return true;
}

}  // namespace lumeto
