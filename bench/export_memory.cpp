// Resident memory of the real program over many exports of one mixed folder, as a user who exports
// again and again in one session sees it in Settings. Not a timing: it drives lumeto-ipc (the shell
// with its commands, job threads and engine) over its line protocol, waits for each export's done
// event, then reads the process's VmRSS from /proc/<pid>/status and asks process_memory what the
// memory budget still holds.
//
//   export_memory [--ipc PATH] [--exports N] [--workers W] [--previews P] [--keep DIR]
//
// The folder (made once in a temporary folder, or in DIR and kept there): 16 photo-like 6000 x 4000
// JPEGs with grain (q90, 4:2:0; five carry an EXIF orientation of 6, 8 or 3), 6 RGBA PNGs and 4
// WebPs (two lossless RGBA, two lossy RGB) of 4000 x 3000, and the real turned photographs
// Landscape_3, _5, _6 and _8 of $LUMETO_TESTDATA/exif-orientation/ when they are there. Every
// export fits them into 1600 x 1600 in their own formats, 8 workers, into a fresh output folder.
// With --previews P, each export is preceded by P previews of the next pictures in turn, asked for
// all at once as the page's gallery and preview pane do (preview_resize, maxEdge 1200).
// lumeto-ipc gets MALLOC_ARENA_MAX and GLIBC_TUNABLES from this program's environment, so an
// allocator setting can be compared on the same folder.
//
// One line per export: the resident size after it, the process's thread count, the budget's bytes
// in use once it has ended (0 when every permit went back), its files written and failed, the
// engine's elapsed time and the CPU seconds the process spent on it (to see that a memory setting
// costs no work; not a benchmark of speed).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/ipc_client.h"
#include "core/testing/pictures.h"

namespace {

using namespace lumeto;
namespace fs = std::filesystem;

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 73856093u ^ y * 19349663u ^ seed * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// Shading, hard edges and grain: what a product photograph gives a coder and a resampler.
Image detailed_picture(uint32_t w, uint32_t h, uint32_t seed, bool alpha) {
  Image img(w, h, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  const unsigned c = alpha ? 4 : 3;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = img.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t n = hash(x, y, seed);
      const int grain = int(n & 31) - 16;
      const int block = ((x / 97) ^ (y / 61) ^ seed) & 1 ? 40 : -40;
      for (unsigned k = 0; k < 3; ++k) {
        const double wave = 110 * std::sin((x * (k + 1) + y * (3 - k) + seed * 50) * 0.0007);
        row[size_t(x) * c + k] = uint8_t(std::clamp(128 + int(wave) + block + grain, 0, 255));
      }
      if (alpha) {
        const double dx = double(x) / w - 0.5, dy = double(y) / h - 0.5;
        row[size_t(x) * c + 3] = dx * dx + dy * dy < 0.12 ? 255 : uint8_t(n >> 24 & 63);
      }
    }
  }
  return img;
}

struct Picture {
  std::string name;
  int kind;  // 0 JPEG, 1 PNG, 2 lossless WebP, 3 lossy WebP
  uint16_t orientation;
};

