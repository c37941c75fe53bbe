#pragma once
// Launching: the one way the program hands something to the desktop: show a file or folder in the
// file manager, open a URI with its default handler (a "mailto:" draft), or start a downloaded
// program. It is a seam of the Host (app/host.h): the window launches for real through
// desktop_launch; the test hosts record each request instead, so tests see exactly what would have
// started and nothing starts.
//
// Nothing here goes through a shell or builds a command line: paths, URIs and arguments travel as
// they are. desktop_launch never waits for what it started. Any thread may call it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/json/record.h"

namespace lumeto {

enum class LaunchKind : uint8_t { reveal, openUri, runProgram };

struct LaunchRequest {
  LaunchKind kind = LaunchKind::openUri;
  // reveal: the "file://" URI of an absolute path (file_uri); openUri: the URI; runProgram: the
  // program's path.
  std::string target;
  // reveal: the target is a folder, which is opened, rather than a file, which is shown selected.
  bool folder = false;
  // runProgram: the arguments after the program's name.
  std::vector<std::string> args;
  // runProgram: a descriptor of the program as it was verified; the program is executed from it
  // (fexecve), so the file that was checked is the file that runs. -1 executes `target`.
  int programFd = -1;

  bool operator==(const LaunchRequest&) const = default;
};

// "file://" and the absolute path with every byte but A-Z a-z 0-9 - . _ ~ / percent-encoded, so
// any file name, valid UTF-8 or not, travels intact.
std::string file_uri(std::string_view absolute_path);

// The desktop's own handlers: the file manager through its FileManager1 D-Bus interface (falling
// back to opening the folder), the default handler of a URI through GIO, and a program started in a
// process of its own that outlives this one. Errors are the system's texts.
Status<std::string> desktop_launch(const LaunchRequest& request);

}  // namespace lumeto

namespace lumeto::json {

template <>
struct EnumNames<LaunchKind> {
  static constexpr std::string_view name = "LaunchKind";
  static constexpr std::array<std::string_view, 3> names{"reveal", "openUri", "runProgram"};
};

// How the recording hosts report a request (the descriptor stays behind).
template <>
struct Record<LaunchRequest> {
  static constexpr std::string_view name = "LaunchRequest";
  static constexpr auto fields = std::make_tuple(
      required("kind", &LaunchRequest::kind), required("target", &LaunchRequest::target),
      defaulted("folder", &LaunchRequest::folder), defaulted("args", &LaunchRequest::args));
};

}  // namespace lumeto::json
