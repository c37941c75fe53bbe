/*
 * Turns each path of a job into a stored mask and reports the result as a PictureRemoval.
 * picture() takes the Opening left in ahead_, or has open() probe, admit and decode the path, then
 * gives it to finish(), which looks for a stored mask, runs the model, encodes and saves. While
 * finish() runs, a second executor part may open the next path into ahead_. ahead_ carries no
 * index, so calls must come in order from 0, or a picture would get its neighbour's pixels. kept_
 * passes frame and mask buffers from one picture to the next.
 */
#include "core/mask/background_removal.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/codec/probe.h"
#include "core/image/pixels.h"
#include "core/mask/decode.h"
#include "core/mask/jobs.h"
#include "core/mask/store.h"
#include "core/model/background.h"
#include "core/parallel/executor.h"

namespace lumeto {

namespace {

constexpr uint64_t MODEL_RESERVE_MAX = 67108864;
constexpr uint64_t PICTURE_OVERHEAD = 46137344;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

PictureRemoval failed(std::string message) { return {BackgroundOutcome::failed, std::move(message)}; }
PictureRemoval ended(BackgroundOutcome outcome) { return {outcome, std::nullopt}; }
PictureRemoval panicked() { return failed("internal error (panic) while processing this picture"); }

// Worked example: 4000 x 3000 gives 252,000,000 + 4,096,000 + 9,216,000 + 46,137,344 = 311,449,344
// bytes.
uint64_t picture_estimate(uint64_t w, uint64_t h) { return 21 * w * h + 1024 * w + 3072 * h + PICTURE_OVERHEAD; }

}  // namespace

uint64_t background_model_reserve(uint64_t budget_total) { return std::min(budget_total / 2, MODEL_RESERVE_MAX); }

struct BackgroundRemovalRun::Opening {
  std::optional<BudgetPermit> permit;
  std::optional<FingerprintedPicture> opened;  // none: `ended` says how the opening ended
  PictureRemoval ended;
  double seconds = 0;  // spent opening it
};

// picture_cap_ is what the model's reserve leaves: 960 MiB of a 1 GiB budget, 50 MiB of a 100 MiB
// one. The floor of 1 keeps it above zero for an empty budget.
BackgroundRemovalRun::BackgroundRemovalRun(const FileSystem& fs, MemoryBudget& budget, std::string store_dir,
                                           ModelSlot& model, CancelFlag cancel, bool overwrite,
                                           const std::vector<std::string>& paths)
    : fs_(fs),
      budget_(budget),
      store_dir_(std::move(store_dir)),
      model_(model),
      cancel_(std::move(cancel)),
      overwrite_(overwrite),
      paths_(paths),
      picture_cap_(std::max<uint64_t>(budget.total() - background_model_reserve(budget.total()), 1)),
      kept_(budget) {}

// Defined here, where Opening is complete, because destroying the unique_ptr in ahead_ needs the
// full type.
BackgroundRemovalRun::~BackgroundRemovalRun() = default;

// A picture that waits first lets the run's kept buffers go, so that it never waits for memory
// its own job keeps.
std::unique_ptr<BackgroundRemovalRun::Opening> BackgroundRemovalRun::open(const std::string& path, bool wait) {
  const auto started = Clock::now();
  auto o = std::make_unique<Opening>();
  auto probe = probe_image(fs_, path);
  if (!probe) {
    o->ended = failed(probe.error().message);
    return o;
  }
  // Without the cap, a picture whose estimate exceeds the budget's share would ask for more than
  // could ever come free beside the model's reserve.
  const uint64_t bytes = std::min(picture_estimate(probe->width, probe->height), picture_cap_);
  if (!wait || !is_cancelled(cancel_)) o->permit = budget_.try_acquire(bytes);
  // Null is not a failure: ahead_ stays empty and picture() opens the path again at its turn, this
  // time waiting. Returning here also means that looking ahead never clears kept_.
  if (!o->permit && !wait) return nullptr;
  if (!o->permit) {
    kept_.clear();
    o->permit = acquire_budget(budget_, bytes, cancel_);
    if (!o->permit) {
      o->ended = ended(BackgroundOutcome::cancelled);
      return o;
    }
  }
  auto opened = open_image_fingerprinted(fs_, path, &kept_);
  if (!opened) {
    // An Opening made ahead lives until its picture's turn, so a failed one gives its memory back
    // now instead of holding it until then.
    o->permit.reset();
    o->ended = failed(opened.error().message);
    return o;
  }
  o->opened.emplace(std::move(*opened));
  o->seconds = seconds_since(started);
  return o;
}

// The picture's mask is made in a kept buffer and kept again.
PictureRemoval BackgroundRemovalRun::finish(const std::string& path, Opening& o) {
  FingerprintedPicture& opened = *o.opened;
  const Image& picture = opened.decoded.image;
  RefineKeyLock group(store_dir_, path);
  // Usable only with the mask file there too: a seal alone would never get a new mask.
  const bool may_skip = !overwrite_ && refine_has_mask(store_dir_, path);
  uint64_t fingerprint = 0;
  if (may_skip) {
    // The stored state is looked up by this fingerprint, so it has to be complete first. The later
    // branch on may_skip then leaves it alone, and each route finishes it once.
    fingerprint = opened.fingerprint.finish(picture);
    auto stored = load_refine_state(fs_, store_dir_, path, picture.width, picture.height, fingerprint);
    // An error or any other kind of stored state falls through to a new mask. Returning before
    // model_.get() means a job whose pictures all have usable masks never asks for the model.
    if (stored && std::holds_alternative<RefineLoaded>(*stored)) return ended(BackgroundOutcome::has_mask);
  }
  auto model = model_.get();
  if (!model) return failed(model.error().message);
  // What the decode left of the fingerprint (all of it for a picture it could not fingerprint
  // while decoding) is finished beside the model run and the mask's PNG, unless the skip check
  // needed it first.
  const size_t n = size_t{picture.width} * picture.height;
  BackgroundResult result = HasTransparency{};
  // Stays an error when the mask has the wrong size or the job is cancelled. The checks below test
  // those two causes before they look at png, so the more exact outcome is reported.
  Result<std::vector<uint8_t>> png = core_error(CoreErrorKind::internal, "The AI mask was not encoded");
  const auto mask_and_png = [&] {
    result = remove_background(**model, picture, cancel_, kept_.take(n));
    const auto* made = std::get_if<std::vector<uint8_t>>(&result);
    if (made && made->size() == n && !is_cancelled(cancel_))
      png = encode_mask_png(*made, picture.width, picture.height);
  };
  if (may_skip) {
    mask_and_png();
  } else if (auto ran = compute_executor().for_each(2,
                                                    [&](size_t part) {
                                                      if (part == 0)
                                                        fingerprint = opened.fingerprint.finish(picture);
                                                      else
                                                        mask_and_png();
                                                    });
             !ran) {
    return failed(ran.error().message);
  }
  if (std::holds_alternative<HasTransparency>(result)) return ended(BackgroundOutcome::skipped_alpha);
  if (auto* e = std::get_if<CoreError>(&result)) {
    if (e->kind == CoreErrorKind::cancelled) return ended(BackgroundOutcome::cancelled);
    return failed(e->message);
  }
  auto& mask = std::get<std::vector<uint8_t>>(result);
  // Last look at the cancel flag: a cancel seen here stores nothing, while one that comes during
  // the save still ends as done.
  if (is_cancelled(cancel_)) return ended(BackgroundOutcome::cancelled);
  if (mask.size() != n) return failed("The AI mask does not match the picture size");
  if (!png) return failed(png.error().message);
  if (auto saved = save_new_refine_mask(store_dir_, path, picture.width, picture.height, fingerprint, *png); !saved)
    return failed(saved.error());
  // Must come before the mask is moved into kept_.
  const MaskStats stats = mask_stats(mask, picture.width, picture.height);
  kept_.keep(std::move(mask));
  PictureRemoval done{BackgroundOutcome::done, std::nullopt};
  done.removed_pct = stats.removedPct;
  done.kept_pct = stats.keptPct;
  return done;
}

// A failure anywhere inside is the picture's outcome, its memory given back.
PictureRemoval BackgroundRemovalRun::picture(size_t i) {
  const auto t = Clock::now();
  std::optional<Clock::time_point> finished;
  double ahead_secs = 0;
  PictureRemoval r;
  try {
    const std::string& path = paths_[i];
    // Read before the move below, which leaves ahead_ null.
    const bool opened_ahead = ahead_ != nullptr;
    std::unique_ptr<Opening> current = opened_ahead ? std::move(ahead_) : open(path, true);
    ahead_.reset();
    if (current->opened) {
      // Work done ahead took place before t, so it is added separately. A picture opened in this
      // call already has its opening inside the time since t.
      if (opened_ahead) ahead_secs = current->seconds;
      const bool look_ahead = i + 1 < paths_.size() && !is_cancelled(cancel_);
      // Both parts use kept_ at the same time, open() for the decode and finish() for the mask, so
      // it has to accept calls from two threads. ahead_ is written by part 1 alone and read again
      // only in the next call.
      auto ran = compute_executor().for_each(look_ahead ? 2 : 1, [&](size_t part) {
        if (part == 0) {
          r = finish(path, *current);
          finished = Clock::now();
          return;
        }
        try {
          ahead_ = open(paths_[i + 1], false);
        } catch (...) {
          ahead_.reset();  // opened again at its turn, where a failure is its outcome
        }
      });
      if (!ran) r = panicked();
      kept_.keep(std::move(current->opened->decoded.image.data));  // while its permit still counts it
    } else {
      r = std::move(current->ended);
    }
  } catch (...) {
    r = panicked();
  }
  // Example: 0.4 s opened ahead and 2.0 s in finish() give 2.4 s, even if the next picture's
  // decode holds for_each until 2.6 s.
  r.seconds = std::chrono::duration<double>(finished.value_or(Clock::now()) - t).count() + ahead_secs;
  return r;
}

}  // namespace lumeto
