#include "core/parallel/thread_name.h"

#include <pthread.h>

#include "core/base/utf8.h"

namespace lumeto {

std::string kernel_thread_name(std::string_view name) {
  // Never leave half a UTF-8 sequence at the end.
  return std::string(name.substr(0, utf8_prefix_len(name, kThreadNameMax)));
}

void set_thread_name(std::string_view name) {
  const std::string cut = kernel_thread_name(name);
  pthread_setname_np(pthread_self(), cut.c_str());  // failure only costs the name
}

std::string current_thread_name() {
  char buf[kThreadNameMax + 1] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0 || buf[0] == '\0') return "<unnamed>";
  return buf;
}

}  // namespace lumeto
