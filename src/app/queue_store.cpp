/*
 * Saves and loads the queue as one compact JSON array, stored as a string value under the
 * program's settings key. SaveQueue keeps only queued or converting entries. LoadQueue reads them
 * back in order, skips any object without a video, and gives Hi to every quality other than
 * exactly "Lo".
 */
#include "app/queue_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "runtime/settings_store.h"
#include "subtitles/subtitle_constants.h"

namespace trelvix::app {
namespace {

constexpr char kQueueValue[] = "Queue";

}  // namespace

void SaveQueue(runtime::TSettingsStore& store, const profile::TConversionQueue& queue) {
  QJsonArray list;
  for (const profile::TQueueEntry& e : queue.Entries()) {
    if (e.State != profile::TEntryState::esQueued && e.State != profile::TEntryState::esConverting)
      continue;
    QJsonObject o;
    o[QStringLiteral("video")] = QString::fromStdString(e.Video);
    // The subtitle is left out when empty; LoadQueue reads a missing one as an empty string.
    if (!e.Subtitle.empty()) o[QStringLiteral("subtitle")] = QString::fromStdString(e.Subtitle);
    o[QStringLiteral("quality")] =
        e.Quality == profile::TQuality::Lo ? QStringLiteral("Lo") : QStringLiteral("Hi");
    list.append(o);
  }
  auto key = store.OpenKey(subtitles::kProgramKey, true);
  // If the key cannot be opened or made, nothing is saved.
  if (!key) return;
  // An empty queue removes the value, so the next LoadQueue finds nothing to read.
  if (list.isEmpty())
    key->DeleteValue(kQueueValue);
  else
    key->WriteString(kQueueValue, QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString());
}

std::vector<TStoredEntry> LoadQueue(runtime::TSettingsStore& store) {
  std::vector<TStoredEntry> out;
  const auto key = store.OpenKey(subtitles::kProgramKey, false);
  if (!key) return out;
  const std::optional<std::string> text = key->ReadString(kQueueValue);
  if (!text) return out;
  // Text that is not a JSON array makes array() empty, so damaged text gives no entries.
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*text));
  for (const QJsonValue& v : doc.array()) {
    const QJsonObject o = v.toObject();
    TStoredEntry e;
    e.Video = o.value(QStringLiteral("video")).toString();
    if (e.Video.isEmpty()) continue;
    e.Subtitle = o.value(QStringLiteral("subtitle")).toString();
    e.Quality = o.value(QStringLiteral("quality")).toString() == QStringLiteral("Lo")
                    ? profile::TQuality::Lo
                    : profile::TQuality::Hi;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace trelvix::app