std::vector<Picture> corpus_plan() {
  std::vector<Picture> plan;
  const uint16_t turns[] = {6, 8, 3, 6, 8};
  for (int i = 0; i < 16; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%02d.jpg", i);
    plan.push_back({name, 0, i % 3 == 2 ? turns[(i / 3) % 5] : uint16_t(0)});
  }
  for (int i = 0; i < 6; ++i) plan.push_back({"cutout" + std::to_string(i) + ".png", 1, 0});
  for (int i = 0; i < 4; ++i) plan.push_back({"web" + std::to_string(i) + ".webp", i < 2 ? 2 : 3, 0});
  return plan;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "export_memory: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::vector<std::string> make_corpus(const std::string& dir) {
  fs::create_directories(dir);
  const std::vector<Picture> plan = corpus_plan();
  std::vector<std::string> paths;
  std::vector<std::thread> makers;
  std::atomic<size_t> next{0};
  for (const Picture& p : plan) paths.push_back(dir + "/" + p.name);
  for (unsigned t = 0; t < 8; ++t) {
    makers.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < plan.size();) {
        const Picture& p = plan[i];
        if (fs::exists(paths[i])) continue;
        const uint32_t seed = uint32_t(i);
        std::string bytes;
        if (p.kind == 0) {
          const std::string exif = p.orientation ? testing::exif_block(p.orientation) : std::string();
          bytes = testing::encode_jpeg(detailed_picture(6000, 4000, seed, false), 90, exif, false, false,
                                       testing::JpegChroma::subsampled420);
        } else if (p.kind == 1) {
          bytes = testing::encode_png(detailed_picture(4000, 3000, seed, true));
        } else {
          bytes = testing::encode_webp(detailed_picture(4000, 3000, seed, p.kind == 2), {}, p.kind == 2);
        }
        write_file(paths[i] + ".part", bytes);
        fs::rename(paths[i] + ".part", paths[i]);
      }
    });
  }
  for (std::thread& t : makers) t.join();
  if (const char* root = std::getenv("LUMETO_TESTDATA")) {
    for (const char* name : {"Landscape_3.jpg", "Landscape_5.jpg", "Landscape_6.jpg", "Landscape_8.jpg"}) {
      const std::string to = dir + "/" + name;
      std::error_code ec;
      fs::copy_file(std::string(root) + "/exif-orientation/" + name, to, fs::copy_options::overwrite_existing, ec);
      if (!ec) paths.push_back(to);
    }
  }
  return paths;
}

// A number field of /proc/<pid>/status ("VmRSS:" in KiB, "Threads:"); 0 when unreadable.
uint64_t status_field(pid_t pid, const std::string& key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
  return 0;
}

