// Mask editor commands: open a picture for brush editing, commit the edit list, import a mask
// picture, tell which pictures have a stored mask, and clear one. Every call reads the mask store
// afresh; nothing is kept between calls.
#include <algorithm>

#include "app/dispatcher.h"
#include "app/app_state.h"
#include "core/base/base64.h"
#include "core/json/value.h"
#include "core/mask/jobs.h"
#include "core/mask/store.h"

namespace lumeto {
namespace {

constexpr uint32_t kMinEdge = 256;
constexpr uint32_t kMaxEdge = 3000;

RefineView refine_view(RefineProxy&& proxy) {
  RefineView v;
  v.width = proxy.width;
  v.height = proxy.height;
  v.proxyW = proxy.proxy_w;
  v.proxyH = proxy.proxy_h;
  v.image = data_url(proxy.mime, proxy.image);
  if (proxy.base_png) v.base = data_url("image/png", *proxy.base_png);
  v.stale = proxy.stale;
  // Handed back as the page wrote it, keys ascending; a list that does not read is dropped.
  if (proxy.session_text) {
    if (auto ops = json::parse_message(*proxy.session_text)) v.ops = std::move(*ops);
  }
  return v;
}

Answer<MaskStats> stats_reply(const Result<MaskStats, std::string>& stats) {
  if (!stats) return reply_error(stats.error());
  return reply_value(*stats);
}

}  // namespace

void register_refine_commands(CommandTable& t) {
  t.add("refine_open", Runs::async, params(state("state"), arg("path"), arg("maxEdge")),
        [](const std::shared_ptr<AppState>& st, const std::string& path, uint32_t max_edge) -> Answer<RefineView> {
          auto proxy = open_refine_session(st->fs, st->memory_budget, st->mask_store.dir, path,
                                           std::clamp(max_edge, kMinEdge, kMaxEdge));
          if (!proxy) return reply_error(proxy.error().message);
          return reply_value(refine_view(std::move(*proxy)));
        });

  t.add(
      "refine_commit", Runs::async, params(state("state"), arg("path"), arg("ops"), arg("cursor")),
      [](const std::shared_ptr<AppState>& st, const std::string& path, const std::vector<OpDto>& ops,
         json::Usize cursor) {
        return stats_reply(commit_refine_edits(st->fs, st->memory_budget, st->mask_store.dir, path, ops, cursor.value));
      });

  t.add("refine_import_mask", Runs::async, params(state("state"), arg("path"), arg("maskPath")),
        [](const std::shared_ptr<AppState>& st, const std::string& path, const std::string& mask_path) {
          return stats_reply(import_refine_mask(st->fs, st->memory_budget, st->mask_store.dir, path, mask_path));
        });

  // Never fails once its arguments are read: a file that cannot be looked at counts as absent.
  t.add("refine_status", Runs::async_in_task, params(state("state"), arg("paths")),
        [](const std::shared_ptr<AppState>& st, const std::vector<std::string>& paths) {
          return reply_value(collect_refine_status(paths, st->mask_store.dir));
        });

  t.add("refine_clear", Runs::async_in_task, params(state("state"), arg("path")),
        [](const std::shared_ptr<AppState>& st, const std::string& path) -> Answer<void> {
          if (auto cleared = clear_refine_group(st->mask_store.dir, path); !cleared) {
            return reply_error(cleared.error());
          }
          return reply_null();
        });
}

}  // namespace lumeto
