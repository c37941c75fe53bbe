// Preview and estimate commands: the gallery thumbnail, the source and resized previews, the edited
// preview with the facts of the file an export would write, the output names an export would
// choose, the estimate of an export's size, and the process's memory use.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/dispatcher.h"
#include "app/app_state.h"
#include "core/base/base64.h"
#include "core/base/utf8.h"
#include "core/output/naming.h"
#include "core/preview/preview.h"

namespace lumeto {

namespace {

// Handed to estimate_batch_job as its sample count. A batch with fewer usable pictures reports
// fewer: three paths with one broken file give "sampled" 2.
inline constexpr uint64_t ESTIMATE_SAMPLES = 5;

// Sizes out of range move to the nearest bound instead of being refused: an edge of 32 becomes 64
// and 1024 becomes 512.
uint32_t clamp_edge(uint32_t edge) { return std::clamp<uint32_t>(edge, 64, 512); }
// Here 0 becomes 256 and 5000 becomes 3000, which also caps the picture one call can ask for.
uint32_t clamp_max_edge(uint32_t max_edge) { return std::clamp<uint32_t>(max_edge, 256, 3000); }

// Built anew for each call. It carries a pointer into st, so it must not outlive the state.
PreviewContext context(AppState& st) {
  return PreviewContext{st.fs, st.memory_budget, st.preview_waits, st.live_preview, &st.mask_store};
}

std::string preview_url(const EncodedPreview& p) { return data_url(p.mime, p.bytes); }

// Shared ending of get_preview and preview_resize. The out sizes describe the full result, not the
// picture sent: an 800 pixel wide source previewed at 256 still reports outWidth 800.
Answer<PreviewImage> preview_image_reply(Result<PreviewImageResult> r) {
  if (!r) return reply_error(r.error().message);
  return reply_value(PreviewImage{preview_url(r->preview), r->srcWidth, r->srcHeight, r->outWidth, r->outHeight});
}

// Resident pages of /proc/self/statm in bytes; none when unreadable or 0.
std::optional<uint64_t> resident_memory_bytes() {
  // The "e" flag closes the descriptor on exec, so a program started meanwhile does not inherit
  // it.
  std::FILE* f = std::fopen("/proc/self/statm", "re");
  if (!f) return std::nullopt;
  unsigned long long size = 0, resident = 0;
  // The resident count is the second field; the first is read only to get past it.
  const int got = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  const long page = ::sysconf(_SC_PAGESIZE);
  // Checked after fclose, so the file is closed on the failing paths too.
  if (got != 2 || resident == 0 || page <= 0) return std::nullopt;
  // The count is in pages: 2500 pages of 4096 bytes give 10240000.
  return uint64_t(resident) * uint64_t(page);
}

}  // namespace

void register_preview_commands(CommandTable& t) {
  t.add("get_thumbnail", Runs::async, params(state("state"), arg("path"), arg("edge")),
        [](const std::shared_ptr<AppState>& st, const std::string& path, uint32_t edge) -> Answer<std::string> {
          // Clamping comes before the cache is consulted, so requests for 32 and 64 ask for the
          // same thumbnail and can share one entry.
          auto r = get_thumbnail_job(context(*st), st->preview_cache, path, clamp_edge(edge));
          if (!r) return reply_error(r.error().message);
          return reply_value(preview_url(*r));
        });

  t.add("get_preview", Runs::async, params(state("state"), arg("path"), arg("maxEdge")),
        [](const std::shared_ptr<AppState>& st, const std::string& path, uint32_t max_edge) {
          return preview_image_reply(get_preview_job(context(*st), path, clamp_max_edge(max_edge)));
        });

  t.add("preview_resize", Runs::async, params(state("state"), arg("path"), arg("options"), arg("maxEdge")),
        [](const std::shared_ptr<AppState>& st, const std::string& path, const ResizeOptions& options,
           uint32_t max_edge) {
          return preview_image_reply(preview_resize_job(context(*st), path, options, clamp_max_edge(max_edge)));
        });

  t.add("preview_edit", Runs::async, params(state("state"), arg("path"), arg("options"), arg("edit"), arg("maxEdge")),
        [](const std::shared_ptr<AppState>& st, const std::string& path, const ResizeOptions& options,
           const EditOptions& edit, uint32_t max_edge) -> Answer<PreviewEditResult> {
          auto r = preview_edit_job(context(*st), path, options, edit, clamp_max_edge(max_edge));
          if (!r) return reply_error(r.error().message);
          // Must be filled in before the reply, which is made from the PreviewEditResult part
          // alone and carries the picture as this URL.
          r->dataUrl = preview_url(r->preview);
          return reply_value(static_cast<const PreviewEditResult&>(*r));
        });

  // Problems of single names travel as issues; the command itself never fails.
  t.add("preview_names", Runs::async,
        params(state("state"), arg("paths"), arg("options"), arg("edit"), optional_arg("outDir")),
        [](const std::shared_ptr<AppState>& st, const std::vector<std::string>& paths, const ResizeOptions& options,
           const EditOptions& edit, const std::optional<std::string>& out_dir) {
          std::optional<std::string> folder;
          // Trimming only decides whether a folder was given: "  " counts as none, while any other
          // text is passed on with its blanks intact.
          if (out_dir && !utf8_trim_white_space(*out_dir).empty()) folder = out_dir;
          // Only the rename and crop parts of the edit are handed to the plan.
          return reply_value(plan_output_names(st->fs, paths, options, edit.rename, edit.crop, folder));
        });

  t.add("estimate_batch", Runs::async, params(state("state"), arg("paths"), arg("options"), arg("edit")),
        [](const std::shared_ptr<AppState>& st, const std::vector<std::string>& paths, const ResizeOptions& options,
           const EditOptions& edit) -> Answer<BatchEstimate> {
          auto r = estimate_batch_job(context(*st), paths, options, edit, ESTIMATE_SAMPLES);
          if (!r) return reply_error(r.error().message);
          return reply_value(*r);
        });

  // Cannot fail: an unreadable reading is null.
  t.add("process_memory", Runs::async, params(state("state")), [](const std::shared_ptr<AppState>& st) {
    // One snapshot serves both figures, so used and total belong to the same reading.
    const MemoryBudget::Snapshot budget = st->memory_budget.snapshot();
    return reply_value(ProcessMemory{resident_memory_bytes(), budget.used, budget.total});
  });
}

}  // namespace lumeto
