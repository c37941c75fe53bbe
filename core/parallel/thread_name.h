#pragma once
// Names the calling thread for debuggers, ps and panic reports. Linux keeps at most 15 bytes of a
// thread's name; a longer name is cut (at a character boundary) rather than refused, so a job id of
// any length never makes naming fail. Any thread.
#include <string>
#include <string_view>

namespace lumeto {

inline constexpr size_t kThreadNameMax = 15;

// The name as the kernel will keep it.
std::string kernel_thread_name(std::string_view name);

void set_thread_name(std::string_view name);

// The calling thread's name, or "<unnamed>".
std::string current_thread_name();

}  // namespace lumeto
