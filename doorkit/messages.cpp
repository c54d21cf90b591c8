/*
 * Fills a template by copying the text up to a slot, adding the part and cutting the view behind
 * the slot.
 */
#include "doorkit/messages.h"

namespace doorkit {

std::string FillMessage(std::string_view bytes,
                        std::initializer_list<std::string_view> parts) {
  constexpr std::string_view kSlot = "{}";
  std::string filled;
  const std::string_view* part = parts.begin();
  for (;;) {
    std::size_t slot = bytes.find(kSlot);
    // Without a slot, npos takes the whole rest.
    filled += bytes.substr(0, slot);
    if (slot == std::string_view::npos) return filled;
    if (part != parts.end()) filled += *part++;
    bytes.remove_prefix(slot + kSlot.size());
  }
}

}  // namespace doorkit