// The process's user and system CPU seconds so far (/proc/<pid>/stat); 0 when unreadable.
double cpu_seconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(f)), {});
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream rest(stat.substr(name_end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

std::string quoted(const std::string& s) { return json::to_text(json::Value::string(s)); }

// The value of the answer to request `id`, or null.
json::Value ask(testing::IpcSession& s, uint64_t id, const std::string& cmd, const std::string& args) {
  s.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}");
  const std::string mark = R"({"id":)" + std::to_string(id) + ",";
  for (std::string line; s.next_line(line);) {
    if (line.rfind(mark, 0) != 0) continue;
    auto v = json::parse_file(line);
    if (!v || !v->is_object() || !v->find("ok") || !v->find("ok")->as_bool()) {
      std::fprintf(stderr, "export_memory: %s failed: %s\n", cmd.c_str(), line.c_str());
      std::exit(1);
    }
    return *v->find("value");
  }
  std::fprintf(stderr, "export_memory: lumeto-ipc ended while %s ran\n", cmd.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string ipc = (fs::read_symlink("/proc/self/exe").parent_path() / "lumeto-ipc").string();
  int exports = 50;
  unsigned workers = 8;
  int previews = 0;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--ipc")
      ipc = argv[i + 1];
    else if (flag == "--exports")
      exports = std::atoi(argv[i + 1]);
    else if (flag == "--workers")
      workers = unsigned(std::atoi(argv[i + 1]));
    else if (flag == "--previews")
      previews = std::atoi(argv[i + 1]);
    else if (flag == "--keep")
      keep = argv[i + 1];
    else {
      std::fprintf(stderr,
                   "usage: export_memory [--ipc PATH] [--exports N] [--workers W] [--previews P] [--keep DIR]\n");
      return 2;
    }
  }
  testing::TempDir temp;
  const std::string root = keep.empty() ? temp.path() : keep;
  std::printf("export_memory: making the folder in %s/in\n", root.c_str());
  std::fflush(stdout);
  const std::vector<std::string> paths = make_corpus(root + "/in");

  std::vector<std::string> env;
  for (const char* name : {"MALLOC_ARENA_MAX", "GLIBC_TUNABLES"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  const std::string home = root + "/home";
  fs::remove_all(home);
  fs::create_directories(home);
  testing::IpcSession s(home, env, ipc);
  if (!s.started()) {
    std::fprintf(stderr, "export_memory: cannot start %s\n", ipc.c_str());
    return 1;
  }
  std::string list;
  for (const std::string& p : paths) list += (list.empty() ? "" : ",") + quoted(p);
  const std::string options =
      R"({"width":1600,"height":1600,"keepAspect":true,"mode":"fit","allowUpscale":false,)"
      R"("padColor":[255,255,255],"padTransparent":false,"format":"source","quality":85,"pngLevel":"fast",)"
      R"("nameSuffix":false})";
  std::printf("export_memory: %zu pictures, %d exports, %u workers, %d previews before each, %s%s%s\n", paths.size(),
              exports, workers, previews, ipc.c_str(), env.empty() ? "" : ", ", env.empty() ? "" : env[0].c_str());
  std::printf("export  VmRSS_MiB  threads  budgetInUse  succeeded  failed  elapsed_ms  cpu_s\n");
  std::fflush(stdout);
  uint64_t id = 1;
  double cpu_before = cpu_seconds(s.pid());
  size_t next_preview = 0;
  for (int e = 1; e <= exports; ++e) {
    const uint64_t first = id;
    for (int k = 0; k < previews; ++k, ++id) {
      const std::string& path = paths[next_preview++ % paths.size()];
      s.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":"preview_resize","args":{"path":)" + quoted(path) +
             R"(,"options":)" + options + R"(,"maxEdge":1200}})");
    }
    for (uint64_t answered = first; answered < id;) {
      std::string line;
      if (!s.next_line(line)) {
        std::fprintf(stderr, "export_memory: lumeto-ipc ended during the previews\n");
        return 1;
      }
      if (line.rfind(R"({"id":)", 0) != 0) continue;
      if (line.find(R"("ok":true)") == std::string::npos) {
        std::fprintf(stderr, "export_memory: a preview failed: %.200s\n", line.c_str());
        return 1;
      }
      ++answered;
    }
    const std::string out = root + "/out";
    fs::remove_all(out);
    ask(s, id++, "start_batch",
        R"({"paths":[)" + list + R"(],"options":)" + options + R"(,"outDir":)" + quoted(out) + R"(,"workers":)" +
            std::to_string(workers) + "}");
    json::Value done;
    for (std::string line; s.next_line(line);) {
      if (line.find(R"("event":"lumeto-batch-done")") == std::string::npos) continue;
      if (auto v = json::parse_file(line)) done = *v;
      break;
    }
    const json::Value* summary = done.is_object() ? done.find("payload")->find("summary") : nullptr;
    if (!summary) {
      std::fprintf(stderr, "export_memory: export %d ended without its summary\n", e);
      return 1;
    }
    const uint64_t rss = status_field(s.pid(), "VmRSS:"), threads = status_field(s.pid(), "Threads:");
    const double cpu = cpu_seconds(s.pid());
    const json::Value memory = ask(s, id++, "process_memory", "{}");
    std::printf("%6d  %9.1f  %7" PRIu64 "  %11" PRIu64 "  %9" PRIu64 "  %6" PRIu64 "  %10" PRIu64 "  %5.1f\n", e,
                double(rss) / 1024.0, threads, memory.find("budgetInUse")->as_uint(),
                summary->find("succeeded")->as_uint(), summary->find("failed")->as_uint(),
                summary->find("elapsedMs")->as_uint(), cpu - cpu_before);
    cpu_before = cpu;
    std::fflush(stdout);
  }
  s.finish();
  fs::remove_all(root + "/out");
  return 0;
}
