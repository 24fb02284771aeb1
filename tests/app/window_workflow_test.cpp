// The main window driven as a user drives it: the button states of every step of the workflow,
// the drop rules, the dialogs, the quality pair, the locale, the command line, the automatic
// subtitles and closing during a conversion. Real clips, real clicks, Qt's offscreen platform.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/image_control.h"
#include "app/progress_image.h"
#include "app/queue_view.h"
#include "media/ff_log.h"
#include "window_harness.h"

namespace trelvix::app::testing {
namespace {

using fixtures::MakeClip;

// ---- The button state table, row by row

// -1: either.
struct Look {
  // Checked against isEnabled only when 0 or 1, so a Look with -1 here accepts either state.
  int enabled;
  int visible;
  // Read through TMBButton::Down, so any widget given a Look with 0 or 1 here must be a TMBButton.
  int down;
};
// E is enabled and shown, D disabled and shown, H hidden with enabled unchecked; EDown and EUp are
// enabled, shown, and pressed or raised.
constexpr Look E{1, 1, -1}, D{0, 1, -1}, H{-1, 0, -1}, EDown{1, 1, 1}, EUp{1, 1, 0};
// Holds the same values as H.
constexpr Look Hidden{-1, 0, -1};

// The expected look of every button in one window state, in the order ExpectRow checks them.
struct Row {
  const char* state;
  Look add, add_sub, start, pause_convert, resume_convert, play, pause, stop, hi, lo;
  // Compared with PreviewMode(): 1 while the player buttons act on the preview player, 0 while a
  // conversion runs.
  int preview_mode;
};

// The expected looks; btnStop stays enabled while converting and paused, and a run that ends
// without finishing looks as a finished one. After a conversion the player buttons act on the
// preview player again (preview mode 1).
const Row kIdle{"idle", E, D, D, H, H, D, D, D, EDown, EUp, 1};
// With a file loaded at Hi, Lo is shown but disabled and raised ({0, 1, 0}), so the quality can no
// longer be switched; Play is down because the preview plays.
const Row kLoaded{"file loaded (Hi)", E, E, E, H, H, EDown, EUp, E, EDown, {0, 1, 0}, 1};
// Start is hidden and Pause convert takes its place; only Stop among the player buttons stays
// usable, and Lo is locked as in kLoaded.
const Row kConverting{"converting", D, D, Hidden, E, H, D, D, E, EDown, {0, 1, 0}, 0};
// Same as kConverting except Pause convert is hidden and Resume convert is shown in its place.
const Row kPaused{"paused", D, D, Hidden, H, E, D, D, E, EDown, {0, 1, 0}, 0};
// Hi and Lo are both enabled with their down state unchecked, so either one of the pair may be
// down.
const Row kFinished{"finished", E, D, D, H, H, D, D, D, E, E, 1};
const Row kStopped{"stopped", E, D, D, H, H, D, D, D, E, E, 1};

// Checks one widget against a Look; each field at -1 is skipped, and the trace names the state and
// the widget so a failure says which row and which button.
void ExpectLook(const char* what, QWidget* w, const Look& l, const char* state) {
  SCOPED_TRACE(std::string(state) + ": " + what);
  if (l.enabled >= 0) {
    EXPECT_EQ(w->isEnabled(), l.enabled == 1);
  }
  // isHidden is the widget's own flag, so this passes for a shown button even when the window
  // itself is not on screen.
  if (l.visible >= 0) {
    EXPECT_EQ(!w->isHidden(), l.visible == 1);
  }
  if (l.down >= 0) {
    // Only reached with down at 0 or 1, which the rows give to TMBButton widgets only.
    EXPECT_EQ(static_cast<TMBButton*>(w)->Down(), l.down == 1);
  }
}

// Runs ExpectLook for the ten buttons of the row, then compares the preview mode.
void ExpectRow(TfrmMain& m, const Row& r) {
  ExpectLook("btnAdd", m.btnAdd, r.add, r.state);
  ExpectLook("btnAddSub", m.btnAddSub, r.add_sub, r.state);
  ExpectLook("btnStartConvert", m.btnStartConvert, r.start, r.state);
  ExpectLook("btnPauseConvert", m.btnPauseConvert, r.pause_convert, r.state);
  ExpectLook("btnResumeConvert", m.btnResumeConvert, r.resume_convert, r.state);
  ExpectLook("btnPlay", m.btnPlay, r.play, r.state);
  ExpectLook("btnPause", m.btnPause, r.pause, r.state);
  ExpectLook("btnStop", m.btnStop, r.stop, r.state);
  ExpectLook("btnHi", m.btnHi, r.hi, r.state);
  ExpectLook("btnLo", m.btnLo, r.lo, r.state);
  EXPECT_EQ(m.PreviewMode(), r.preview_mode) << r.state;
}

class WindowTest : public ::testing::Test {
 protected:
  // Writes a test clip of the given length into the temporary folder and returns its path; two
  // seconds unless asked otherwise.
  std::string Clip(const std::string& name, double seconds = 2.0) {
    const std::string path = dir_.File(name);
    MakeClip(path, SmallClip(seconds));
    return path;
  }
  static QString Q(const std::string& s) { return QString::fromStdString(s); }
  // True when the file probes with a 480x320 video stream; any exception from the probe (no file,
  // unreadable file) gives false, so a missing output fails the expectation instead of ending the
  // test.
  static bool Finished(const std::string& output) {
    try {
      const fixtures::MediaSummary s = fixtures::ProbeFile(output);
      return s.Video() && s.Video()->width == 480 && s.Video()->height == 320;
    } catch (const std::exception&) {
      return false;
    }
  }
  test::TempDir dir_;
};

// Walks the table in the order a user goes: idle, loaded, converting, paused, converting again,
// finished, then a second file and a second conversion.
TEST_F(WindowTest, StateTableRowByRow) {
  const std::string clip = Clip("walk.mkv", 6.0);
  WindowPair w;
  TfrmMain& m = w.main();
  ExpectRow(m, kIdle);
  EXPECT_TRUE(m.btnSubOn->isHidden());

  m.AddFile(Q(clip));
  ExpectRow(m, kLoaded);
  // One loaded file gives one encoder task.
  EXPECT_EQ(m.Zentrov.TasksCount(), 1);

  Click(m.btnStartConvert);
  ExpectRow(m, kConverting);
  // Both conversion buttons are moved to y 303, the Start button's row, while the table of places
  // gives them 296 and 288 at rest.
  EXPECT_EQ(m.btnPauseConvert->y(), 303);
  EXPECT_EQ(m.btnResumeConvert->y(), 303);
  // The statistics timer runs only while converting: pause stops it and resume starts it again.
  EXPECT_TRUE(m.TimerStat.isActive());

  Click(m.btnPauseConvert);
  ExpectRow(m, kPaused);
  EXPECT_FALSE(m.TimerStat.isActive());

  Click(m.btnResumeConvert);
  ExpectRow(m, kConverting);
  EXPECT_TRUE(m.TimerStat.isActive());

  // The label reaching 100% is the sign that the run ended; the finished look is checked right
  // after.
  ASSERT_TRUE(WaitFor([&] { return m.LProgress->text() == m.ProgressPrefix() + "100%"; }));
  ExpectRow(m, kFinished);
  const QImage bar = m.ImageProgress->Picture();
  // A full bar has its Tag, the drawn column, equal to the control's width, 202 pixels.
  EXPECT_EQ(m.ImageProgress->Tag(), m.ImageProgress->width());
  // The bar is tiled from the 33-pixel ImgT picture: the last column, 201, must match ImgT's
  // column 201 % 33 = 3 on row 6.
  EXPECT_EQ(bar.pixel(bar.width() - 1, 6), m.ImgT->Picture().pixel((bar.width() - 1) % 33, 6));
  EXPECT_TRUE(Finished(dir_.File("walk_(Trelvix)_iphone.mp4")));
  // The hidden .part file is gone once the output has its final name.
  EXPECT_FALSE(std::filesystem::exists(dir_.File(".walk_(Trelvix)_iphone.mp4.part")));
  // The presenter's state can follow the label a little later, so it is waited for rather than
  // read at once.
  ASSERT_TRUE(WaitFor([&] { return m.Presenter().State() == TWindowState::wsFinished; }));
  EXPECT_TRUE(m.Presenter().Status().Text.contains("walk_(Trelvix)_iphone.mp4"))
      << m.Presenter().Status().Text.toStdString();

  // A new file after a finished conversion: Play, Pause and Stop act on the preview player
  // again, never on the encoder.
  m.AddFile(Q(clip));
  ExpectRow(m, kLoaded);
  // The open dialog's selection follows a file added through AddFile, not only one chosen in the
  // dialog.
  EXPECT_EQ(m.OpenDialog1.selectedFiles().value(0), Q(clip));
  Click(m.btnPause);
  ExpectLook("btnPause", m.btnPause, EDown, "preview paused");
  EXPECT_TRUE(WaitFor([&] { return m.FFPlayer.Paused(); }, 5000));
  Click(m.btnStop);
  ExpectLook("btnStop", m.btnStop, D, "preview stopped");
  // After Stop on the preview: Play is raised and usable, Pause and Stop are disabled, Start stays
  // enabled and the loaded task is kept.
  ExpectRow(m, Row{"preview stopped", E, E, E, H, H, EUp, {0, 1, 0}, D, EDown, {0, 1, 0}, 1});
  EXPECT_EQ(m.Zentrov.TasksCount(), 1);
  Click(m.btnPlay);
  EXPECT_TRUE(WaitFor([&] { return !m.FFPlayer.Paused(); }, 5000));
  // The second conversion runs as the first did.
  Click(m.btnStartConvert);
  ExpectRow(m, kConverting);
  ASSERT_TRUE(WaitFor([&] { return m.Presenter().State() == TWindowState::wsFinished; }));
  // The first output already exists, so the second one is named with _1.
  EXPECT_TRUE(Finished(dir_.File("walk_(Trelvix_1)_iphone.mp4")));
}

TEST_F(WindowTest, WhileConvertingTheOutputHasNoFinalNameAndTheSubtitleSwitchIsLocked) {
  const std::string clip = Clip("subs.mkv", 20.0);
  const std::string srt = dir_.File("subs.srt");  // beside the film: loaded with it
  fixtures::MakeTextFile(srt, "1\r\n00:00:00,000 --> 00:00:20,000\r\nNapis\r\n");
  WindowPair w;
  TfrmMain& m = w.main();
  m.AddFile(Q(clip));
  ASSERT_FALSE(m.btnSubOn->isHidden());
  ASSERT_TRUE(m.btnSubOn->Down());
  Click(m.btnStartConvert);
  // A duration above zero shows the encoder has read the film and is writing.
  ASSERT_TRUE(WaitFor([&] { return m.CurrentDuration() > 0; }));
  const std::string final_name = dir_.File("subs_(Trelvix)_iphone.mp4");
  // While the run goes on, the output lives only under the hidden .part name beside the final one.
  EXPECT_FALSE(std::filesystem::exists(final_name));
  EXPECT_TRUE(std::filesystem::exists(dir_.File(".subs_(Trelvix)_iphone.mp4.part")));
  // Switching subtitles off would end the burn-in for the rest of the film: the switch keeps
  // showing what is drawn and does not change.
  EXPECT_FALSE(m.btnSubOn->isEnabled());
  Click(m.btnSubOn);
  EXPECT_TRUE(m.btnSubOn->Down());
  // The presenter keeps the subtitles on after the click on the disabled switch.
  EXPECT_TRUE(m.Presenter().SubtitlesOn());
  // Stop returns at once; the window shows that the conversion is stopping.
  const auto asked = std::chrono::steady_clock::now();
  Click(m.btnStop);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  // The stopping state can be over before this line, so the label is checked only if it still
  // holds.
  if (m.Presenter().State() == TWindowState::wsStopping) {
    EXPECT_EQ(m.LStatus->text(), "Stopping...");
  }
  ASSERT_TRUE(WaitFor([&] { return m.Presenter().State() == TWindowState::wsStopped; }));
  // A stopped run still leaves a playable file under the final name, and no .part file.
  EXPECT_TRUE(Finished(final_name));
  EXPECT_FALSE(std::filesystem::exists(dir_.File(".subs_(Trelvix)_iphone.mp4.part")));
}

TEST_F(WindowTest, StopWhileConvertingReturnsToALookWhereAFileCanBeAdded) {
  const std::string clip = Clip("long.mkv", 30.0);
  WindowPair w;
  TfrmMain& m = w.main();
  m.AddFile(Q(clip));
  Click(m.btnStartConvert);
  ASSERT_TRUE(WaitFor([&] { return m.CurrentDuration() > 0; }));
  // Pausing before Stop checks that a paused run can be stopped too.
  Click(m.btnPauseConvert);
  ASSERT_TRUE(WaitFor([&] { return m.CurrentDuration() > 0; }));
  ExpectRow(m, kPaused);
  // Kept to show after Stop that the label and bar stay where the run got to.
  const QString reached = m.LProgress->text();
  const int column = m.ImageProgress->Tag();

  Click(m.btnStop);  // asks the encoder to stop; the window goes on meanwhile
  // Add becoming enabled marks the end of the stop, which runs apart from the window.
  ASSERT_TRUE(WaitFor([&] { return m.btnAdd->isEnabled(); }));
  ExpectRow(m, kStopped);
  EXPECT_TRUE(m.btnSubOn->isHidden());
  EXPECT_EQ(m.LProgress->text(), reached);  // the percentage reached stays
  EXPECT_EQ(m.ImageProgress->Tag(), column);
  // The 30-second clip is far from done when stopped, so the kept percentage is not 100%.
  EXPECT_NE(reached, m.ProgressPrefix() + "100%");
  // The part converted so far is a finalised file.
  EXPECT_TRUE(Finished(dir_.File("long_(Trelvix)_iphone.mp4")));
  // And the next file can be added and converted.
  m.AddFile(Q(clip));
  EXPECT_EQ(m.Zentrov.TasksCount(), 1);
  EXPECT_TRUE(m.btnStartConvert->isEnabled());
  // Written under a hidden name beside the final one until it is complete.
  EXPECT_EQ(m.Zentrov.Task(0)->OutputOptions(0)->FileName,
            dir_.File(".long_(Trelvix_1)_iphone.mp4.part"));
}

TEST_F(WindowTest, AFailedConversionShowsItsErrorAndReturnsToAFileLook) {
  const std::string clip = Clip("fail.mkv");
  WindowPair w;
  TfrmMain& m = w.main();
  m.AddFile(Q(clip));
  Click(m.btnStartConvert);
  // The run is paused before the ending below is fed in by hand.
  Click(m.btnPauseConvert);
  QString shown, title;
  // The handler runs when the next modal dialog opens; it records the message box's text, title
  // and icon, then accepts it so the call below can return.
  OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    shown = box->text();
    title = box->windowTitle();
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->accept();
  });
  // Calls the encoder's ending handler directly with a result carrying the message "Disk full", so
  // the failure path runs without a real failing disk.
  m.ZentrovTerminate(nullptr, {0, false, true, "Disk full", false, ""});
  EXPECT_EQ(shown, "Disk full");
  EXPECT_EQ(title, QLatin1String(kApplicationTitle));
  // After a failure the window shows the stopped look, ready for another file.
  ExpectRow(m, kStopped);
  EXPECT_TRUE(m.Presenter().Status().Text.contains("Disk full"))
      << m.Presenter().Status().Text.toStdString();
  // A failed conversion leaves no file behind, under either name.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("fail_(Trelvix)_iphone.mp4")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File(".fail_(Trelvix)_iphone.mp4.part")));
}

