/*
 * Spells a Presence as a view of a literal, valid for the whole run.
 */
#include "core/json/schema.h"

namespace lumeto::json {

std::string_view presence_word(Presence p) {
  switch (p) {
    case Presence::required: return "required";
    case Presence::defaulted: return "defaulted";
    case Presence::optional: return "optional";
  }
  // Reached only when p matches no enumerator.
  return "required";
}

}  // namespace lumeto::json
