// Watermark commands: the font list, the check the page runs before an export, and the facts of a
// chosen logo file.
#include "app/dispatcher.h"
#include "app/app_state.h"
#include "core/watermark/fonts.h"
#include "core/watermark/watermark.h"

namespace lumeto {

void register_watermark_commands(CommandTable& t) {
  // A constant of the program, answered whether or not the faces load.
  t.add("watermark_fonts", Runs::sync, params(), [] { return reply_value(watermark_font_list()); });

  // Problems of the settings travel as issues; the command itself never fails.
  t.add("watermark_check", Runs::async, params(state("state"), arg("watermark")),
        [](const std::shared_ptr<AppState>& st, const WatermarkOptions& watermark) {
          return reply_value(check_watermark(st->fs, watermark));
        });

  t.add("watermark_logo_info", Runs::async, params(state("state"), arg("path")),
        [](const std::shared_ptr<AppState>& st, const std::string& path) -> Answer<LogoInfo> {
          auto info = read_logo_info(st->fs, path);
          if (!info) return reply_error(info.error().message);
          return reply_value(*info);
        });
}

}  // namespace lumeto
