// Background-removal commands: ai_status, ai_remove_background and ai_cancel. At most one job runs,
// on its own thread "lumeto-ai-<id>"; it works through its pictures in order, decoding the next one
// while the current one's mask is made and stored when the memory budget has room for both, sends
// "lumeto-ai" for the loading of the model and each picture's start and end, stores every mask
// through the mask store under the picture's group lock, and sends "lumeto-ai-done" last before it
// releases the runtime. Its frames and masks are kept from picture to picture inside the memory
// budget (core/mask/kept_buffers.h) and given back when the job ends.
#include <algorithm>
#include <chrono>
#include <span>
#include <unordered_set>
#include <utility>

#include "app/commands/ai.h"
#include "app/allocator.h"
#include "app/batch_jobs.h"
#include "app/dispatcher.h"
#include "app/log.h"
#include "app/page_events.h"
#include "core/codec/probe.h"
#include "core/image/pixels.h"
#include "core/json/record.h"
#include "core/mask/decode.h"
#include "core/mask/kept_buffers.h"
#include "core/mask/store.h"
#include "core/model/background.h"
#include "core/parallel/executor.h"
#include "core/records/ai_results.h"
#include "core/records/batch_events.h"

namespace lumeto {

namespace {

constexpr size_t MAX_AI_PICTURES = 5000;
constexpr uint64_t AI_MODEL_RESERVE_MAX = 67108864;
constexpr uint64_t AI_PICTURE_OVERHEAD = 46137344;

using Clock = std::chrono::steady_clock;

std::shared_ptr<ModelSlot> shared_model_slot(AiRuntime& rt) {
  std::lock_guard lock(rt.model_slot_mu);
  if (!rt.model_slot) rt.model_slot = std::make_shared<ModelSlot>();
  return rt.model_slot;
}

struct AiJob {
  App* app = nullptr;
  std::shared_ptr<AppState> state;
  std::shared_ptr<std::atomic<bool>> busy;
  std::shared_ptr<AiRuntime::Current> current;
  std::shared_ptr<ModelSlot> slot;
  uint64_t id = 0;
  CancelFlag cancel;
  std::vector<std::string> paths;
  bool overwrite = false;
  std::shared_ptr<ActivityCounter::Token> activity;
};

// Clears the current job, then lets a new one start.
void release_ai_job(AiJob& job) {
  {
    std::lock_guard lock(job.current->mu);
    job.current->job.reset();
  }
  job.busy->store(false);
}

struct Outcome {
  std::string status;
  std::optional<std::string> message;
  float removed = 0, kept = 0;
};

Outcome failed(std::string message) { return {"failed", std::move(message), 0, 0}; }
Outcome ended(const char* status) { return {status, std::nullopt, 0, 0}; }

bool is_cancelled(const CancelFlag& c) { return c && c->load() != 0; }

// A picture decoded, with the memory it was admitted with, or how its opening ended.
struct OpenedPicture {
  BudgetPermit permit;
  FingerprintedPicture opened;
  double seconds = 0;  // spent opening it
};
using Opening = std::variant<OpenedPicture, Outcome>;

// The mask values equal to 0 (removed) and to 255 (kept), in one pass that the compiler turns into
// vector compares: per-lane byte counters, emptied before they can wrap.
std::pair<size_t, size_t> count_removed_and_kept(std::span<const uint8_t> mask) {
  constexpr size_t LANES = 64, ROUNDS = 255;
  size_t removed = 0, kept = 0, i = 0;
  while (mask.size() - i >= LANES) {
    uint8_t zeros[LANES] = {}, fulls[LANES] = {};
    for (size_t r = 0; r < ROUNDS && mask.size() - i >= LANES; ++r, i += LANES)
      for (size_t k = 0; k < LANES; ++k) {
        zeros[k] += mask[i + k] == 0;
        fulls[k] += mask[i + k] == 255;
      }
    for (size_t k = 0; k < LANES; ++k) removed += zeros[k], kept += fulls[k];
  }
  for (; i < mask.size(); ++i) removed += mask[i] == 0, kept += mask[i] == 255;
  return {removed, kept};
}

uint64_t picture_estimate(uint64_t w, uint64_t h) { return 21 * w * h + 1024 * w + 3072 * h + AI_PICTURE_OVERHEAD; }

// Probes, admits and decodes one picture into a kept frame. `wait` false: nothing, at once, when
// its memory is not free now (a picture opened ahead never waits for memory the current one
// holds). A picture that waits first lets the job's kept buffers go, so that it never waits for
// memory its own job keeps.
std::optional<Opening> open_picture(AiJob& job, KeptBuffers& kept, const std::string& path, uint64_t picture_cap,
                                    bool wait) {
  const auto started = Clock::now();
  AppState& st = *job.state;
  auto probe = probe_image(st.fs, path);
  if (!probe) return failed(probe.error().message);
  const uint64_t bytes = std::min(picture_estimate(probe->width, probe->height), picture_cap);
  std::optional<BudgetPermit> permit;
  if (!wait || !is_cancelled(job.cancel)) permit = st.memory_budget.try_acquire(bytes);
  if (!permit && !wait) return std::nullopt;
  if (!permit) {
    kept.clear();
    permit = acquire_budget(st.memory_budget, bytes, job.cancel);
    if (!permit) return ended("cancelled");
  }
  auto opened = open_image_fingerprinted(st.fs, path, &kept);
  if (!opened) return failed(opened.error().message);
  return OpenedPicture{std::move(*permit), std::move(*opened),
                       std::chrono::duration<double>(Clock::now() - started).count()};
}

// The stored state, the mask and its files for an opened picture; its mask is made in a kept
// buffer and kept again.
Outcome finish_picture(AiJob& job, KeptBuffers& kept, const std::string& path, FingerprintedPicture& opened) {
  AppState& st = *job.state;
  const Image& picture = opened.decoded.image;
  const std::string store = refine_store_dir(st.data_dir);
  // Held from the look at the stored state to the save, so the editor cannot interleave.
  RefineKeyLock group(store, path);
  // Usable only with the mask file there too: a seal alone would never get a new mask.
  const bool may_skip = !job.overwrite && refine_has_mask(store, path);
  uint64_t fingerprint = 0;
  if (may_skip) {
    fingerprint = opened.fingerprint.finish(picture);
    auto stored = load_refine_state(st.fs, store, path, picture.width, picture.height, fingerprint);
    if (stored && std::holds_alternative<RefineLoaded>(*stored)) return ended("has-mask");
  }
  auto model = job.slot->get();
  if (!model) return failed(model.error().message);
  // What the decode left of the fingerprint (all of it for a picture it could not fingerprint
  // while decoding) is finished beside the model run and the mask's PNG, unless the skip check
  // needed it first.
  const size_t n = size_t{picture.width} * picture.height;
  BackgroundResult result = HasTransparency{};
  Result<std::vector<uint8_t>> png = core_error(CoreErrorKind::internal, "The AI mask was not encoded");
  const auto mask_and_png = [&] {
    result = remove_background(**model, picture, job.cancel, kept.take(n));
    const auto* made = std::get_if<std::vector<uint8_t>>(&result);
    if (made && made->size() == n && !is_cancelled(job.cancel))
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
  if (std::holds_alternative<HasTransparency>(result)) return ended("skipped-alpha");
  if (auto* e = std::get_if<CoreError>(&result)) {
    if (e->kind == CoreErrorKind::cancelled) return ended("cancelled");
    return failed(e->message);
  }
  const auto& mask = std::get<std::vector<uint8_t>>(result);
  if (is_cancelled(job.cancel)) return ended("cancelled");
  if (mask.size() != n) return failed("The AI mask does not match the picture size");
  if (!png) return failed(png.error().message);
  if (auto saved = save_new_refine_mask(store, path, picture.width, picture.height, fingerprint, *png); !saved)
    return failed(saved.error());
  const auto [removed, whole] = count_removed_and_kept(mask);
  kept.keep(std::move(std::get<std::vector<uint8_t>>(result)));
  return {"done", std::nullopt, static_cast<float>(removed) * 100.0f / static_cast<float>(n),
          static_cast<float>(whole) * 100.0f / static_cast<float>(n)};
}

Outcome panicked() { return failed("internal error (panic) while processing this picture"); }

// Picture i of the job, from `ahead` when it was opened there, and the next one opened into
// `ahead` meanwhile. A failure anywhere inside is the picture's outcome, its memory given back.
// `seconds` is the picture's own work: the time its opening took when it was opened ahead, not the
// wait for the next one's decode.
Outcome process_picture(AiJob& job, KeptBuffers& kept, size_t i, uint64_t cap, std::optional<Opening>& ahead,
                        double& seconds) {
  const auto t = Clock::now();
  std::optional<Clock::time_point> finished;
  double ahead_secs = 0;
  Outcome o;
  try {
    const std::string& path = job.paths[i];
    const bool opened_ahead = ahead.has_value();
    Opening current = opened_ahead ? std::move(*ahead) : *open_picture(job, kept, path, cap, true);
    ahead.reset();
    if (auto* picture = std::get_if<OpenedPicture>(&current)) {
      if (opened_ahead) ahead_secs = picture->seconds;
      const bool look_ahead = i + 1 < job.paths.size() && !is_cancelled(job.cancel);
      auto ran = compute_executor().for_each(look_ahead ? 2 : 1, [&](size_t part) {
        if (part == 0) {
          o = finish_picture(job, kept, path, picture->opened);
          finished = Clock::now();
          return;
        }
        try {
          ahead = open_picture(job, kept, job.paths[i + 1], cap, false);
        } catch (...) {
          ahead.reset();  // opened again at its turn, where a failure is its outcome
        }
      });
      if (!ran) o = panicked();
      kept.keep(std::move(picture->opened.decoded.image.data));  // while its permit still counts it
    } else {
      o = std::get<Outcome>(std::move(current));
    }
  } catch (...) {
    o = panicked();
  }
  seconds = std::chrono::duration<double>(finished.value_or(Clock::now()) - t).count() + ahead_secs;
  return o;
}

void ai_job_thread(AiJob& job) {
  const auto started = Clock::now();
  const auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
  const uint64_t total_pictures = job.paths.size();
  const auto progress = [&](std::string phase, uint64_t index, std::string path, const Outcome* o, double secs) {
    AiProgressPayload p{
        job.id, std::move(phase), index, total_pictures, std::move(path), std::nullopt, std::nullopt, 0, 0, secs};
    if (o) p.status = o->status, p.message = o->message, p.removedPct = o->removed, p.keptPct = o->kept;
    if (job.app) send_event(*job.app, kAiProgressEvent, p);
  };
  AiDonePayload done{job.id, total_pictures};
  bool cancelled = false;
  const uint64_t budget = job.state->memory_budget.total();
  const uint64_t reserve = std::min(budget / 2, AI_MODEL_RESERVE_MAX);
  const uint64_t cap = std::max<uint64_t>(budget - reserve, 1);
  auto reserved = acquire_budget(job.state->memory_budget, reserve, job.cancel);
  if (!reserved) {
    cancelled = true;
  } else {
    if (!job.slot->loaded()) progress("loading", 0, "", nullptr, 0);
    if (auto model = job.slot->get(); !model) {
      reserved.reset();
      done.error = model.error().message;
    } else {
      KeptBuffers kept(job.state->memory_budget);
      std::optional<Opening> ahead;
      for (size_t i = 0; i < job.paths.size(); ++i) {
        if (is_cancelled(job.cancel)) {
          cancelled = true;
          break;
        }
        const std::string& path = job.paths[i];
        progress("start", i + 1, path, nullptr, 0);
        double secs = 0;
        Outcome o = process_picture(job, kept, i, cap, ahead, secs);
        if (o.status == "done") {
          ++done.done;
        } else {
          o.removed = o.kept = 0;
          if (o.status == "skipped-alpha") ++done.skippedAlpha;
          if (o.status == "has-mask") ++done.hasMask;
          if (o.status == "failed") {
            ++done.failed;
            append_log(job.state->log_dir, "WARN",
                       "ai job " + std::to_string(job.id) + ": picture " + std::to_string(i + 1) +
                           " failed: " + o.message.value_or(""));
          }
        }
        progress("end", i + 1, path, &o, secs);
        if (o.status == "cancelled") {
          cancelled = true;
          break;
        }
      }
    }
  }
  reserved.reset();
  return_free_memory();  // the job's frames and masks are gone: their pages go back, as after an export
  done.cancelled = cancelled || is_cancelled(job.cancel);
  done.seconds = since(started);
  append_log(job.state->log_dir, "INFO",
             "ai job " + std::to_string(job.id) + " end: done=" + std::to_string(done.done) +
                 " skipped_alpha=" + std::to_string(done.skippedAlpha) + " has_mask=" + std::to_string(done.hasMask) +
                 " failed=" + std::to_string(done.failed) + " cancelled=" + (done.cancelled ? "true" : "false") +
                 " error=" + done.error.value_or("-"));
  if (job.app) send_event(*job.app, kAiDoneEvent, done);
  release_ai_job(job);
}

}  // namespace

Result<uint64_t, std::string> start_ai_job(App& app, const std::shared_ptr<AppState>& st, AiRuntime& rt,
                                           const std::vector<std::string>& paths, bool overwrite) {
  if (paths.empty()) return fail(std::string("No images selected"));
  if (paths.size() > MAX_AI_PICTURES)
    return fail("Too many images for one AI job (limit " + std::to_string(MAX_AI_PICTURES) + ")");
  auto slot = shared_model_slot(rt);
  bool idle = false;
  if (!rt.busy->compare_exchange_strong(idle, true)) return fail(std::string("An AI job is already running"));
  const uint64_t id = rt.last_job_id.fetch_add(1) + 1;
  CancelFlag cancel = make_cancel_flag();
  {
    std::lock_guard lock(rt.current->mu);
    rt.current->job = CurrentAiJob{id, cancel};
  }
  auto job = std::make_shared<AiJob>();
  job->app = &app, job->state = st, job->busy = rt.busy, job->current = rt.current, job->slot = slot;
  job->id = id, job->cancel = cancel, job->overwrite = overwrite;
  std::unordered_set<std::string> seen;
  for (const auto& p : paths)
    if (seen.insert(p).second) job->paths.push_back(p);
  job->activity = std::make_shared<ActivityCounter::Token>(app.activity.begin());
  append_log(st->log_dir, "INFO",
             "ai job " + std::to_string(id) + " start: " + std::to_string(job->paths.size()) +
                 " images, overwrite=" + (overwrite ? "true" : "false"));
  auto started = start_detached_thread("lumeto-ai-" + std::to_string(id), [job] {
    ai_job_thread(*job);
    job->activity.reset();
  });
  if (!started) {
    release_ai_job(*job);
    return fail(started.error());
  }
  return id;
}

void register_ai_commands(CommandTable& t) {
  t.add("ai_status", Runs::sync, params(state("rt")), [](const std::shared_ptr<AiRuntime>& rt) {
    AiStatus s;
    s.modelLoaded = shared_model_slot(*rt)->loaded();
    s.jobRunning = rt->busy->load();
    return reply_value(s);
  });

  t.add("ai_remove_background", Runs::sync, params(app(), state("state"), state("rt"), arg("paths"), arg("overwrite")),
        [](App& a, const std::shared_ptr<AppState>& st, const std::shared_ptr<AiRuntime>& rt,
           const std::vector<std::string>& paths, bool overwrite) -> Answer<uint64_t> {
          auto id = start_ai_job(a, st, *rt, paths, overwrite);
          if (!id) return reply_error(id.error());
          return reply_value(*id);
        });

  t.add("ai_cancel", Runs::sync, params(state("rt"), arg("jobId")),
        [](const std::shared_ptr<AiRuntime>& rt, uint64_t id) {
          std::lock_guard lock(rt->current->mu);
          if (!rt->current->job || rt->current->job->job_id != id) return reply_value(false);
          rt->current->job->cancel->store(1);
          return reply_value(true);
        });
}

}  // namespace lumeto
