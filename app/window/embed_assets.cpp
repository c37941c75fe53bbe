// Build tool: turns the built page folder into a C++ source holding the asset table of
// web_assets.h, for the entries named: an entry and every file it reaches through the references
// its files make, and nothing else, so that each program carries only the pages it serves. It
// refuses (exit 1, one line per problem) when the folder lacks one of the entries, when a file refers
// to a sibling asset that is not there, or when a file is reached from none of the folder's pages
// (its loading would escape the reference scan, and a table could lack it), so a broken page never
// gets embedded. With --list it writes the table's paths, one a line, instead of the source.
//
//   lumeto-embed-assets <built page folder> <output .cpp> <entry page>...
//   lumeto-embed-assets --list <built page folder> <entry page>...
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/window/web_assets.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string mime_of(const fs::path& p) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  };
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// References a built file makes to other files of the page, as written in it.
std::vector<std::string> references(const std::string& key, const std::string& text) {
  std::vector<std::string> refs;
  auto collect = [&](const std::regex& re) {
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) refs.push_back((*it)[1]);
  };
  if (key.ends_with(".html")) {
    static const std::regex kAttr(R"re(\b(?:src|href)\s*=\s*["']([^"']*)["'])re", std::regex::icase);
    collect(kAttr);
  } else if (key.ends_with(".css")) {
    static const std::regex kUrl(R"re(url\(\s*["']?([^"')]+)["']?\s*\))re");
    collect(kUrl);
  } else if (key.ends_with(".js")) {
    // The bundler names its chunks and assets "/assets/<name>" or "./<name>" with a file ending.
    static const std::regex kChunk(
        R"re(["'`]((?:/assets/|\./)[A-Za-z0-9_@.\-]+\.(?:js|css|png|svg|jpg|webp|woff2|wasm|json))["'`])re");
    collect(kChunk);
  }
  return refs;
}

// The table key a reference points at, or "" when it leaves the page (other origins, data: URLs,
// fragments).
std::string resolve(const std::string& from_key, std::string ref) {
  ref = ref.substr(0, ref.find_first_of("?#"));
  if (ref.empty()) return "";
  if (ref.find("://") != std::string::npos || ref.starts_with("//") || ref.starts_with("data:") ||
      ref.starts_with("blob:") || ref.starts_with("mailto:")) {
    return "";
  }
  fs::path base = ref.starts_with("/") ? fs::path("/") : fs::path(from_key).parent_path();
  return (base / ref).lexically_normal().generic_string();
}

void emit_bytes(std::ostream& out, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Either form names the entries from the fourth argument on.
  const bool list = argc > 1 && std::string_view(argv[1]) == "--list";
  constexpr int first_entry = 3;
  if (argc <= first_entry) {
    std::cerr << "usage: lumeto-embed-assets <built page folder> <output .cpp> <entry page>...\n"
                 "       lumeto-embed-assets --list <built page folder> <entry page>...\n";
    return 2;
  }
  const fs::path root = argv[list ? 2 : 1];
  const std::vector<std::string> entries(argv + first_entry, argv + argc);
  std::map<std::string, fs::path> files;  // key -> file; std::map keeps the keys sorted
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), root).generic_string();
    if (rel.starts_with(".") || rel.find("/.") != std::string::npos) continue;
    // Keys go into the generated source as they are; the bundler's names never need more.
    if (rel.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.@/") !=
        std::string::npos) {
      std::cerr << "lumeto-embed-assets: unsupported file name " << rel << "\n";
      return 1;
    }
    files["/" + rel] = it->path();
  }
  if (ec) {
    std::cerr << "lumeto-embed-assets: cannot read " << root << ": " << ec.message() << "\n";
    return 1;
  }

  std::vector<std::string> problems;
  for (const std::string& entry : entries) {
    if (!entry.starts_with("/") || !entry.ends_with(".html")) {
      problems.push_back("entry " + entry + " is not a page path such as /index.html");
    } else if (!files.contains(entry)) {
      problems.push_back("no " + entry.substr(1) + " in " + root.string());
    }
  }
  std::map<std::string, std::string> contents;
  std::map<std::string, std::vector<std::string>> targets;  // key -> the keys it refers to
  for (const auto& [key, path] : files) {
    contents[key] = read_file(path);
    for (const auto& ref : references(key, contents[key])) {
      std::string target = resolve(key, ref);
      if (target.empty()) continue;
      if (!files.contains(target))
        problems.push_back(key + " refers to missing " + ref);
      else
        targets[key].push_back(target);
    }
  }
  // The files that `starts` reach, themselves included.
  auto reached_from = [&](const std::vector<std::string>& starts) {
    std::set<std::string> seen;
    std::vector<std::string> todo;
    for (const auto& s : starts) {
      if (files.contains(s) && seen.insert(s).second) todo.push_back(s);
    }
    while (!todo.empty()) {
      const std::string key = todo.back();
      todo.pop_back();
      for (const auto& t : targets[key]) {
        if (seen.insert(t).second) todo.push_back(t);
      }
    }
    return seen;
  };
  std::vector<std::string> pages;  // the folder's own pages: the HTML files at its top
  for (const auto& [key, path] : files) {
    if (key.ends_with(".html") && key.find('/', 1) == std::string::npos) pages.push_back(key);
  }
  const std::set<std::string> reachable = reached_from(pages);
  for (const auto& [key, path] : files) {
    if (!reachable.contains(key)) problems.push_back(key + " is reached from no page");
  }
  if (!problems.empty()) {
    for (const auto& p : problems) std::cerr << "lumeto-embed-assets: " << p << "\n";
    return 1;
  }
  const std::set<std::string> kept = reached_from(entries);
  if (list) {
    for (const auto& key : kept) std::cout << key << "\n";
    return 0;
  }

  std::ostringstream out;
  out << "// Generated by lumeto-embed-assets from the built page. Do not edit.\n"
      << "#include \"app/window/web_assets.h\"\n\nnamespace lumeto::web {\nnamespace {\n";
  std::vector<std::string> rows;
  std::size_t n = 0;
  for (const auto& key : kept) {
    const std::string& bytes = contents[key];
    std::string packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t packed_size = packed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &packed_size,
                               reinterpret_cast<uint8_t*>(packed.data()))) {
      std::cerr << "lumeto-embed-assets: cannot compress " << key << "\n";
      return 1;
    }
    packed.resize(packed_size);
    out << "const unsigned char a" << n << "[] = {";
    emit_bytes(out, packed);
    out << "\n};\n";
    std::ostringstream row;
    row << "    {\"" << key << "\", \"" << mime_of(key) << "\", a" << n << ", sizeof a" << n << ", " << bytes.size()
        << "},\n";
    rows.push_back(row.str());
    ++n;
  }
  out << "const WebAsset kAssets[] = {\n";
  for (const auto& r : rows) out << r;
  out << "};\nconst std::string_view kEntries[] = {";
  for (const auto& e : entries) out << "\"" << e << "\", ";
  out << "};\n}  // namespace\n\nstd::span<const WebAsset> web_assets() { return kAssets; }\n"
      << "std::span<const std::string_view> entry_pages() { return kEntries; }\n\n}  // namespace lumeto::web\n";

  // Written beside and renamed, so an interrupted build never leaves half a table behind.
  const fs::path dest = argv[2];
  const fs::path tmp = dest.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << out.str();
    if (!f) {
      std::cerr << "lumeto-embed-assets: cannot write " << tmp << "\n";
      return 1;
    }
  }
  fs::rename(tmp, dest, ec);
  if (ec) {
    std::cerr << "lumeto-embed-assets: cannot write " << dest << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}
