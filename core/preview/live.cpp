/*
 * Guards one source slot with a mutex, so finding, replacing and dropping it can happen on
 * different threads. A reader's shared pointer outlives its removal from the slot.
 */
#include "core/preview/live.h"

#include <utility>

namespace lumeto {

// Registered once every member exists: another thread's request may call it at once.
LivePreview::LivePreview(MemoryBudget& budget) : budget_(budget) {
  reclaimer_ = budget_.add_reclaimer([this] { drop(); });
}

LivePreview::~LivePreview() { budget_.remove_reclaimer(reclaimer_); }

SharedSource LivePreview::find(const SourceFile& file) const {
  std::lock_guard g(lock_);
  return source_ && file_ == file ? source_ : nullptr;
}

SharedSource LivePreview::keep(const SourceFile& file, StoredDecodedPicture picture,
                               std::optional<BudgetPermit> memory) {
  auto source = std::make_shared<const KeptSource>(KeptSource{std::move(picture), std::move(memory)});
  // Without a permit the caller still gets its picture, and the slot keeps what it held.
  if (!source->memory) return source;
  SharedSource replaced;  // let go outside the lock
  std::lock_guard g(lock_);
  file_ = file;
  replaced = std::exchange(source_, source);
  return source;
}

void LivePreview::drop_source() {
  // Declared before the guard and so destroyed after it: the pixels are freed once the lock is
  // released.
  SharedSource gone;
  std::lock_guard g(lock_);
  gone = std::exchange(source_, nullptr);
}

void LivePreview::drop() {
  drop_source();
  watermark_.drop();
}

}  // namespace lumeto
