#include "core/mask/decode.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>

#include "core/parallel/executor.h"

namespace lumeto {
namespace {

// The decoded rows into a whole frame, told to the fingerprinting thread band by band. Declines a
// picture that needs a turn: its rows are not final where they land.
class FingerprintingSink final : public RowSink {
 public:
  explicit FingerprintingSink(KeptBuffers* frames) : frames_(frames) {}

  Status<> begin(uint32_t width, uint32_t height, PixelLayout layout, uint8_t orientation) override {
    if (orientation != 1) {
      declined_ = true;
      return core_error(CoreErrorKind::internal, "the picture needs a turn");
    }
    try {
      if (frames_) {
        frame_.width = width, frame_.height = height, frame_.layout = layout;
        frame_.data = frames_->take(size_t(width) * height * bytes_per_pixel(layout));  // every row is written
      } else {
        frame_ = Image(width, height, layout);
      }
    } catch (const std::bad_alloc&) {
      return core_error_from_decoder(CodecFailure::limit, "Memory limit exceeded");
    }
    std::lock_guard lock(mu_);
    fingerprint_.emplace(width, height);
    return Ok{};
  }
  uint8_t* room(uint32_t) override { return frame_.row(written_); }
  void add(uint32_t n) override {
    written_ += n;
    {
      std::lock_guard lock(mu_);
      ready_ = written_;
    }
    wake_.notify_one();
  }

  // On the decoding thread, when the decoder has returned (also after a failure or an exception).
  void end() {
    {
      std::lock_guard lock(mu_);
      over_ = true;
    }
    wake_.notify_one();
  }

  // On the fingerprinting thread: hashes the rows as they are told, until end().
  void hash_rows() {
    std::unique_lock lock(mu_);
    uint32_t hashed = 0;
    for (;;) {
      wake_.wait(lock, [&] { return ready_ > hashed || over_; });
      if (ready_ == hashed) return;
      const uint32_t upto = ready_;
      lock.unlock();
      fingerprint_->add(frame_.row(hashed), size_t(upto - hashed) * frame_.row_bytes());
      hashed = upto;
      lock.lock();
    }
  }

  bool declined() const { return declined_; }
  FingerprintedPicture take() { return {DecodedPicture{std::move(frame_), OutputFormat::jpeg}, *fingerprint_}; }

 private:
  KeptBuffers* frames_;
  Image frame_;
  uint32_t written_ = 0;  // decoding thread only
  bool declined_ = false;
  std::mutex mu_;
  std::condition_variable wake_;
  std::optional<PictureFingerprint> fingerprint_;  // set under mu_ before the first row is told
  uint32_t ready_ = 0;
  bool over_ = false;
};

}  // namespace

Result<FingerprintedPicture> open_image_fingerprinted(const FileSystem& fs, const std::string& path,
                                                      KeptBuffers* frames) {
  FingerprintingSink sink(frames);
  Result<bool> streamed = false;
  auto ran = compute_executor().for_each(2, [&](size_t part) {
    if (part == 1) return sink.hash_rows();
    struct Ends {
      FingerprintingSink& sink;
      ~Ends() { sink.end(); }
    } ends{sink};
    streamed = stream_jpeg_rows(fs, path, sink);
  });
  if (!ran) return std::move(ran).error();
  if (streamed && *streamed) return sink.take();
  if (!streamed && !sink.declined()) return std::move(streamed).error();
  auto decoded = open_image(fs, path);
  if (!decoded) return std::move(decoded).error();
  const uint32_t w = decoded->image.width, h = decoded->image.height;
  return FingerprintedPicture{std::move(*decoded), PictureFingerprint(w, h)};
}

}  // namespace lumeto
