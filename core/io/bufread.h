#pragma once
// BufReader: a read buffer over one FileReader, owned by the caller and used by one thread.
// It allocates its buffer once (8192 bytes unless asked otherwise) and never reads ahead beyond
// one buffer. Decoders either copy exact byte counts out of it or take its buffered bytes whole.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/io/fs.h"

namespace lumeto {

inline constexpr size_t READ_BUFFER_BYTES = 8192;

class BufReader {
 public:
  explicit BufReader(FileReader& r, size_t capacity = READ_BUFFER_BYTES) : r_(r), buf_(capacity) {}

  // Up to n bytes; fewer only at the end of the file.
  IoResult<size_t> read(void* dst, size_t n) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
      if (pos_ == end_) {
        // Large requests bypass the buffer.
        if (n - done >= buf_.size()) {
          auto got = r_.read(out + done, n - done);
          if (!got) return got.error();
          if (*got == 0) break;
          done += *got;
          continue;
        }
        auto filled = refill();
        if (!filled) return filled.error();
        if (pos_ == end_) break;
      }
      size_t k = std::min(n - done, end_ - pos_);
      std::memcpy(out + done, buf_.data() + pos_, k);
      pos_ += k;
      done += k;
    }
    return done;
  }

  // Exactly n bytes, or an unexpected-end error.
  IoResult<Ok> read_exact(void* dst, size_t n) {
    auto got = read(dst, n);
    if (!got) return got.error();
    if (*got != n) return IoError::unexpected_eof();
    return Ok{};
  }

  // The buffered bytes (refilled when none are left), all marked as consumed; empty at the end.
  IoResult<std::span<const uint8_t>> take() {
    if (pos_ == end_) {
      auto filled = refill();
      if (!filled) return filled.error();
    }
    std::span<const uint8_t> out(buf_.data() + pos_, end_ - pos_);
    pos_ = end_;
    return out;
  }

  IoResult<Ok> seek(uint64_t offset) {
    pos_ = end_ = 0;
    return r_.seek(offset);
  }

 private:
  IoResult<Ok> refill() {
    pos_ = end_ = 0;
    auto got = r_.read(buf_.data(), buf_.size());
    if (!got) return got.error();
    end_ = *got;
    return Ok{};
  }

  FileReader& r_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;
};

}  // namespace lumeto
