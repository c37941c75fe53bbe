/*
 * Adapts the dispatcher to a callback; `reply` is not moved, since a refused command still needs
 * it.
 */
#include "app/window/shell_link.h"

#include "app/dispatcher.h"

namespace lumeto {

InvokeFn shell_invoke(App& app) {
  return [&app](const std::string& cmd, json::Value args, ReplyFn reply) {
    if (!invoke_handler(app, Request{cmd, std::move(args)}, reply)) reply(false, command_not_found_text(cmd));
  };
}

}  // namespace lumeto
