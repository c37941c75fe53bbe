/*
 * Tests seed files with put(), hand the object to code that expects a FileSystem, then check what
 * was written or opened. The interface's methods are const, so the state they change is mutable
 * and guarded by one mutex. Folders are mostly not stored: they are worked out from the path
 * prefixes of the files, with a separate set for those created explicitly. Readers carry their own
 * bytes and need no lock.
 */
#pragma once
// An in-memory FileSystem for tests: files and folders in a map under one lock, so any number of
// threads may use it; write_new is exclusive like the real one. Folders exist implicitly as the
// parents of files and explicitly through create_dir_all.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "core/io/fs.h"

namespace lumeto::testing {

class MemoryFs final : public FileSystem {
 public:
  // Overwrites an existing file, unlike write_new, and does not use up a queued failure.
  void put(const std::string& path, std::vector<uint8_t> bytes) {
    std::lock_guard g(lock_);
    files_[path] = std::move(bytes);
  }
  // Files only, in sorted order because the map is.
  std::vector<std::string> paths() const {
    std::lock_guard g(lock_);
    std::vector<std::string> out;
    for (const auto& [p, _] : files_) out.push_back(p);
    return out;
  }
  // A missing file and an empty one both give an empty vector; paths() tells them apart.
  std::vector<uint8_t> bytes(const std::string& path) const {
    std::lock_guard g(lock_);
    auto it = files_.find(path);
    return it == files_.end() ? std::vector<uint8_t>{} : it->second;
  }
  // How many times `path` was opened: each decode or probe opens its file once.
  size_t opens(const std::string& path) const {
    std::lock_guard g(lock_);
    auto it = opens_.find(path);
    return it == opens_.end() ? 0 : it->second;
  }
  // The next write_new calls fail with this error (one per entry), for fault tests.
  void fail_next_writes(std::vector<IoError> errors) {
    std::lock_guard g(lock_);
    // Replaces errors still waiting from an earlier call; an empty list clears them.
    failures_ = std::move(errors);
  }

  // The reader gets a copy, so a later put() does not change what it reads. A failed open is not
  // counted.
  IoResult<std::unique_ptr<FileReader>> open(const std::string& path) const override {
    std::lock_guard g(lock_);
    auto it = files_.find(path);
    if (it == files_.end()) return not_found();
    ++opens_[path];
    return std::unique_ptr<FileReader>(new Reader(it->second));
  }
  IoResult<uint64_t> file_len(const std::string& path) const override {
    std::lock_guard g(lock_);
    auto it = files_.find(path);
    if (it == files_.end()) return not_found();
    return uint64_t(it->second.size());
  }
  IoResult<uint64_t> modified_secs(const std::string& path) const override {
    std::lock_guard g(lock_);
    if (!files_.count(path)) return not_found();
    return uint64_t(0);
  }
  // Finds direct children by cutting paths after the prefix. With a file "a/b/c.txt", reading "a"
  // leaves "b/c.txt", cut at the slash to "b", so the entry is "a/b" with the flag true.
  IoResult<std::vector<FsEntry>> read_dir(const std::string& path) const override {
    std::lock_guard g(lock_);
    if (!dir_exists(path)) return not_found();
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    std::set<std::string> seen;
    std::vector<FsEntry> out;
    const auto add = [&](const std::string& p) {
      if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return;
      const std::string rest = p.substr(prefix.size());
      const size_t slash = rest.find('/');
      const std::string name = rest.substr(0, slash);
      // `seen` keeps a folder that holds several files, or was also created explicitly, from being
      // listed twice.
      if (seen.insert(name).second) out.push_back({prefix + name, slash != std::string::npos || dirs_.count(p)});
    };
    for (const auto& [p, _] : files_) add(p);
    for (const auto& d : dirs_) add(d);
    return out;
  }
  IoResult<bool> is_dir(const std::string& path) const override {
    std::lock_guard g(lock_);
    return dir_exists(path);
  }
  IoResult<Ok> create_dir_all(const std::string& path) const override {
    std::lock_guard g(lock_);
    dirs_.insert(path);
    return Ok{};
  }
  IoResult<Ok> write_new(const std::string& path, const void* data, size_t len) const override {
    std::lock_guard g(lock_);
    // Checked before the path, so a queued error is used up even when the file exists; nothing is
    // stored.
    if (!failures_.empty()) {
      IoError e = failures_.front();
      failures_.erase(failures_.begin());
      return e;
    }
    if (files_.count(path) || dirs_.count(path))
      return IoError{IoError::Kind::alreadyExists, 17, "File exists (os error 17)"};
    const auto* p = static_cast<const uint8_t*>(data);
    files_[path] = std::vector<uint8_t>(p, p + len);
    return Ok{};
  }

 private:
  class Reader final : public FileReader {
   public:
    explicit Reader(std::vector<uint8_t> b) : b_(std::move(b)) {}
    IoResult<size_t> read(void* buf, size_t n) override {
      // Clamps to what is left: 10 bytes at position 8 with n = 4 gives 2, then 0. The inner min
      // keeps a position past the end from wrapping the subtraction.
      const size_t k = std::min(n, b_.size() - std::min(pos_, b_.size()));
      if (k) std::memcpy(buf, b_.data() + pos_, k);
      pos_ += k;
      return k;
    }
    // Any offset is accepted; past the end the next read gives 0 bytes.
    IoResult<Ok> seek(uint64_t off) override {
      pos_ = size_t(off);
      return Ok{};
    }

   private:
    std::vector<uint8_t> b_;
    size_t pos_ = 0;
  };
  static IoError not_found() { return {IoError::Kind::notFound, 2, "No such file or directory (os error 2)"}; }
  // The caller must hold lock_, which is not recursive. The added slash keeps "a" from matching
  // "ab/c".
  bool dir_exists(const std::string& path) const {
    if (dirs_.count(path)) return true;
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (const auto& [p, _] : files_)
      if (p.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }

  mutable std::mutex lock_;
  mutable std::map<std::string, std::vector<uint8_t>> files_;
  mutable std::set<std::string> dirs_;
  mutable std::vector<IoError> failures_;
  mutable std::map<std::string, size_t> opens_;
};

}  // namespace lumeto::testing
