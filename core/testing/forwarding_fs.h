#pragma once
// A FileSystem for test doubles that passes every call to another one, so that a double overrides
// only the calls it watches or makes fail. The inner file system is borrowed: it must outlive the
// double, and may be a member of the derived class (it is not touched before a call).
#include "core/io/fs.h"

namespace lumeto::testing {

class ForwardingFs : public FileSystem {
 public:
  explicit ForwardingFs(const FileSystem& inner) : inner_(inner) {}
  IoResult<std::unique_ptr<FileReader>> open(const std::string& p) const override { return inner_.open(p); }
  IoResult<uint64_t> file_len(const std::string& p) const override { return inner_.file_len(p); }
  IoResult<uint64_t> modified_secs(const std::string& p) const override { return inner_.modified_secs(p); }
  IoResult<std::vector<FsEntry>> read_dir(const std::string& p) const override { return inner_.read_dir(p); }
  IoResult<bool> is_dir(const std::string& p) const override { return inner_.is_dir(p); }
  IoResult<Ok> create_dir_all(const std::string& p) const override { return inner_.create_dir_all(p); }
  IoResult<Ok> write_new(const std::string& p, const void* d, size_t n) const override {
    return inner_.write_new(p, d, n);
  }

 private:
  const FileSystem& inner_;
};

}  // namespace lumeto::testing
