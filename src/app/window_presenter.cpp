/*
 * Runs the main window's workflow as a state machine over FState, FPlayback and a run of queued
 * files. Each call from the form checks the current state, changes it, sets the status line and
 * asks FEffects for any side effect, while Look() derives every button's look from that state
 * alone. A queue run goes Convert → NextEntry → LoadEntry → EntryLoaded → Convert → EncoderStart →
 * ConversionEnded, which then goes on with NextEntry or stops with EndRun. FCurrentEntry ties the
 * file being loaded or converted to its queue row; 0 means a file added by hand.
 */
#include "app/window_presenter.h"

#include <QFileInfo>

namespace trelvix::app {

using enum TWindowState;
using enum TPlayback;
using TKind = TStatus::TKind;
using TClick = TStatus::TClick;

namespace {

// Fields in order Enabled, Visible, Down.
constexpr TButtonLook kE{true, true, false};    // enabled
constexpr TButtonLook kD{false, true, false};   // disabled
constexpr TButtonLook kH{false, false, false};  // hidden

}  // namespace

// 0 whenever a conversion is converting, paused or stopping, so the player buttons then drive the
// encoder.
int TWindowPresenter::PreviewMode() const {
  return Running() ? 0 : 1;
}

bool TWindowPresenter::Running() const {
  return FState == wsConverting || FState == wsPaused || FState == wsStopping;
}

QString TWindowPresenter::OutputName() const {
  return QFileInfo(FOutputFile).fileName();
}

// Starts from every button disabled, with the pause, resume and subtitle buttons hidden, then
// overrides per state; in wsConverting, for example, Start is hidden, PauseConvert enabled and
// ResumeConvert stays hidden.
TWindowLook TWindowPresenter::Look() const {
  TWindowLook l;
  l.fill(kD);
  l[sbPauseConvert] = kH;
  l[sbResumeConvert] = kH;
  l[sbSubOn] = kH;
  const bool hi = FQuality == profile::TQuality::Hi;
  // The quality the task was built with is locked while it is loaded or converted; otherwise
  // both can be chosen.
  const bool locked = FState == wsFileLoaded || Running() || FRun;
  // Down marks the current quality; when locked only that one stays enabled, so locked on Hi gives
  // sbHi {true,true,true} and sbLo {false,true,false}.
  l[sbHi] = {!locked || hi, true, hi};
  l[sbLo] = {!locked || !hi, true, !hi};
  // The switch shows whether the subtitles are burned in; while converting it cannot be
  // changed, since switching off ends the burn-in for the rest of the job.
  const TButtonLook sub_on{FState == wsFileLoaded, true, FSubtitlesOn};
  switch (FState) {
    case wsIdle:
    case wsFinished:
    case wsStopped:
    case wsFailed:
      l[sbAdd] = kE;
      // Convert runs the queue; between two of its files, Stop ends the run (and files are
      // added by dropping them, into the queue).
      if (FRun) {
        l[sbAdd] = kD;
        l[sbStartConvert] = kD;
        l[sbStop] = kE;
      } else if (FQueue.HasQueued()) {
        // Start stays disabled from the fill unless the queue holds something to run.
        l[sbStartConvert] = kE;
      }
      break;
    case wsFileLoaded: {
      l[sbAdd] = kE;
      l[sbAddSub] = kE;
      // Disabled while the track is read or a run is under way, since EntryLoaded then starts the
      // conversion itself through FStartWhenRead.
      l[sbStartConvert] = {!FTrackReading && !FRun, true, false};  // it burns in the track's cues
      const bool player = FPlayback != pbNone;
      l[sbPlay] = {player, true, FPlayback == pbPlaying};
      l[sbPause] = {FPlayback == pbPlaying || FPlayback == pbPaused, true, FPlayback == pbPaused};
      // Enabled during a run so StopClicked can end it between two files.
      l[sbStop] = {FRun || FPlayback == pbPlaying || FPlayback == pbPaused, true, false};
      if (FSubtitlesLoaded) l[sbSubOn] = sub_on;
      break;
    }
    case wsConverting:
    case wsPaused:
      l[sbStartConvert] = kH;
      // Exactly one of Pause and Resume is shown, matching the encoder's state.
      l[FState == wsConverting ? sbPauseConvert : sbResumeConvert] = kE;
      l[sbStop] = kE;
      if (FSubtitlesLoaded) l[sbSubOn] = sub_on;
      break;
    case wsStopping:
      // Stop keeps its disabled look because the stop is already under way.
      l[sbStartConvert] = kH;
      l[sbPauseConvert] = kD;
      if (FSubtitlesLoaded) l[sbSubOn] = sub_on;
      break;
  }
  return l;
}

void TWindowPresenter::SetStatus(TKind kind, const QString& text, TClick click) {
  FStatus = {kind, text, click};
}

// ---- Files

void TWindowPresenter::FileAdded(const QString& output_file, bool player_opened) {
  // Resets the subtitle and track flags, because they belonged to the task that was replaced.
  if (Running()) return;  // a file is never added during a conversion
  FState = wsFileLoaded;
  FPlayback = player_opened ? pbPlaying : pbNone;
  FOutputFile = output_file;
  FSubtitlesLoaded = false;
  FSubtitlesOn = false;
  FTrackReading = false;
  SetStatus(TKind::skInfo, QStringLiteral("Saves as %1").arg(OutputName()));
  // Records the output path on the queue row only for an entry that NextEntry loaded.
  if (FCurrentEntry != 0) FQueue.Started(FCurrentEntry, output_file.toStdString());
}

void TWindowPresenter::AddFailed(const QString& error, bool previous_kept) {
  SetStatus(TKind::skError, error);
  // Only a loaded task that was given up is unloaded; the player is stopped only if it was open.
  if (previous_kept || FState != wsFileLoaded) return;
  FState = wsIdle;
  if (FPlayback != pbNone) FEffects.PlayerStop();
  FPlayback = pbNone;
  FSubtitlesLoaded = false;
  FSubtitlesOn = false;
  FTrackReading = false;
}

void TWindowPresenter::PlayerFailed(const QString& error) {
  if (FState != wsFileLoaded) return;
  FPlayback = pbNone;
  SetStatus(TKind::skError, QStringLiteral("No preview: %1").arg(error));
}

void TWindowPresenter::TrackReadStarted() {
  if (FState != wsFileLoaded) return;
  FTrackReading = true;
  SetStatus(TKind::skStep, QStringLiteral("Reading subtitles from the film... click to skip"),
            TClick::ckSkipTrackRead);
}

void TWindowPresenter::TrackReadEnded() {
  if (!FTrackReading) return;
  FTrackReading = false;
  // The status is restored only while it still shows the skip prompt, so a later message is not
  // overwritten.
  if (FStatus.Click == TClick::ckSkipTrackRead)
    SetStatus(TKind::skInfo, QStringLiteral("Saves as %1").arg(OutputName()));
  if (FStartWhenRead) {
    FStartWhenRead = false;
    // FTrackReading is already false here, so Convert's guard lets the pending start through.
    Convert();
  }
}

void TWindowPresenter::SubtitlesLoaded() {
  if (FState != wsFileLoaded) return;
  FSubtitlesLoaded = true;
  FSubtitlesOn = true;
}

void TWindowPresenter::SubtitleSwitchClicked() {
  if (FState == wsFileLoaded && FSubtitlesLoaded) FSubtitlesOn = !FSubtitlesOn;
}

void TWindowPresenter::QualityClicked() {
  if (FState == wsFileLoaded || Running() || FRun) return;  // the task's quality is fixed
  FQuality = FQuality == profile::TQuality::Hi ? profile::TQuality::Lo : profile::TQuality::Hi;
}

// ---- Converting

void TWindowPresenter::Convert() {
  // Nothing loaded and no run yet, but files queued: starts a run from the queue. FRun is set
  // before NextEntry so that EntryLoaded accepts the loaded entry.
  if (FState != wsFileLoaded && !Running() && !FRun && FQueue.HasQueued()) {
    FRun = true;
    FRunCounts = {};
    FQualityBeforeRun = FQuality;
    FQueue.ClearFinished();  // the rows of the last run make room for this one
    NextEntry();
    return;
  }
  if (FState != wsFileLoaded || FTrackReading) return;
  // A file added by hand also opens a run, so when it ends ConversionEnded goes on with any queued
  // files.
  if (!FRun) {
    FRun = true;
    FRunCounts = {};
    FQualityBeforeRun = FQuality;
    FQueue.ClearFinished();
  }
  FState = wsConverting;
  FPlayback = pbNone;
  SetStatus(TKind::skInfo, QStringLiteral("Writing %1").arg(OutputName()));
  // The preview player is stopped before the encoder starts.
  FEffects.PlayerStop();
  FEffects.EncoderStart();
}

void TWindowPresenter::PauseConversion() {
  if (FState != wsConverting) return;
  FState = wsPaused;
  FEffects.EncoderPause();
}

void TWindowPresenter::ResumeConversion() {
  if (FState != wsPaused) return;
  FState = wsConverting;
  FEffects.EncoderResume();
}

void TWindowPresenter::StopConversion() {
  if (FState != wsConverting && FState != wsPaused) return;
  FState = wsStopping;
  SetStatus(TKind::skStep, QStringLiteral("Stopping..."));
  FEffects.EncoderStop();
}

void TWindowPresenter::ConversionEnded(bool finished, bool failed, const QString& error,
                                       const QString& warning) {
  // An end that arrives while nothing runs is ignored.
  if (!Running()) return;
  if (failed) {
    FState = wsFailed;
    SetStatus(TKind::skError, QStringLiteral("Conversion failed: %1").arg(error));
  } else if (finished) {
    FState = wsFinished;
    const QString saved = QStringLiteral("Saved %1").arg(OutputName());
    if (warning.isEmpty())
      SetStatus(TKind::skInfo, saved, TClick::ckShowInFolder);
    else
      SetStatus(TKind::skError, saved + QStringLiteral(". ") + warning, TClick::ckShowInFolder);
  } else {
    FState = wsStopped;
    SetStatus(TKind::skInfo, QStringLiteral("Stopped; kept in %1").arg(OutputName()),
              TClick::ckShowInFolder);
  }
  FSubtitlesLoaded = false;
  FSubtitlesOn = false;
  if (FRun) {
    // Failure takes precedence over finished, and finished over stopped: finished and failed both
    // true count as esFailed.
    const profile::TEntryState ended = failed     ? profile::TEntryState::esFailed
                                       : finished ? profile::TEntryState::esConverted
                                                  : profile::TEntryState::esStopped;
    ++(failed ? FRunCounts.Failed : finished ? FRunCounts.Converted : FRunCounts.Stopped);
    if (FCurrentEntry != 0) FQueue.Ended(FCurrentEntry, ended, error.toStdString());
    FCurrentEntry = 0;
    // A stop ends the run: the files not converted stay queued. So does closing.
    if (ended == profile::TEntryState::esStopped || FCloseWhenEnded)
      EndRun();
    else
      NextEntry();
  }
  // Closes only after the run's bookkeeping, so the queue changes are reported first.
  if (FCloseWhenEnded) {
    FCloseWhenEnded = false;
    FEffects.CloseWindow();
  }
}

// ---- The queue

void TWindowPresenter::QueueFiles(const std::vector<TQueuedFile>& files) {
  QueueFiles(files, FQuality);
}

void TWindowPresenter::QueueFiles(const std::vector<TQueuedFile>& files,
                                  profile::TQuality quality) {
  // An empty list changes neither the queue nor the status.
  if (files.empty()) return;
  for (const TQueuedFile& f : files)
    FQueue.Add(f.Video.toStdString(), f.Subtitle.toStdString(), quality);
  SetStatus(TKind::skInfo,
            files.size() == 1
                ? QStringLiteral("Queued %1").arg(QFileInfo(files[0].Video).fileName())
                : QStringLiteral("Queued %1 files").arg(files.size()));
  FEffects.QueueChanged();
}

void TWindowPresenter::RemoveFromQueue(int id) {
  // The entry being converted cannot be removed, and QueueChanged fires only when the queue
  // actually dropped the id.
  if (id == FCurrentEntry) return;
  if (FQueue.Remove(id)) FEffects.QueueChanged();
}

bool TWindowPresenter::SeveralFilesRun() const {
  const profile::TQueueCounts& c = FRunCounts;
  // True once any file of the run has ended or more are waiting; the first file of a run with
  // nothing else queued gives false.
  return FRun && (c.Converted + c.Failed + c.Stopped + c.Skipped > 0 || FQueue.HasQueued());
}

void TWindowPresenter::NextEntry() {
  profile::TQueueEntry* next = FQueue.NextQueued();
  if (!next) {
    EndRun();
    return;
  }
  FCurrentEntry = next->Id;
  // Started with an empty output; FileAdded fills it in once the window has loaded the file.
  FQuality = next->Quality;  // the quality it was queued with
  FQueue.Started(next->Id, {});
  SetStatus(
      TKind::skStep,
      QStringLiteral("Opening %1").arg(QFileInfo(QString::fromStdString(next->Video)).fileName()));
  FEffects.QueueChanged();
  FEffects.LoadEntry(QString::fromStdString(next->Video), QString::fromStdString(next->Subtitle));
}

void TWindowPresenter::EntryLoaded() {
  // Ignored outside a queue run, or when a conversion has already started.
  if (!FRun || FCurrentEntry == 0 || Running()) return;
  // Any state other than wsFileLoaded means AddFailed ran, and its error text becomes the row's
  // reason.
  if (FState != wsFileLoaded) {
    // It could not be added: the status line holds why. The run goes on with the next file.
    FQueue.Ended(FCurrentEntry, profile::TEntryState::esFailed, FStatus.Text.toStdString());
    ++FRunCounts.Failed;
    FCurrentEntry = 0;
    NextEntry();
    return;
  }
  if (FTrackReading) {
    FStartWhenRead = true;  // the conversion burns the track's cues in
    return;
  }
  Convert();
}

void TWindowPresenter::ConversionProgress(int percent) {
  if (FCurrentEntry != 0) FQueue.Progress(FCurrentEntry, percent);
}

void TWindowPresenter::EndRun() {
  const profile::TQueueCounts counts = FRunCounts;
  // More than one file ended: a run with 1 converted shows no summary, and ConversionEnded's own
  // status stays.
  const bool several = counts.Converted + counts.Failed + counts.Stopped + counts.Skipped > 1;
  FRun = false;
  FStartWhenRead = false;
  // A task that is still loaded or converting keeps its own quality, so the earlier choice comes
  // back only otherwise.
  if (!Running() && FState != wsFileLoaded) FQuality = FQualityBeforeRun;
  if (FCurrentEntry != 0) {
    // Stopped between two files: the one about to start stays queued.
    if (profile::TQueueEntry* e = FQueue.Find(FCurrentEntry)) {
      // An entry NextEntry started but never converted goes back to the queue as if untouched.
      e->State = profile::TEntryState::esQueued;
      e->Output.clear();
      e->Percent = 0;
    }
    FCurrentEntry = 0;
  }
  FEffects.QueueChanged();
  if (!several) return;
  profile::TQueueCounts shown = counts;
  // The run's counts do not track the waiting files, so that number is taken from the queue.
  shown.Queued = FQueue.Counts().Queued;
  const QString text = QString::fromStdString(profile::TConversionQueue::CountsText(shown));
  SetStatus(counts.Failed > 0 ? TKind::skError : TKind::skInfo, text);
  FEffects.RunEnded(text, counts.Failed > 0);
}

// ---- The player buttons

void TWindowPresenter::PlayClicked() {
  if (FState != wsFileLoaded || FPlayback == pbNone) return;
  FPlayback = pbPlaying;
  FEffects.PlayerResume();
}

void TWindowPresenter::PauseClicked() {
  if (FState != wsFileLoaded || (FPlayback != pbPlaying && FPlayback != pbPaused)) return;
  FPlayback = pbPaused;
  FEffects.PlayerPause();
}

void TWindowPresenter::StopClicked() {
  // Stop acts on the conversion first, then on a run between files, and only then on the preview
  // player.
  if (FState == wsConverting || FState == wsPaused) {
    StopConversion();
    return;
  }
  if (FRun && !Running()) {  // between two files of a run
    EndRun();
    return;
  }
  if (FState != wsFileLoaded || (FPlayback != pbPlaying && FPlayback != pbPaused)) return;
  FPlayback = pbStopped;
  FEffects.PlayerRewind();
}

// ---- Status line

void TWindowPresenter::ReportError(const QString& error) {
  SetStatus(TKind::skError, error);
}

void TWindowPresenter::StatusClicked() {
  switch (FStatus.Click) {
    case TClick::ckNothing:
      break;
    case TClick::ckSkipTrackRead:
      FEffects.SkipTrackRead();
      // Called directly so that a conversion waiting on the track starts at once.
      TrackReadEnded();
      break;
    case TClick::ckShowInFolder:
      FEffects.ShowInFolder(FOutputFile);
      break;
  }
}

// ---- Closing

TWindowPresenter::TCloseAnswer TWindowPresenter::CloseRequested() {
  // A close during stopping is deferred; ConversionEnded closes the window once the encoder
  // reports its end.
  if (FState == wsStopping) {
    FCloseWhenEnded = true;
    return TCloseAnswer::caWait;
  }
  return Running() ? TCloseAnswer::caAsk : TCloseAnswer::caClose;
}

void TWindowPresenter::StopAndClose() {
  if (!Running()) {
    FEffects.CloseWindow();
    return;
  }
  // The flag is set before the stop so ConversionEnded closes the window; in wsStopping
  // StopConversion does nothing and the pending end still closes it.
  FCloseWhenEnded = true;
  StopConversion();
}

}  // namespace trelvix::app