TEST_F(WindowTest, ACancelledDialogOrAnUnreadableFileKeepsTheLoadedFile) {
  const std::string clip = Clip("a.mkv");
  WindowPair w;
  TfrmMain& m = w.main();
  m.AddFile(Q(clip));
  ASSERT_TRUE(m.btnStartConvert->isEnabled());

  // A cancelled dialog changes nothing: the loaded film stays convertible.
  OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  Click(m.btnAdd);
  EXPECT_EQ(m.Zentrov.TasksCount(), 1);
  ExpectRow(m, kLoaded);

  // So does a file that cannot be read, and the status line says why.
  const std::string junk = dir_.File("junk.avi");
  // 4096 random bytes that no demuxer reads as media.
  fixtures::MakeRandomFile(junk, 4096);
  m.AddFile(Q(junk));
  EXPECT_EQ(m.Zentrov.TasksCount(), 1);
  ExpectRow(m, kLoaded);
  EXPECT_TRUE(m.mmoLog->toPlainText().contains("\n***File load error: "));
  EXPECT_FALSE(m.LStatus->text().isEmpty());  // shown, cut to the line's width when long
  EXPECT_TRUE(m.Presenter().Status().Text.startsWith("Cannot read junk.avi"))
      << m.Presenter().Status().Text.toStdString();
  // A path that does not exist gets the same "Cannot read" start as an unreadable one.
  m.AddFile(Q(dir_.File("vanished.mkv")));
  EXPECT_TRUE(m.Presenter().Status().Text.startsWith("Cannot read vanished.mkv"))
      << m.Presenter().Status().Text.toStdString();
  // A name that is not valid UTF-8 arrives with its bad byte replaced; the line says why.
  std::filesystem::copy_file(Clip("latin.mkv"), dir_.File("caf\xe9.mkv"));
  m.AddFile(QFile::decodeName(QByteArray::fromStdString(dir_.File("caf\xe9.mkv"))));
  EXPECT_TRUE(m.Presenter().Status().Text.contains("is not valid UTF-8"))
      << m.Presenter().Status().Text.toStdString();
  // None of the three failed adds replaced the first film.
  ExpectRow(m, kLoaded);

  // The film loaded first is the one converted.
  Click(m.btnStartConvert);
  ASSERT_TRUE(WaitFor([&] { return m.Presenter().State() == TWindowState::wsFinished; }));
  EXPECT_TRUE(Finished(dir_.File("a_(Trelvix)_iphone.mp4")));
}

