// The program's command table: one registration function per command area, each in its own
// file of app/commands/.
#include "app/dispatcher.h"

namespace lumeto {

void register_system_commands(CommandTable& t);
void register_scan_commands(CommandTable& t);
void register_batch_commands(CommandTable& t);
void register_watermark_commands(CommandTable& t);
void register_update_commands(CommandTable& t);
void register_bug_report_commands(CommandTable& t);
void register_preview_commands(CommandTable& t);
void register_ai_commands(CommandTable& t);
void register_refine_commands(CommandTable& t);

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_system_commands(t);
    register_scan_commands(t);
    register_batch_commands(t);
    register_watermark_commands(t);
    register_update_commands(t);
    register_bug_report_commands(t);
    register_preview_commands(t);
    register_ai_commands(t);
    register_refine_commands(t);
    return t;
  }();
  return table;
}

}  // namespace lumeto
