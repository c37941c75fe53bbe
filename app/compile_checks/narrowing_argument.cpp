// expect: write arg\(key\): the argument is read as the body's parameter type
// A command argument is read as the body's own parameter type; spelling a wider type beside a
// narrower body parameter, which used to narrow a checked u32 into a uint8_t, does not compile.
#include "app/dispatcher.h"

namespace lumeto {

void register_demo(CommandTable& t) {
#ifdef LUMETO_WRONG
  t.add("set_level", Runs::sync, params(arg<uint32_t>("level")), [](uint8_t level) { return reply_value(level); });
#else
  t.add("set_level", Runs::sync, params(arg("level")), [](uint8_t level) { return reply_value(level); });
#endif
}

}  // namespace lumeto
