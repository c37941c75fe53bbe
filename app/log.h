#pragma once
// The program's one plain-text log, "lumeto.log" in the log folder, with one older generation
// "lumeto.log.1". Logging never fails a caller: every error while logging is swallowed and the line
// is lost. No handle stays open between lines, so the file may be read, moved or deleted at any
// time; the next line creates it again (the folder itself is never created here).
//
// append_log takes no lock: it may be called from any thread. Each line is composed whole in memory
// and appended with one write, so lines of concurrent writers do not interleave; a write that a
// signal or a nearly full disk cuts short is carried on with the rest of the line (write_all).
//
// The panic logger: a "panic" is a fatal error of one thread, here a C++ exception escaping a
// command body or a job's work, or std::terminate. Whoever catches one reports it through
// report_panic, which runs the installed hook chain; install_panic_logger adds a hook that writes the
// description at level PANIC and then calls the hook installed before it (by default: standard error).
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumeto {

inline constexpr uint64_t kLogRotateBytes = 2097152;  // rotate when strictly larger

// "<secs> <LEVEL> <text>\n": level left-aligned in five characters, each line feed of the text
// replaced by " | " (carriage returns are kept).
std::string format_log_line(uint64_t unix_secs, std::string_view level, std::string_view text);

void append_log(const std::string& log_dir, std::string_view level, std::string_view text);

// Whole seconds since 1970 now; 0 for a clock set earlier.
uint64_t unix_seconds_now();

struct PanicInfo {
  std::string where;                   // what was running: "command get_system_info", "terminate"
  std::optional<std::string> message;  // none when the thrown value carries no text
  // "thread 'NAME' panicked at WHERE:\nMESSAGE" (the message line left out when there is none).
  std::string description() const;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Runs the current hook chain. Any thread.
void report_panic(const PanicInfo& info);

// The text a thrown value carries: what() of a std::exception, a thrown string; none otherwise.
std::optional<std::string> exception_message(const std::exception_ptr& e);

// The PANIC logger's hook: writes the description at level PANIC, then calls `previous`.
void log_panic(const std::string& log_dir, const PanicHook& previous, const PanicInfo& info);

// Installs log_panic over whatever hook was installed before (it is kept and called after
// logging), and a std::terminate handler that reports the fatal error before the previous terminate
// handler runs. Calling it again stacks another logger.
void install_panic_logger(const std::string& log_dir);

}  // namespace lumeto