TEST_F(WindowTest, TheOpenDialogOffersFilesInAnyLetterCase) {
  const std::string clip = Clip("lower.avi");
  WindowPair w;
  TfrmMain& m = w.main();
  m.OpenDialog1.setDirectory(Q(dir_.path().string()));
  QStringList listed;
  QString filter;
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The filter chosen when the dialog opens, before anything is typed.
    filter = dialog->selectedNameFilter();
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    // The dialog lists the folder on a thread of its own and filters the rows after they
    // arrive: wait until the listing holds the file (or give up and report what it holds).
    auto list = [&] {
      listed.clear();
      for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i)
        listed << view->model()->index(i, 0, view->rootIndex()).data().toString();
      return listed.contains(QStringLiteral("lower.avi"));
    };
    // Its result is not asserted here; the check of listed after the dialog reports what the
    // folder showed.
    WaitFor(list, 20000);
    // Typed into the name box, as a user does.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("lower.avi"));
    EXPECT_EQ(dialog->selectedFiles().value(0), Q(clip));
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
  Click(m.btnAdd);
  // The filter gives extensions in upper case while the clip's name is lower case, so the dialog
  // must match names in any letter case.
  EXPECT_TRUE(filter.startsWith("Video/Audio Files (*.AVI *.AVM")) << filter.toStdString();
  EXPECT_TRUE(listed.contains("lower.avi")) << listed.join(",").toStdString();
  EXPECT_EQ(m.Zentrov.TasksCount(), 1);
  // The file picked in the dialog is the one loaded.
  EXPECT_EQ(m.VideoFileName(), Q(clip));
}

