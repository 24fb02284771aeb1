// The window's queue: drops and dialog choices of several files, the queue view on the screen
// area, loading each queued file as Add file does when the presenter asks for it, and keeping
// the files not converted in the settings.
#include <QFileInfo>
#include <QTimer>

#include "app/dropped_files.h"
#include "app/main_window.h"
#include "app/queue_store.h"
#include "app/queue_view.h"
#include "decoder/ff_decoder.h"
#include "profile/conversion_job.h"
#include "profile/progress_stats.h"
#include "runtime/file_utils.h"
#include "runtime/settings_store.h"
#include "subtitles/subtitle_loader.h"

namespace trelvix::app {

void TfrmMain::CreateQueueView() {
  QueueView = new TQueueView(this);
  QueueView->setGeometry(25, 96, 223, 128);  // the screen area, over the preview
  QueueView->hide();
  QueueView->SetOnRemove([this](int id) {
    FPresenter.RemoveFromQueue(id);
    ShowState();
  });
}

void TfrmMain::ShowQueue() {
  if (!QueueView) return;
  const auto& entries = FPresenter.Queue().Entries();
  QueueView->setVisible(!entries.empty());
  if (entries.empty()) return;
  QueueView->raise();
  // A file loaded with Add file goes first: its row (without a cross) heads the queue.
  const TWindowState st = FPresenter.State();
  const bool converting = st == TWindowState::wsConverting || st == TWindowState::wsPaused ||
                          st == TWindowState::wsStopping;
  if (FPresenter.CurrentEntry() != 0 || FVideoFileName.isEmpty() ||
      !(st == TWindowState::wsFileLoaded || (converting && FPresenter.RunActive()))) {
    QueueView->SetEntries(entries);
    return;
  }
  std::vector<profile::TQueueEntry> rows;
  profile::TQueueEntry loaded;
  loaded.Id = 0;
  loaded.Video = FVideoFileName.toStdString();
  loaded.State = converting ? profile::TEntryState::esConverting : profile::TEntryState::esQueued;
  loaded.Percent =
      FTotalDuration > 0
          ? static_cast<int>(profile::ProgressPercent(FCurrentDuration, FTotalDuration))
          : 0;
  rows.push_back(std::move(loaded));
  rows.insert(rows.end(), entries.begin(), entries.end());
  QueueView->SetEntries(rows);
}

void TfrmMain::QueueFiles(const QStringList& files) {
  // The probe that confirms a file found in a folder: one that opens without a picture (sound
  // only) is left out; one that does not open is queued, and its failure will say why.
  decoder::TFFDecoder probe;
  const bool probing = probe.LoadAVLib(runtime::ProgramDir() + "LibAV");
  const TDroppedFiles dropped = QueuedFilesOf(files, [&](const std::string& file) {
    if (!probing || !probe.LoadFile(file)) return true;
    const bool video = probe.FirstVideoStreamIndex() >= 0;
    probe.CloseFile();
    return video;
  });
  FPresenter.QueueFiles(dropped.Files);
  if (!dropped.Errors.isEmpty()) {
    for (const QString& e : dropped.Errors) LogMessage(QStringLiteral("***") + e);
    FPresenter.ReportError(dropped.Errors.first());
  } else if (dropped.Files.empty()) {
    FPresenter.ReportError(
        QStringLiteral("No videos to convert in %1").arg(QFileInfo(files.first()).fileName()));
  }
  ShowState();
}

void TfrmMain::OpenFiles(const QStringList& files) {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  if (!files.isEmpty()) WMDropFiles(files);
}

bool TfrmMain::QueueDroppedFiles(const QStringList& files) {
  const bool any_video = std::any_of(files.begin(), files.end(), [](const QString& f) {
    return !subtitles::IsSubtitleFileName(f) || QFileInfo(f).isDir();
  });
  if (!any_video) return false;  // subtitles for the loaded video
  const bool queue_in_use = FPresenter.Queue().HasQueued() || FPresenter.RunActive();
  if (!IsQueueDrop(files) && !queue_in_use && CanAddFile()) {
    // One video, loaded as today; with its subtitle file when that was dropped with it.
    const TDroppedFiles one = QueuedFilesOf(files, [](const std::string&) { return true; });
    if (one.Files.size() != 1 || one.Files[0].Subtitle.isEmpty() ||
        !runtime::FileExists(one.Files[0].Video.toStdString()))
      return false;
    AddFile(one.Files[0].Video);
    if (CanAddSubtitles()) LoadSubtitles(one.Files[0].Subtitle);
    return true;
  }
  QueueFiles(files);
  return true;
}

void TfrmMain::LoadQueueEntry(const QString& video, const QString& subtitle) {
  FPendingEntry = TPendingEntry{FPresenter.CurrentEntry(), video, subtitle};
  // The encoder takes a new task only once its run has ended (the final termination).
  if (!FEncoderRunning)
    QTimer::singleShot(0, this, [this] { Guarded([this] { LoadPendingEntry(); }); });
}

void TfrmMain::EncoderRunEnded() {
  FEncoderRunning = false;
  if (FPendingEntry)
    QTimer::singleShot(0, this, [this] { Guarded([this] { LoadPendingEntry(); }); });
}

void TfrmMain::LoadPendingEntry() {
  if (!FPendingEntry || FEncoderRunning) return;
  const TPendingEntry entry = *FPendingEntry;
  FPendingEntry.reset();
  // The run was stopped while the file waited.
  if (!FPresenter.RunActive() || FPresenter.CurrentEntry() != entry.Id) return;
  AddFile(entry.Video);
  if (!entry.Subtitle.isEmpty() && CanAddSubtitles()) LoadSubtitles(entry.Subtitle);
  FPresenter.EntryLoaded();
  ShowState();
}

void TfrmMain::SaveQueueNow() {
  SaveQueue(runtime::UserSettings(), FPresenter.Queue());
}

void TfrmMain::RestoreQueue() {
  for (const TStoredEntry& e : LoadQueue(runtime::UserSettings()))
    FPresenter.QueueFiles({{e.Video, e.Subtitle}}, e.Quality);
  if (!FPresenter.Queue().Entries().empty()) ShowState();
}

void TfrmMain::MarkStoppedOutput() {
  std::string error;
  if (!profile::MarkJobStopped(FJob, error))
    LogMessage(QStringLiteral("***") + QString::fromStdString(error));
}

}  // namespace trelvix::app
