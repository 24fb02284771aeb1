// The files waiting in the window's queue, kept in the settings, so that closing the window and
// starting it again loses none of them (with the subtitle file and the quality each was queued
// with). Main thread.
#pragma once

#include <QString>
#include <vector>

#include "profile/conversion_queue.h"

namespace trelvix::runtime {
class TSettingsStore;
}

namespace trelvix::app {

struct TStoredEntry {
  QString Video;
  QString Subtitle;
  profile::TQuality Quality = profile::TQuality::Hi;
  bool operator==(const TStoredEntry&) const = default;
};

// Keeps the entries not converted yet (queued, or being converted: those start over).
void SaveQueue(runtime::TSettingsStore& store, const profile::TConversionQueue& queue);
// What was kept, in order; nothing when nothing was kept or the value is damaged.
std::vector<TStoredEntry> LoadQueue(runtime::TSettingsStore& store);

}  // namespace trelvix::app