// ---- The window itself

TEST_F(WindowTest, TheWindowAndEveryControlInItsPlace) {
  WindowPair w;
  TfrmMain& m = w.main();
  // Frameless and always on top: the skin draws its own border and buttons.
  EXPECT_TRUE(m.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(m.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(m.windowTitle(), "TrelvixToiPhone");
  EXPECT_EQ(QApplication::applicationDisplayName(), "TrelvixToiPhone 1.3");
  EXPECT_EQ(m.VersionText(), "1.3");
  // Minimum and maximum are equal, so the window cannot be resized from 271x500, the background
  // picture's size.
  EXPECT_EQ(m.minimumSize(), QSize(271, 500));
  EXPECT_EQ(m.maximumSize(), QSize(271, 500));
  EXPECT_EQ(m.font().pixelSize(), 11);
  EXPECT_EQ(m.palette().color(QPalette::Window), QColor(Qt::black));
  // Shaped by the background: the screen area is inside, the corners are not.
  EXPECT_TRUE(m.mask().contains(QPoint(135, 160)));
  // (0, 0) and (270, 499) are the first and last pixels of the 271x500 window, both in its
  // rounded-off corners.
  EXPECT_FALSE(m.mask().contains(QPoint(0, 0)));
  EXPECT_FALSE(m.mask().contains(QPoint(270, 499)));
  EXPECT_TRUE(m.TimerCheckVersion.isActive());
  // Both timers run every 3000 ms; the version check starts with the window, the statistics timer
  // only with a conversion.
  EXPECT_EQ(m.TimerCheckVersion.interval(), 3000);
  EXPECT_FALSE(m.TimerStat.isActive());
  EXPECT_EQ(m.TimerStat.interval(), 3000);

  struct Place {
    const char* name;
    QRect rect;
    bool hidden;
  };
  // Each rectangle is relative to the control's parent: Image1 sits at 0, 0 inside Panel. ImgN,
  // ImgT, mmoLog and the information pictures lie at x 240 or more, past the 271-pixel width,
  // until moved in.
  const Place places[] = {
      {"ImageBgn", {0, 0, 271, 500}, false},
      {"btnAdd", {30, 378, 34, 39}, false},
      {"btnAddSub", {68, 378, 35, 39}, false},
      {"btnSubOn", {98, 390, 14, 12}, true},
      {"btnHi", {83, 352, 20, 15}, false},
      {"btnLo", {108, 352, 21, 15}, false},
      {"btnInfo", {155, 378, 27, 39}, false},
      {"btnMinimize", {185, 378, 27, 39}, false},
      {"btnClose", {216, 378, 27, 39}, false},
      {"btnPlay", {78, 223, 36, 34}, false},
      {"btnPause", {114, 223, 41, 34}, false},
      {"btnStop", {155, 223, 39, 34}, false},
      {"btnStartConvert", {32, 303, 210, 40}, false},
      {"btnPauseConvert", {32, 296, 210, 40}, true},
      {"btnResumeConvert", {32, 288, 210, 40}, true},
      {"ImageProgress", {36, 282, 202, 12}, false},
      {"Panel", {25, 96, 223, 128}, true},
      {"Image1", {0, 0, 223, 128}, false},
      {"ImageInfoEn", {240, 96, 223, 281}, true},
      {"ImageInfoPL", {256, 96, 223, 281}, true},
      {"ImgN", {280, 320, 33, 33}, false},
      {"ImgT", {280, 360, 33, 33}, false},
      {"mmoLog", {280, 32, 164, 169}, true},
      {"grpLogLevel", {282, 207, 160, 98}, true},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    // Found by object name, so every control listed must carry that name.
    auto* c = m.findChild<QWidget*>(QLatin1String(p.name));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->geometry(), p.rect);
    // The own hidden flag, not visibility, so children of a hidden Panel still count as shown.
    EXPECT_EQ(c->isHidden(), p.hidden);
  }
  EXPECT_EQ(m.LProgress->pos(), QPoint(37, 264));
  EXPECT_EQ(m.LProgress->text(), "Progress: 0%");
  EXPECT_EQ(m.btnInfo->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_EQ(m.btnAdd->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(m.ImageInfoEn->cursor().shape(), Qt::PointingHandCursor);
  // The subtitle dialog's title and filters are compared as exact strings, in Polish.
  EXPECT_EQ(m.OpenTXT.windowTitle(), "Quendal - Wybierz Tekst");
  const QString texts = QString::fromUtf8("Teksty do Filmów (*.txt *sub *.srt *.ssa *.smi *.ass)");
  EXPECT_EQ(m.OpenTXT.nameFilters(), QStringList({texts, "Wszystkie Pliki (*.*)"}));
  // The video dialog has four filters, the last one matching every file.
  EXPECT_EQ(m.OpenDialog1.nameFilters().size(), 4);
  EXPECT_EQ(m.OpenDialog1.nameFilters().last(), "All Files (*.*)");
}

// A press and moves with real mouse events on a drag area.
TEST_F(WindowTest, DraggingByTheBackgroundAndThePreviewPicture) {
  // One drag: the button pressed, the buttons reported as held in the move, the modifiers in the
  // move, and how far the window is expected to move.
  struct Case {
    const char* name;
    const char* area;
    Qt::MouseButton press;
    Qt::MouseButtons held;
    Qt::KeyboardModifiers shift;
    QPoint moved_by;
  };
  // Only a left press held alone with no modifier moves the window, by the pointer's offset (10,
  // 20); every other case leaves it where it was.
  const Case cases[] = {
      {"left drag on the background",
       "ImageBgn",
       Qt::LeftButton,
       Qt::LeftButton,
       Qt::NoModifier,
       {10, 20}},
      {"left drag on the preview picture",
       "Image1",
       Qt::LeftButton,
       Qt::LeftButton,
       Qt::NoModifier,
       {10, 20}},
      {"a modifier key ends the drag",
       "ImageBgn",
       Qt::LeftButton,
       Qt::LeftButton,
       Qt::ShiftModifier,
       {0, 0}},
      {"another button held too",
       "ImageBgn",
       Qt::LeftButton,
       Qt::LeftButton | Qt::RightButton,
       Qt::NoModifier,
       {0, 0}},
      {"the right button does not drag",
       "ImageBgn",
       Qt::RightButton,
       Qt::RightButton,
       Qt::NoModifier,
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowPair w;
    TfrmMain& m = w.main();
    // Image1 lies inside Panel, which is hidden at start, so Panel is shown for the preview
    // picture to get events.
    m.Panel->show();
    // A known start position, so the offset of the move can be measured.
    m.move(100, 100);
    auto* area = m.findChild<QWidget*>(QLatin1String(c.area));
    const QPoint down(60, 50);
    // Pressed with no modifier; the modifier and the held buttons of a case come only with the
    // move.
    QTest::mousePress(area, c.press, Qt::NoModifier, down);
    const QPoint start = m.pos();
    // Built by hand so the move carries the held buttons and modifiers, with its global position
    // mapped from the area.
    QMouseEvent move(QEvent::MouseMove, QPointF(down + QPoint(10, 20)),
                     QPointF(area->mapToGlobal(down + QPoint(10, 20))), Qt::NoButton, c.held,
                     c.shift);
    QApplication::sendEvent(area, &move);
    // The window moves by the pointer's offset since the press: from (60, 50) to (70, 70) gives
    // (10, 20).
    EXPECT_EQ(m.pos() - start, c.moved_by);
    // Released so the next case starts without a drag in progress.
    QTest::mouseRelease(area, c.press, Qt::NoModifier, down + c.moved_by);
  }
}

TEST_F(WindowTest, PlayerButtonsInPreviewMode) {
  const std::string clip = Clip("play.mkv", 4.0);
  WindowPair w;
  TfrmMain& m = w.main();
  m.AddFile(Q(clip));
  // A loaded file puts the player buttons on the preview player.
  ASSERT_EQ(m.PreviewMode(), 1);
  // Stop first gives the known stopped look from which Play and Pause are tried.
  Click(m.btnStop);
  ExpectLook("btnStop", m.btnStop, D, "stopped preview");
  ExpectLook("btnPlay", m.btnPlay, EUp, "stopped preview");
  ExpectLook("btnPause", m.btnPause, {0, 1, 0}, "stopped preview");
  Click(m.btnPlay);
  ExpectLook("btnPlay", m.btnPlay, EDown, "playing");
  ExpectLook("btnPause", m.btnPause, EUp, "playing");
  ExpectLook("btnStop", m.btnStop, E, "playing");
  // Play and Pause behave as a pair: one down, the other raised.
  Click(m.btnPause);
  ExpectLook("btnPlay", m.btnPlay, EUp, "paused");
  ExpectLook("btnPause", m.btnPause, EDown, "paused");
}

TEST_F(WindowTest, MinimiseAndTheInformationPageHook) {
  WindowPair w;
  TfrmMain& m = w.main();
  int opened = 0;
  // The hook is called by a click on the information picture, which the click on btnInfo shows
  // first.
  m.SetOnImageInfoClick([&] { ++opened; });
  Click(m.btnInfo);
  Click(m.ImageInfoEn);
  EXPECT_EQ(opened, 1);
  Click(m.btnMinimize);
  // Minimising goes through the window system, so the state is waited for.
  EXPECT_TRUE(WaitFor([&] { return m.isMinimized(); }, 2000));
}

// ---- Drops

TEST_F(WindowTest, DropRules) {
  const QString a = Q(Clip("a.mkv")), b = Q(Clip("b.mkv"));
  // two.SRT has an upper-case extension, to check that subtitles are known in any letter case.
  const QString srt1 = Q(dir_.File("one.srt")), srt2 = Q(dir_.File("two.SRT"));
  fixtures::MakeTextFile(srt1.toStdString(), "1\r\n00:00:01,000 --> 00:00:02,000\r\nFirst\r\n");
  fixtures::MakeTextFile(srt2.toStdString(), "1\r\n00:00:01,000 --> 00:00:02,000\r\nSecond\r\n");
  const QString missing = Q(dir_.File("missing.mkv"));

  // A drop and what it is to leave: tasks, the loaded video, the subtitle row and the queue's
  // length.
  struct Case {
    const char* name;
    bool load_first;  // a video loaded before the drop
    bool converting;  // and being converted
    QStringList files;
    int tasks;             // expected task count
    QString video;         // expected VideoFileName ("" = unchanged/none)
    const char* subtitle;  // expected text of the timetable's second row, or nullptr: none
    size_t queued = 0;     // files put into the queue
  };
  // For "two videos are queued": both go to the queue, no task is loaded and VideoFileName stays
  // empty; a video dropped while converting joins the queue while a stays loaded.
  const Case cases[] = {
      {"one video", false, false, {a}, 1, a, nullptr},
      {"two videos are queued", false, false, {a, b}, 0, "", nullptr, 2},
      {"a missing file is ignored", false, false, {missing}, 0, "", nullptr},
      {"a subtitle before any video does nothing", false, false, {srt1}, 0, "", nullptr},
      {"two subtitles load the first", true, false, {srt1, srt2}, 1, a, "First"},
      {"a subtitle in upper case", true, false, {srt2}, 1, a, "Second"},
      {"a video while converting is queued", true, true, {b}, 1, a, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowPair w;
    TfrmMain& m = w.main();
    if (c.load_first) m.AddFile(a);
    // Started and then paused, so the run is still going when the drop arrives.
    if (c.converting) {
      Click(m.btnStartConvert);
      Click(m.btnPauseConvert);
    }
    Drop(m, c.files);
    // The queue's length is compared exactly, so a drop that loads a file must not also queue it.
    EXPECT_EQ(m.Presenter().Queue().Entries().size(), c.queued);
    EXPECT_EQ(m.Zentrov.TasksCount(), c.tasks);
    EXPECT_EQ(m.VideoFileName(), c.video);
    const auto& t = w.options().TimeTXTEditor();
    if (c.subtitle) {
      // Two rows at least: the timetable's second row holds the first cue's text.
      ASSERT_GE(t.Count(), 2);
      EXPECT_EQ(t.Row(1).Text, QString::fromUtf8(c.subtitle));
      EXPECT_FALSE(m.btnSubOn->isHidden());
      EXPECT_TRUE(m.btnSubOn->Down());
    } else {
      EXPECT_EQ(t.Count(), 0);
      EXPECT_TRUE(m.btnSubOn->isHidden());
    }
    // The paused run is stopped first, since the queue is only emptied once no run is active.
    if (c.converting) Click(m.btnStop);
    // The queue is kept for the next window of this process: emptied with its crosses.
    ASSERT_TRUE(WaitFor([&] { return !m.Presenter().RunActive(); }));
    // The queue outlives the window within the process, so each case empties it for the next one.
    while (!m.Presenter().Queue().Entries().empty()) {
      const QRect cross = m.QueueView->RemoveRect(0);
      ASSERT_FALSE(cross.isEmpty());
      QTest::mouseClick(m.QueueView, Qt::LeftButton, Qt::NoModifier, cross.center());
    }
  }
}

// ---- Probing and the log

TEST_F(WindowTest, AFileWhoseStreamZeroIsAudioTimesSubtitlesByItsVideo) {
  const std::string path = dir_.File("audio_first.mkv");
  fixtures::ClipSpec spec = SmallClip(2.0);
  // Stream zero is audio and the video runs at 30 fps, so the rate must come from the video
  // stream, not stream zero.
  spec.audio_first = true;
  spec.fps = {30, 1};
  MakeClip(path, spec);
  WindowPair w;
  // Set to 7 first, so reading 30 afterwards shows the rate was taken from the file.
  w.options().SetFrameRate(7.0);
  w.main().AddFile(Q(path));
  EXPECT_EQ(w.main().Zentrov.TasksCount(), 1);
  EXPECT_DOUBLE_EQ(w.options().FrameRate(), 30.0);

  const std::string video = Clip("video.mkv");
  w.main().AddFile(Q(video));
  // A plain clip added next brings its own rate of 25.
  EXPECT_DOUBLE_EQ(w.options().FrameRate(), 25.0);
}

TEST_F(WindowTest, LogLinesOfTheWindowAndOfTheLogger) {
  const std::string clip = Clip("log.mkv");
  WindowPair w;
  TfrmMain& m = w.main();
  EXPECT_TRUE(m.mmoLog->isHidden());
  EXPECT_TRUE(m.grpLogLevel->isHidden());
  // The log level group starts on button 5; the log and the group are both hidden.
  EXPECT_EQ(m.grpLogLevelItems->checkedId(), 5);
  m.AddFile(Q(clip));
  EXPECT_TRUE(m.mmoLog->toPlainText().contains("\n\n***File has been added to convert list.\n"))
      << m.mmoLog->toPlainText().toStdString();

  // A file that vanished between the dialog and the probe.
  m.AddFile(Q(dir_.File("vanished.mkv")));
  EXPECT_TRUE(m.mmoLog->toPlainText().contains("\n***File load error: "));

  // The level chosen in the hidden group applies at the next Add file.
  m.grpLogLevelItems->button(media::llDebug)->click();
  m.AddFile(Q(clip));
  EXPECT_EQ(m.FFLogger.LogLevel(), media::llDebug);

  m.mmoLog->clear();
  // Called directly, the logger writes one line: the calling thread's id, ".3: ", then the
  // message.
  m.FFLogger.Log(nullptr, media::llError, "M");
  EXPECT_EQ(m.mmoLog->toPlainText(), QStringLiteral("#%1.3: M").arg(media::CurrentThreadID()));
}

// ---- The quality pair

TEST_F(WindowTest, QualityPair) {
  struct Case {
    const char* name;
    bool loaded;
    std::vector<const char*> clicks;
    bool hi_down, lo_down;
  };
  // With no file, a click on either button flips the pair, so Lo twice returns to Hi and Hi at
  // start gives Lo; with a file loaded at Hi, Hi stays down and the disabled Lo ignores clicks.
  const Case cases[] = {
      {"Lo at start", false, {"btnLo"}, false, true},
      {"Lo twice", false, {"btnLo", "btnLo"}, true, false},
      {"Hi at start toggles the pair", false, {"btnHi"}, false, true},
      {"Lo then Hi", false, {"btnLo", "btnHi"}, true, false},
      {"loaded at Hi: Hi stays down", true, {"btnHi"}, true, false},
      {"loaded at Hi: Lo is disabled", true, {"btnLo"}, true, false},
  };
  const QString clip = Q(Clip("q.mkv"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowPair w;
    TfrmMain& m = w.main();
    if (c.loaded) m.AddFile(clip);
    // Buttons are found by object name so the cases can list them as text.
    for (const char* name : c.clicks) Click(m.findChild<TMBButton*>(QLatin1String(name)));
    EXPECT_EQ(m.btnHi->Down(), c.hi_down);
    EXPECT_EQ(m.btnLo->Down(), c.lo_down);
  }
}

TEST_F(WindowTest, TheLoLevelGivesTheLoRecord) {
  const std::string clip = Clip("lo.mkv");
  WindowPair w;
  // Lo is chosen before the file, so the task is built with the Lo record.
  Click(w.main().btnLo);
  w.main().AddFile(Q(clip));
  // Once a file is loaded at Lo the pair is locked: Hi, the other choice, is disabled.
  EXPECT_FALSE(w.main().btnHi->isEnabled());
  EXPECT_TRUE(w.main().btnLo->isEnabled());
  const encoder::TOutputOptions* out = w.main().Zentrov.Task(0)->OutputOptions(0);
  ASSERT_NE(out, nullptr);
  // The Lo record gives the output 400000 bit/s and the fastfirstpass preset.
  EXPECT_EQ(out->VideoBitrate, 400000);
  EXPECT_EQ(out->VideoPreset, "fastfirstpass");
}

// ---- Information picture, locale

TEST_F(WindowTest, InformationPictureOfTheLocale) {
  for (const bool polish : {false, true}) {
    SCOPED_TRACE(polish ? "pl_PL" : "en_US");
    // Set before the window is built, since the label's text is checked right after.
    QLocale::setDefault(QLocale(polish ? QLocale::Polish : QLocale::English,
                                polish ? QLocale::Poland : QLocale::UnitedStates));
    WindowPair w;
    TfrmMain& m = w.main();
    EXPECT_EQ(m.LProgress->text(), QString::fromUtf8(polish ? "Postęp: 0%" : "Progress: 0%"));
    TImageControl* shown = polish ? m.ImageInfoPL : m.ImageInfoEn;
    TImageControl* other = polish ? m.ImageInfoEn : m.ImageInfoPL;
    Click(m.btnInfo);
    EXPECT_TRUE(m.btnInfo->Down());
    EXPECT_FALSE(shown->isHidden());
    EXPECT_TRUE(other->isHidden());
    // Shown at x 25, Panel's x, in Panel's place; at rest the pictures sit at 240 and 256.
    EXPECT_EQ(shown->x(), 25);
    EXPECT_TRUE(m.Panel->isHidden());
    Click(m.btnInfo);
    EXPECT_TRUE(shown->isHidden());
    EXPECT_FALSE(m.Panel->isHidden());
  }
  // The C locale again, so later tests are not run in Polish.
  QLocale::setDefault(QLocale::c());
}

// ---- Start-up: the command line, the program's key, automatic subtitles

TEST_F(WindowTest, CommandLineWithAVideoAndSubRip) {
  const std::string clip = Clip("cmd.mkv");
  const std::string srt = dir_.File("other.srt");
  fixtures::MakeTextFile(srt, "1\r\n00:00:03,000 --> 00:00:04,000\r\nZ wiersza\r\n");
  // Built as if started with a video and a SubRip file on the command line.
  WindowPair w({Q(clip), Q(srt)});
  EXPECT_EQ(w.main().Zentrov.TasksCount(), 1);
  EXPECT_EQ(w.main().SubtitleFileName(), Q(srt));
  ASSERT_EQ(w.options().TimeTXTEditor().Count(), 2);
  // The row's key is the cue's start in milliseconds: 00:00:03,000 gives "3000".
  EXPECT_EQ(w.options().TimeTXTEditor().Row(1).Key, "3000");
  EXPECT_FALSE(w.main().btnSubOn->isHidden());
  // The editor tab shows the timetable.
  EXPECT_EQ(w.options().TimeTXTEditorView->rowCount(), 2);
  // Column 1 of the editor holds the cue's text.
  EXPECT_EQ(w.options().TimeTXTEditorView->item(1, 1)->text(), "Z wiersza");
  // The program's key is written.
  const auto key = w.store().OpenKey("\\Software\\Trelvix\\iPhone", false);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->ReadString("Name"), "Trelvix to iPhone");
  EXPECT_EQ(key->ReadString("ShortName"), "iPhone");
  EXPECT_EQ(key->ReadString("Version"), "1.3");
  EXPECT_EQ(key->ReadString("Path"), "/usr/bin/trelvix-iphone");
}

TEST_F(WindowTest, ASettingsStoreThatCannotBeWrittenIsReportedAndTheVideoIsStillAdded) {
  const std::string clip = Clip("cmd.mkv");
  test::TempDir config;
  std::filesystem::create_directories(config.path() / "Trelvix");
  // The store file holds bytes that are not a settings file, so writing settings fails.
  test::WriteFile((config.path() / "Trelvix" / "registry.ini").string(), "\x01 not a store [[[");
  runtime::TSettingsStore store((config.path() / "Trelvix" / "registry.ini").string());
  TfrmMain m;
  TfrmOption o;
  m.SetOptionWindow(&o);
  // The options window reads the store and the command line; the error is logged and the video
  // from the command line is still loaded.
  o.FormCreate(store, "/usr/bin/trelvix-iphone", {Q(clip)}, m);
  EXPECT_TRUE(m.mmoLog->toPlainText().contains("***The settings cannot be saved: "));
  EXPECT_EQ(m.Zentrov.TasksCount(), 1);  // the file the program was opened with
}

TEST_F(WindowTest, ASubtitleFileBesideTheVideoIsLoadedWithIt) {
  const std::string clip = Clip("movie.mkv");
  // A .TXT and a .Srt beside the clip; the SubRip file is the one picked, whatever the case of its
  // extension.
  fixtures::MakeTextFile(dir_.File("movie.TXT"), "{25}{50}Tekst\r\n");
  fixtures::MakeTextFile(dir_.File("movie.Srt"),
                         "1\r\n00:00:01,000 --> 00:00:02,000\r\nNapis obok\r\n");
  {
    WindowPair w;
    w.main().AddFile(Q(clip));
    EXPECT_EQ(w.main().SubtitleFileName(), Q(dir_.File("movie.Srt")));
    ASSERT_EQ(w.options().TimeTXTEditor().Count(), 2);
    EXPECT_EQ(w.options().TimeTXTEditor().Row(1).Text, "Napis obok");
    EXPECT_TRUE(w.main().btnSubOn->Down());
  }
  {  // The companion player's setting off: nothing is picked up.
    WindowPair w;
    // With automatic loading off, neither file beside the clip is picked up.
    w.options().Model().SetCLoadTXT(false);
    w.main().AddFile(Q(clip));
    EXPECT_TRUE(w.main().SubtitleFileName().isEmpty());
    EXPECT_TRUE(w.main().btnSubOn->isHidden());
  }
}

TEST_F(WindowTest, TheOptionsWindowFollowsTheSettingsBothWays) {
  test::TempDir config;
  runtime::TSettingsStore store((config.path() / "registry.ini").string());
  {
    // Settings written before the options window reads them in FormCreate.
    auto key = store.OpenKey("\\Software\\Dorvane\\Quendal\\", true);
    ASSERT_TRUE(key.has_value());
    key->WriteDouble("FWidth", 80);
    key->WriteInteger("IQTime", 3000);
    // IQDziel 0 shows as an unchecked CIQDziel.
    key->WriteInteger("IQDziel", 0);
    key->WriteInteger("IQZmniejsz", 1);
    key->WriteString("EFontName", "DejaVu Sans");
    key->WriteDouble("EFontSize", 24);
    // "FontColor" missing: it keeps its default, and the values after it are read.
    key->WriteDouble("EObwodka", 2);
  }
  TfrmMain m;
  TfrmOption o;
  m.SetOptionWindow(&o);
  o.FormCreate(store, "/usr/bin/trelvix-iphone", {}, m);
  EXPECT_TRUE(o.isHidden());
  EXPECT_EQ(o.windowTitle(), "Output Options");
  ASSERT_EQ(o.Tabs->count(), 3);
  EXPECT_EQ(o.Tabs->tabText(0), "Napisy");
  EXPECT_EQ(o.Tabs->tabText(1), "IQText");
  EXPECT_EQ(o.Tabs->tabText(2), "Editor");
  // Settings to controls.
  EXPECT_EQ(o.FWidth->value(), 80);
  EXPECT_EQ(o.IQTime->value(), 3000);
  EXPECT_FALSE(o.CIQDziel->isChecked());
  EXPECT_EQ(o.EFontName->text(), "DejaVu Sans");
  EXPECT_EQ(o.EFontSize->value(), 24);
  EXPECT_EQ(o.EObwodka->value(), 2);  // after the value that was missing
  // Not written to the store, so checked by default.
  EXPECT_TRUE(o.CIQLoadTXT->isChecked());
  // Controls to settings.
  o.NapisyCzas->setValue(2.5);
  EXPECT_EQ(o.Settings().NapisyCzasTag, 2500);
  o.EObwodka->setValue(6);
  EXPECT_EQ(o.Settings().EObwodkaTag, 6);
  o.CIQText->setChecked(false);
  EXPECT_FALSE(o.Settings().IQNapisow);
  // The id of the clicked button in the group becomes FontType.
  o.GSubFontType->button(2)->click();
  EXPECT_EQ(o.Settings().FontType, 2);
  // The editor changes the timetable.
  const std::string srt = dir_.File("e.srt");
  fixtures::MakeTextFile(srt, "1\r\n00:00:03,000 --> 00:00:04,000\r\nRaz\r\n");
  o.LoadTXT(Q(srt));
  ASSERT_EQ(o.TimeTXTEditorView->rowCount(), 2);
  // A cell edited in the view goes back to the timetable's row.
  o.TimeTXTEditorView->item(1, 1)->setText("Dwa");
  EXPECT_EQ(o.TimeTXTEditor().Row(1).Text, "Dwa");
}

// ---- The keyboard

TEST_F(WindowTest, KeysTabFocusAndNamesForEveryControl) {
  // A 20-second clip, long enough to still be converting while the keys below are pressed.
  const std::string clip = Clip("keys.mkv", 20.0);
  WindowPair w;
  TfrmMain& m = w.main();
  m.activateWindow();
  // Key events reach the window only once it is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
  for (TMBButton* b : {m.btnAdd, m.btnAddSub, m.btnSubOn, m.btnHi, m.btnLo, m.btnInfo,
                       m.btnMinimize, m.btnClose, m.btnPlay, m.btnPause, m.btnStop,
                       m.btnStartConvert, m.btnPauseConvert, m.btnResumeConvert}) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_FALSE(b->accessibleName().isEmpty());
    EXPECT_FALSE(b->toolTip().isEmpty());
    // Tab focus only, so a mouse click does not take focus from the window.
    EXPECT_EQ(b->focusPolicy(), Qt::TabFocus);
  }
  EXPECT_TRUE(m.btnAdd->toolTip().contains("Ctrl+O"));

  // Ctrl+O opens the video dialog; Space on the focused Add button does too.
  int dialogs = 0;
  OnNextModal([&](QWidget* modal) {
    ++dialogs;
    static_cast<QDialog*>(modal)->reject();
  });
  // Sent to the window, not to a button: the shortcut works whatever has focus.
  QTest::keyClick(&m, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs, 1);
  m.btnAdd->setFocus(Qt::TabFocusReason);
  OnNextModal([&](QWidget* modal) {
    ++dialogs;
    static_cast<QDialog*>(modal)->reject();
  });
  // Space presses the focused TMBButton as a click does.
  QTest::keyClick(m.btnAdd, Qt::Key_Space);
  EXPECT_EQ(dialogs, 2);
  // Tab moves on to the next control.
  QTest::keyClick(m.btnAdd, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), m.btnAdd);

  m.AddFile(Q(clip));
  // The two dialogs above took activation, so the window is activated again before the shortcuts.
  m.activateWindow();  // the dialogs have come and gone
  ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
  ASSERT_TRUE(m.btnStartConvert->isEnabled());
  // Ctrl+Enter converts, then pauses and resumes; Esc stops.
  QTest::keyClick(&m, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(m.Presenter().State(), TWindowState::wsConverting);
  QTest::keyClick(&m, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(m.Presenter().State(), TWindowState::wsPaused);
  QTest::keyClick(&m, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(m.Presenter().State(), TWindowState::wsConverting);
  QTest::keyClick(&m, Qt::Key_Escape);
  // Esc asks the run to stop; it reaches wsStopped later, so the state is only required to have
  // left converting.
  EXPECT_NE(m.Presenter().State(), TWindowState::wsConverting);
  ASSERT_TRUE(WaitFor([&] { return m.Presenter().State() == TWindowState::wsStopped; }));
  // F1 shows and hides the information picture.
  QTest::keyClick(&m, Qt::Key_F1);
  EXPECT_FALSE(m.ImageInfoEn->isHidden());
  QTest::keyClick(&m, Qt::Key_F1);
  EXPECT_TRUE(m.ImageInfoEn->isHidden());
}

// ---- Closing

TEST_F(WindowTest, ClosingDuringAConversionAsksThenStopsFinalisesAndCloses) {
  const std::string clip = Clip("close.mkv", 30.0);
  // Held in a pointer so it is destroyed only after the window has closed itself.
  auto w = std::make_unique<WindowPair>();
  TfrmMain& m = w->main();
  m.AddFile(Q(clip));
  Click(m.btnStartConvert);
  ASSERT_TRUE(WaitFor([&] { return m.CurrentDuration() > 0; }));

  // "No" keeps the conversion going.
  OnNextModal([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::No)->click();
  });
  // Answering No makes close() return false and leaves the window and its conversion as they were.
  EXPECT_FALSE(m.close());
  EXPECT_TRUE(m.isVisible());
  EXPECT_EQ(m.Presenter().State(), TWindowState::wsConverting);

  // "Yes" stops it without blocking the window, and the window closes once the file is final.
  OnNextModal([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Yes)->click();
  });
  const auto asked = std::chrono::steady_clock::now();
  // Yes also returns false at once: the window closes itself later, once the stopped output is
  // final.
  EXPECT_FALSE(m.close());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  // The window hides itself when the encoder ends and the file has its final name.
  EXPECT_TRUE(WaitFor([&] { return !m.isVisible(); }));
  EXPECT_TRUE(Finished(dir_.File("close_(Trelvix)_iphone.mp4")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File(".close_(Trelvix)_iphone.mp4.part")));
  // Destroyed only after the output has been checked.
  w.reset();
}

}  // namespace
}  // namespace trelvix::app::testing
