#include "app/thread_name.h"

#include <pthread.h>

namespace lumeto {

std::string kernel_thread_name(std::string_view name) {
  if (name.size() <= kThreadNameMax) return std::string(name);
  size_t cut = kThreadNameMax;
  // Never leave half a UTF-8 sequence at the end: step back over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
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
