// The main window's workflow without widgets: its states, the transitions between them (add a
// file, a cancelled dialog, convert, pause, resume, stop, the end of a conversion, the next
// file, the preview player's buttons, closing), the look of every button in each state, and the
// status line. The form (TfrmMain) turns clicks and component events into the calls below, asks
// the components through TWorkflowEffects to do what a transition needs, and shows Look() and
// Status() after each call. GUI thread.
#pragma once

#include <QString>
#include <array>
#include <vector>

#include "profile/conversion_queue.h"
#include "profile/iphone_profile.h"

namespace trelvix::app {

enum class TWindowState {
  wsIdle,        // at start: nothing loaded
  wsFileLoaded,  // a task is ready (Add file, a drop, the command line)
  wsConverting,
  wsPaused,
  wsStopping,  // a stop was asked for; the conversion is finalising its file
  wsFinished,  // the task finished
  wsStopped,   // the task was stopped; the part converted so far is kept
  wsFailed,    // the task failed
};

// The preview player while a file is loaded.
enum class TPlayback { pbNone, pbPlaying, pbPaused, pbStopped };

// The buttons whose look the workflow decides, in table order.
enum TStateButton {
  sbAdd,
  sbAddSub,
  sbStartConvert,
  sbPauseConvert,
  sbResumeConvert,
  sbPlay,
  sbPause,
  sbStop,
  sbSubOn,
  sbHi,
  sbLo,
  sbCount
};

// Every property of every button, in every state: nothing is left as it was.
struct TButtonLook {
  bool Enabled = false;
  bool Visible = true;
  bool Down = false;
  bool operator==(const TButtonLook&) const = default;
};
using TWindowLook = std::array<TButtonLook, sbCount>;

// The status line: each error and each long step the user waits for.
struct TStatus {
  enum class TKind { skNone, skInfo, skStep, skError };
  TKind Kind = TKind::skNone;
  QString Text;
  // What a click on the line does.
  enum class TClick { ckNothing, ckSkipTrackRead, ckShowInFolder };
  TClick Click = TClick::ckNothing;
};

// What the transitions ask of the components.
class TWorkflowEffects {
 public:
  virtual ~TWorkflowEffects() = default;
  virtual void PlayerResume() = 0;
  virtual void PlayerPause() = 0;
  virtual void PlayerRewind() = 0;  // back to the start, paused
  virtual void PlayerStop() = 0;
  virtual void EncoderStart() = 0;
  virtual void EncoderPause() = 0;
  virtual void EncoderResume() = 0;
  virtual void EncoderStop() = 0;  // asks for the stop; the end arrives as ConversionEnded
  virtual void SkipTrackRead() = 0;
  virtual void ShowInFolder(const QString& file) = 0;
  virtual void CloseWindow() = 0;
  // ---- The queue
  // Loads a queued file as Add file does (with the presenter's Quality(), which is the entry's
  // now), then its subtitle file when it has one, and answers with EntryLoaded.
  virtual void LoadEntry(const QString& video, const QString& subtitle) {
    (void)video;
    (void)subtitle;
  }
  // A run of several files has ended: `counts` says how it went ("3 converted, 1 failed").
  virtual void RunEnded(const QString& counts, bool any_failed) {
    (void)counts;
    (void)any_failed;
  }
  // The files waiting changed (to be kept for the next start).
  virtual void QueueChanged() {}
};

// A file for the queue: a video, with the subtitle file dropped beside it (or none).
struct TQueuedFile {
  QString Video;
  QString Subtitle;
};

class TWindowPresenter {
 public:
  explicit TWindowPresenter(TWorkflowEffects& effects) : FEffects(effects) {}

  TWindowState State() const { return FState; }
  TPlayback Playback() const { return FPlayback; }
  // Whether the player buttons act on the preview player (1) or on the conversion (0).
  int PreviewMode() const;
  profile::TQuality Quality() const { return FQuality; }
  bool SubtitlesOn() const { return FSubtitlesLoaded && FSubtitlesOn; }
  bool TrackReading() const { return FTrackReading; }
  const QString& OutputFile() const { return FOutputFile; }
  TWindowLook Look() const;
  const TStatus& Status() const { return FStatus; }

