/*
 * Answers file system calls from two ordered containers: files_ maps a full path to its bytes and
 * modification time, and dirs_ holds folders made explicitly. Paths are compared as plain strings,
 * so a file is found only under the exact spelling it was stored with. Folder queries become
 * prefix searches over both containers, and failed lookups return errno-based errors.
 */
#pragma once
// MemoryFs: a FileSystem over files held in memory, for tests and fuzz targets. Folders exist
// implicitly as the parents of files, or explicitly through create_dir_all. Not thread-safe for
// writers; readers may share it.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "core/fs.h"

namespace lumeto {

class MemoryFs final : public FileSystem {
 public:
  void put(const std::string& path, std::string bytes, uint64_t modified = 0) {
    files_[path] = File{std::move(bytes), modified};
  }

  IoResult<std::unique_ptr<FileReader>> open(const std::string& path) const override {
    auto it = files_.find(path);
    if (it == files_.end()) return IoError::from_errno(is_folder(path) ? EISDIR : ENOENT);
    return std::unique_ptr<FileReader>(new Reader(it->second.bytes));
  }
  IoResult<uint64_t> file_len(const std::string& path) const override {
    auto it = files_.find(path);
    if (it == files_.end()) return IoError::from_errno(ENOENT);
    return uint64_t(it->second.bytes.size());
  }
  IoResult<uint64_t> modified_secs(const std::string& path) const override {
    auto it = files_.find(path);
    if (it == files_.end()) return IoError::from_errno(ENOENT);
    return it->second.modified;
  }
  IoResult<std::vector<FsEntry>> read_dir(const std::string& path) const override {
    if (!is_folder(path)) return IoError::from_errno(files_.count(path) ? ENOTDIR : ENOENT);
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    std::set<std::string> seen;
    std::vector<FsEntry> out;
    auto add = [&](const std::string& p) {
      // The size test drops the folder itself. For prefix "a/", the path "a/b/c.txt" has its next
      // slash at 3, so the child is "a/b" and a folder; "a/x" has none, so substr keeps the whole
      // path.
      if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return;
      const size_t slash = p.find('/', prefix.size());
      const std::string child = p.substr(0, slash);
      // Many files can share one child folder, so seen lets only the first one add an entry.
      if (seen.insert(child).second) out.push_back(FsEntry{child, slash != std::string::npos || dirs_.count(p)});
    };
    for (auto& [p, f] : files_) add(p);
    for (auto& d : dirs_) add(d);
    return out;
  }
  IoResult<bool> is_dir(const std::string& path) const override {
    // Files are looked up first, so a path that is both a file and a prefix of others reports
    // false.
    if (files_.count(path)) return false;
    if (is_folder(path)) return true;
    return IoError::from_errno(ENOENT);
  }
  IoResult<Ok> create_dir_all(const std::string& path) const override {
    dirs_.insert(path);
    return Ok{};
  }
  IoResult<Ok> write_new(const std::string& path, const void* data, size_t len) const override {
    // Unlike put, this refuses to replace an existing file.
    if (files_.count(path)) return IoError::from_errno(EEXIST);
    files_[path] = File{std::string(static_cast<const char*>(data), len), 0};
    return Ok{};
  }

 private:
  struct File {
    std::string bytes;
    uint64_t modified = 0;
  };
  class Reader final : public FileReader {
   public:
    explicit Reader(const std::string& b) : b_(b) {}
    IoResult<size_t> read(void* buf, size_t n) override {
      // Seeking past the end is allowed: the read then yields 0 bytes, and this test keeps the
      // subtraction from wrapping.
      const size_t k = pos_ >= b_.size() ? 0 : std::min(n, b_.size() - size_t(pos_));
      if (k) std::memcpy(buf, b_.data() + pos_, k);
      pos_ += k;
      return k;
    }
    IoResult<Ok> seek(uint64_t offset) override {
      pos_ = offset;
      return Ok{};
    }

   private:
    std::string b_;  // a copy: the reader stays valid whatever happens to the file system
    uint64_t pos_ = 0;
  };

  bool is_folder(const std::string& path) const {
    if (dirs_.count(path)) return true;
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    // Keys sharing a prefix are adjacent in sorted order, so checking the first key not below it
    // is enough. The added slash keeps "ab/c" from making "a" a folder.
    auto it = files_.lower_bound(prefix);
    if (it != files_.end() && it->first.compare(0, prefix.size(), prefix) == 0) return true;
    auto d = dirs_.lower_bound(prefix);
    return d != dirs_.end() && d->compare(0, prefix.size(), prefix) == 0;
  }

  // Mutable because create_dir_all and write_new are const yet add entries.
  mutable std::map<std::string, File> files_;
  mutable std::set<std::string> dirs_;
};

}  // namespace lumeto
