#include "app/window/shell_link.h"

#include "app/dispatcher.h"

namespace lumeto {

InvokeFn shell_invoke(App& app) {
  return [&app](const std::string& cmd, std::string args_json, ReplyFn reply) {
    auto args = json::parse_message(args_json);
    if (!args) {
      reply(false, "invalid args for command `" + cmd + "`: " + args.error());
      return;
    }
    if (!invoke_handler(app, Request{cmd, std::move(args).value()}, reply)) reply(false, command_not_found_text(cmd));
  };
}

}  // namespace lumeto