  // ---- Files
  // A new file's task is ready; output_file is where its conversion goes.
  void FileAdded(const QString& output_file, bool player_opened);
  // The chosen file could not be added: the error is shown. A loaded file stays loaded unless
  // its task was already given up for the new one (previous_kept false): nothing is loaded then.
  void AddFailed(const QString& error, bool previous_kept = true);
  // The file dialog was cancelled: nothing changes.
  void DialogCancelled() {}
  // The player could not open the file that was added; the task is still there.
  void PlayerFailed(const QString& error);
  void TrackReadStarted();
  void TrackReadEnded();
  void SubtitlesLoaded();
  void SubtitleSwitchClicked();
  void QualityClicked();

  // ---- Converting
  void Convert();
  void PauseConversion();
  void ResumeConversion();
  void StopConversion();
  // `warning`: what the user should know about a finished conversion (an input that ended
  // early), said beside the saved file's name.
  void ConversionEnded(bool finished, bool failed, const QString& error,
                       const QString& warning = {});

  // ---- The player buttons (the conversion's Stop while converting)
  void PlayClicked();
  void PauseClicked();
  void StopClicked();

  // ---- Status line and errors
  void ReportError(const QString& error);
  void StatusClicked();

  // ---- The queue: files converted one after another by Convert, each with the quality chosen
  // when it was queued. A file loaded with Add file is converted first. Pause and Stop act on
  // the file being converted; Stop also ends the run, and the files not converted stay queued.
  const profile::TConversionQueue& Queue() const { return FQueue; }
  // Queues files with the quality chosen now (or the given one: files kept from an earlier run).
  void QueueFiles(const std::vector<TQueuedFile>& files);
  void QueueFiles(const std::vector<TQueuedFile>& files, profile::TQuality quality);
  // Removes an entry that is not being converted.
  void RemoveFromQueue(int id);
  // A run of Convert is under way (between two files too).
  bool RunActive() const { return FRun; }
  // The run converts more than one file: the end of each is not announced on its own.
  bool SeveralFilesRun() const;
  // The entry being loaded or converted (0: none, or a file loaded with Add file).
  int CurrentEntry() const { return FCurrentEntry; }
  // The window has loaded the entry LoadEntry asked for (or failed to: the status says why).
  void EntryLoaded();
  // The conversion's percentage, for the entry's row.
  void ConversionProgress(int percent);

  // ---- Closing
  enum class TCloseAnswer { caClose, caAsk, caWait };
  // caAsk: a conversion runs, the user confirms first; caWait: it is stopping, the window closes
  // when it has ended.
  TCloseAnswer CloseRequested();
  // The user confirmed (or the session ends): the conversion is stopped, then the window closes.
  void StopAndClose();

 private:
  void SetStatus(TStatus::TKind kind, const QString& text,
                 TStatus::TClick click = TStatus::TClick::ckNothing);
  bool Running() const;  // converting, paused or stopping
  QString OutputName() const;
  void NextEntry();  // loads the next queued file, or ends the run
  void EndRun();

  TWorkflowEffects& FEffects;
  TWindowState FState = TWindowState::wsIdle;
  TPlayback FPlayback = TPlayback::pbNone;
  profile::TQuality FQuality = profile::TQuality::Hi;
  bool FSubtitlesLoaded = false;
  bool FSubtitlesOn = false;
  bool FTrackReading = false;
  bool FCloseWhenEnded = false;
  QString FOutputFile;
  TStatus FStatus;
  profile::TConversionQueue FQueue;
  bool FRun = false;            // Convert's run is under way
  bool FStartWhenRead = false;  // the loaded entry starts once its subtitle track is read
  int FCurrentEntry = 0;
  profile::TQuality FQualityBeforeRun = profile::TQuality::Hi;  // shown again when it ends
  profile::TQueueCounts FRunCounts;                             // what the run has done so far
};

}  // namespace trelvix::app
