// The real desktop behind the launch seam (app/launcher.h): GIO and the session bus for files and
// URIs, fork and exec for programs.
#include <fcntl.h>
#include <gio/gio.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "core/io/fs.h"

extern char** environ;

namespace lumeto {

namespace {

// A file manager that does not answer within this long is taken as absent.
constexpr int kFileManagerTimeoutMs = 3000;

std::string take_error(GError* err) {
  std::string text = err && err->message ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

Status<std::string> open_default(const std::string& uri) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return fail(take_error(err));
  return Ok{};
}

// org.freedesktop.FileManager1: ShowItems selects a file in its folder, ShowFolders opens a folder.
bool file_manager_show(const std::string& uri, bool folder) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                "org.freedesktop.FileManager1", folder ? "ShowFolders" : "ShowItems",
                                                g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                kFileManagerTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

Status<std::string> reveal(const LaunchRequest& r) {
  if (file_manager_show(r.target, r.folder)) return Ok{};
  if (r.folder) return open_default(r.target);
  // Without a file manager service the best we can do is open the folder that holds the file.
  constexpr std::string_view kRoot = "file:///";
  const size_t slash = r.target.find_last_of('/');
  if (slash == std::string::npos || slash < kRoot.size()) return open_default(std::string(kRoot));
  return open_default(r.target.substr(0, slash));
}

// Starts the program in a grandchild, so it is nobody's child to wait for and survives us. An exec
// that fails reports its errno through a close-on-exec pipe; a successful one closes the pipe.
Status<std::string> run_program(const LaunchRequest& r) {
  std::vector<std::string> words;
  words.push_back(r.target);
  words.insert(words.end(), r.args.begin(), r.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  const pid_t child = fork();
  if (child < 0) {
    const int e = errno;
    close(pipefd[0]);
    close(pipefd[1]);
    return fail(os_error_text(e));
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    close(pipefd[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    if (r.programFd >= 0) {
      fexecve(r.programFd, argv.data(), environ);
    } else {
      execve(r.target.c_str(), argv.data(), environ);
    }
    const int e = errno;
    ssize_t ignored = write(pipefd[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  close(pipefd[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_errno = 0;
  ssize_t n;
  do {
    n = read(pipefd[0], &exec_errno, sizeof exec_errno);
  } while (n < 0 && errno == EINTR);
  close(pipefd[0]);
  if (n == static_cast<ssize_t>(sizeof exec_errno)) return fail(os_error_text(exec_errno));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(std::string("the program could not be started"));
  return Ok{};
}

}  // namespace

std::string file_uri(std::string_view absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : absolute_path) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Status<std::string> desktop_launch(const LaunchRequest& request) {
  switch (request.kind) {
    case LaunchKind::reveal: return reveal(request);
    case LaunchKind::openUri: return open_default(request.target);
    case LaunchKind::runProgram: return run_program(request);
  }
  return fail(std::string("unknown launch kind"));
}

}  // namespace lumeto
