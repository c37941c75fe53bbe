#pragma once
// The page's files, built into the program: a fixed table from URL path to the file's
// Brotli-compressed bytes and its MIME type, generated at build time from the built page. Hosts
// look a request up here and decompress on delivery; the table itself is read-only and may be
// read from any thread.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumeto::web {

// The page's entries, each an HTML file of a table: the product's start page, and the self-test
// page that the window's self-test run and the browser tests open, kept apart from the product's
// views so that those can change without moving the tests' targets. The program users run carries
// a table of the start page alone (lumeto_web_assets); the test programs' table holds both
// (lumeto_web_assets_test). Either holds exactly what its entries reach.
inline constexpr std::string_view kStartPage = "/index.html";
inline constexpr std::string_view kSelftestPage = "/selftest.html";

struct WebAsset {
  std::string_view path;  // "/index.html", "/assets/index-<hash>.js", ...
  std::string_view mime;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t original_size;
};

// Every entry, sorted by path (generated).
std::span<const WebAsset> web_assets();
// The pages this table was made for (generated), each of them in the table.
std::span<const std::string_view> entry_pages();

// The entry for a request path ("/" means the start page; a query or fragment is ignored), or null.
const WebAsset* find_web_asset(std::string_view path);

// The file's bytes exactly as built; nullopt when the stored stream is damaged.
std::optional<std::string> decompress_asset(const WebAsset& asset);

// The page's content-security policy. Scripts, styles and images come only from the page's own
// origin (plus data: and blob: pictures, and inline styles). The page may fetch only from the IPC
// scheme and from `ipc_origin`, the origin of a host that carries commands over HTTP (the test
// server); the desktop window carries them outside fetch and passes none, so there the page can
// fetch nothing at all, not even its own files.
std::string content_security_policy(std::string_view ipc_origin);

}  // namespace lumeto::web
