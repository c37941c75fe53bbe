/*
 * Writes one-line entries to lumeto.log and turns fatal errors into such entries. Each append
 * opens, writes and closes the file, so no descriptor is shared between threads. A fatal error
 * passes through report_panic to the current hook, which g_hook_mu guards; install_panic_logger
 * wraps that hook so that the log line is written first and the earlier hook runs after it. It
 * also sets a terminate handler that reports the pending exception before handing over to the
 * previous handler.
 */
#include "app/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/io/fs.h"
#include "core/parallel/thread_name.h"

namespace lumeto {

std::string format_log_line(uint64_t unix_secs, std::string_view level, std::string_view text) {
  std::string line = std::to_string(unix_secs);
  line += ' ';
  line += level;
  // Pads the level to five characters so the texts line up: "INFO" gets one space here and the
  // separator after it.
  for (size_t n = level.size(); n < 5; ++n) line += ' ';
  line += ' ';
  for (char c : text) {
    if (c == '\n')
      line += " | ";
    else
      line += c;
  }
  line += '\n';
  return line;
}

uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

void append_log(const std::string& log_dir, std::string_view level, std::string_view text) {
  const std::string path = log_dir + "/lumeto.log";
  struct stat st {};
  // The test runs before the write, so a file may pass the limit by one entry. The rename replaces
  // an older lumeto.log.1, so one former log is kept.
  if (::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kLogRotateBytes) {
    // A failed rename leaves the line to go into the current file.
    (void)::rename(path.c_str(), (log_dir + "/lumeto.log.1").c_str());
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = format_log_line(unix_seconds_now(), level, text);
  (void)write_all(fd, line.data(), line.size());
  ::close(fd);
}

std::string PanicInfo::description() const {
  std::string d = "thread '" + current_thread_name() + "' panicked at " + where + ":";
  if (message) d += "\n" + *message;
  return d;
}

std::optional<std::string> exception_message(const std::exception_ptr& e) {
  // rethrow_exception must not be given a null pointer.
  if (!e) return std::nullopt;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return std::string(x.what());
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    if (s) return std::string(s);
  } catch (...) {
  }
  return std::nullopt;
}

namespace {

std::mutex g_hook_mu;

// Callers must hold g_hook_mu, as the reference gives access to the shared hook itself.
PanicHook& current_hook() {
  static PanicHook hook = [](const PanicInfo& info) {
    const std::string d = info.description() + "\n";
    std::fwrite(d.data(), 1, d.size(), stderr);
  };
  return hook;
}

std::terminate_handler g_previous_terminate = nullptr;
thread_local bool t_terminating = false;

[[noreturn]] void terminate_with_report() {
  // A second fatal error inside the report must not loop back into it.
  if (!t_terminating) {
    t_terminating = true;
    report_panic(PanicInfo{"terminate", exception_message(std::current_exception())});
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void report_panic(const PanicInfo& info) {
  // The hook is copied and run after the lock is released; a hook that itself reports or installs
  // would otherwise deadlock on the mutex.
  PanicHook hook;
  {
    std::lock_guard lock(g_hook_mu);
    hook = current_hook();
  }
  if (hook) hook(info);
}

void log_panic(const std::string& log_dir, const PanicHook& previous, const PanicInfo& info) {
  append_log(log_dir, "PANIC", info.description());
  if (previous) previous(info);
}

void install_panic_logger(const std::string& log_dir) {
  std::lock_guard lock(g_hook_mu);
  PanicHook previous = current_hook();
  current_hook() = [log_dir, previous](const PanicInfo& info) { log_panic(log_dir, previous, info); };
  std::terminate_handler old = std::set_terminate(terminate_with_report);
  // On a second install the old handler is terminate_with_report itself; storing it would make it
  // call itself without end.
  if (old != terminate_with_report) g_previous_terminate = old;
}

}  // namespace lumeto
