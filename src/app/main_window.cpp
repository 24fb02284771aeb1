/*
 * The skinned, frameless main window: it builds its controls, wires button clicks, shortcuts,
 * encoder (Zentrov) and player callbacks, and passes each user action to FPresenter. The
 * presenter's transitions come back through TFormEffects, and ShowState redraws the buttons and
 * the status line from the presenter's look. Conversion terminations and subtitle track reads
 * arrive from other threads through lock-guarded mailboxes and an empty posted event, which
 * customEvent drains on the GUI thread. Adding a video probes it, prepares a job, adds one
 * conversion task, opens the preview player and then looks for subtitles. Handlers run under
 * Guarded, so exceptions are logged.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <exception>
#include <filesystem>

#include "app/file_filter.h"
#include "app/image_control.h"
#include "app/option_window.h"
#include "app/phone_share.h"
#include "app/progress_image.h"
#include "app/widgets/mb_button.h"
#include "app/widgets/skin.h"
#include "decoder/ff_decoder.h"
#include "profile/conversion_job.h"
#include "profile/iphone_profile.h"
#include "profile/track_choice.h"
#include "runtime/application.h"
#include "runtime/file_utils.h"
#include "runtime/locale_utils.h"
#include "runtime/url_opener.h"
#include "subtitles/subtitle_beside.h"
#include "subtitles/subtitle_constants.h"
#include "subtitles/subtitle_loader.h"

namespace trelvix::app {

// One line, so that the exact text can be found.
// clang-format off
const char kVideoFilter[] =
    "Video/Audio Files|*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;|Video Files|*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;|Audio Files|*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;|All Files|*.*";
// clang-format on

namespace {

constexpr char kSubtitleDialogTitle[] = "Quendal - Wybierz Tekst";
constexpr char kSubtitleDefaultExt[] = "*.txt;*.sub;*.srt;*.ssa;*.smi;*.ass";
constexpr char kSubtitleFilter[] =
    "Teksty do Filmów|*.txt;*sub;*.srt;*.ssa;*.smi;*.ass|Wszystkie Pliki|*.*";
constexpr char kPrefixEnglish[] = "Progress: ";
constexpr char kPrefixPolish[] = "Postęp: ";
constexpr char kMsgFileLoadError[] = "***File load error: ";
constexpr char kMsgFileOpenError[] = "***File open error: ";
constexpr char kMsgFileAdded[] = "***File has been added to convert list.";
constexpr char kMsgCannotConvert[] = "***Cannot do convert, error: ";
constexpr char kMsgSubtitlesLoaded[] = "***Subtitles have been loaded: ";
constexpr char kLastFolderValue[] = "LastFolder";  // under the program's key
constexpr int kStatIntervalMs = profile::kStatIntervalMs;
constexpr int kCheckVersionDelayMs = 3000;
constexpr int kLogLines = 20000;  // the hidden log keeps the newest lines
constexpr const char* kLogLevelNames[] = {"Quiet",   "Panic", "Fatal",   "Error",
                                          "Warning", "Info",  "Verbose", "Debug"};

// The window's font: Tahoma 8 pt (11 pixels), or the nearest sans font that exists.
QFont WindowFont() {
  // The first family among Tahoma, DejaVu Sans and Liberation Sans that exists is used. The size
  // is set in pixels rather than points, so the text fits the fixed layout whatever the screen's
  // font DPI.
  QFont f;
  f.setFamilies(
      {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(11);
  return f;
}

// The background's logical size (the skin's, also while its picture is missing).
QSize BackgroundSize() {
  return {skin::kBackgroundWidth, skin::kBackgroundHeight};
}

// A label that reports a left click.
class TClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnClick;

 protected:
  // A left click goes only to OnClick when one is set; without a handler, and for other buttons,
  // the label acts as a plain QLabel.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && OnClick)
      OnClick();
    else
      QLabel::mousePressEvent(e);
  }
};

void Place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}

}  // namespace

// The components' side of the presenter's transitions.
class TfrmMain::TFormEffects : public TWorkflowEffects {
 public:
  // F is the window; each override forwards one of the presenter's transitions to the window's
  // components.
  explicit TFormEffects(TfrmMain& m) : F(m) {}
  void PlayerResume() override { F.FFPlayer.Resume(); }
  void PlayerPause() override { F.FFPlayer.Pause(); }
  void PlayerRewind() override { F.PlayerRewind(); }
  void PlayerStop() override { F.FFPlayer.Stop(true); }
  void EncoderStart() override { F.EncoderStart(); }
  // Pausing also stops the statistics timer and the run clock, so the time counted for the
  // conversion leaves out the pause.
  void EncoderPause() override {
    F.TimerStat.stop();
    F.FRunClock.Pause();
    F.Zentrov.Pause();
  }
  void EncoderResume() override {
    F.FRunClock.Resume();
    F.TimerStat.start();
    F.Zentrov.Resume();
  }
  // The window keeps going while the conversion finalises its file; its end arrives as a
  // termination like any other.
  void EncoderStop() override { F.Zentrov.Stop(false); }
  void SkipTrackRead() override { F.StopSubtitleTrackRead(); }
  void ShowInFolder(const QString& file) override { F.ShowInFolder(file); }
  void CloseWindow() override {
    // Deferred to the event loop, so the close does not run inside the presenter call that asked
    // for it.
    QTimer::singleShot(0, &F, [w = &F] { w->close(); });
  }
  void LoadEntry(const QString& video, const QString& subtitle) override {
    F.LoadQueueEntry(video, subtitle);
  }
  void RunEnded(const QString& counts, bool any_failed) override {
    F.FFinishNotifier.RunEnded(F, counts, any_failed);
  }
  // Each change of the queue is saved at once.
  void QueueChanged() override { F.SaveQueueNow(); }

 private:
  TfrmMain& F;
};

// Controls are built first, then wired to their handlers, then given their starting values;
// FormCreate needs the controls, because its ShowState call writes to every button.
TfrmMain::TfrmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FEffects(std::make_unique<TFormEffects>(*this)),
      FPresenter(*FEffects) {
  setObjectName(QStringLiteral("frmMain"));
  CreateControls();
  ConnectComponents();
  FormCreate();
  setFocus(Qt::OtherFocusReason);  // the window holds the focus until Tab moves it to a button
}

TfrmMain::~TfrmMain() {
  // Nothing of a running conversion, playback or subtitle read may reach the window while it
  // goes.
  FGivenUpReads.Add(std::move(FTrackRead));
  // A running track read is given up and waited for first, because its worker posts to this
  // window; Add ignores an empty pointer. Handlers are detached before each Stop, so that nothing
  // they would call reaches the window while it is torn down.
  FGivenUpReads.WaitAll();
  DetachEncoderHandlers();
  Zentrov.Stop(true);
  FFPlayer.SetOnFileOpen(nullptr);
  FFPlayer.SetOnPosition(nullptr);
  FFPlayer.Stop(true);
  FFLogger.SetOnLog(nullptr);
}

// Latching buttons use btSpeed, which keeps their down state between clicks. Glyphs are looked up
// by the object name, so the name also serves as the skin key.
TMBButton* TfrmMain::MakeButton(const char* name, int left, int top, int width, int height,
                                bool latching) {
  auto* b = new TMBButton(this);
  b->setObjectName(QLatin1String(name));
  Place(b, left, top, width, height);
  b->SetBorder(false);
  b->SetButtonStyle(latching ? TButtonStyle::btSpeed : TButtonStyle::btNormal);
  b->setCursor(Qt::PointingHandCursor);
  skin::ApplyGlyphs(*b, QLatin1String(name));
  return b;
}

void TfrmMain::CreateControls() {
  setWindowTitle(QLatin1String(kWindowCaption));
  setWindowIcon(skin::ProgramIcon());
  setFont(WindowFont());
  // On Wayland the window gets a translucent background, elsewhere it fills itself with the
  // palette's black; ApplySkinPictures passes the same choice to the background picture.
  FTranslucent = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  // The controls fill behind their glyphs with the window colour of the body.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  if (FTranslucent)
    setAttribute(Qt::WA_TranslucentBackground);
  else
    setAutoFillBackground(true);
  setAcceptDrops(true);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  ImageBgn = new TImageControl(Panel1);
  ImageBgn->setObjectName(QStringLiteral("ImageBgn"));
  const QSize bgn = BackgroundSize();
  Place(Panel1, 0, 0, bgn.width(), bgn.height());
  Place(ImageBgn, 0, 0, bgn.width(), bgn.height());

  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  // The preview panel stays hidden until a video is added; btnInfoClick swaps it with the
  // information picture.
  Place(Panel, 25, 96, 223, 128);
  Panel->hide();
  Image1 = new TImageControl(Panel);
  Image1->setObjectName(QStringLiteral("Image1"));
  Place(Image1, 0, 0, 223, 128);
  Image1->SetStretch(true);

  ImageInfoEn = new TImageControl(this);
  ImageInfoEn->setObjectName(QStringLiteral("ImageInfoEn"));
  Place(ImageInfoEn, 240, 96, 223, 281);
  ImageInfoPL = new TImageControl(this);
  ImageInfoPL->setObjectName(QStringLiteral("ImageInfoPL"));
  Place(ImageInfoPL, 256, 96, 223, 281);
  // Called here so that the pictures exist before the first show. showEvent and screen changes
  // call it again, and it reloads only when the device pixel ratio differs.
  ApplySkinPictures();
  for (TImageControl* info : {ImageInfoEn, ImageInfoPL}) {
    info->hide();
    info->setCursor(Qt::PointingHandCursor);
  }

  ImgN = new TImageControl(this);
  ImgN->setObjectName(QStringLiteral("ImgN"));
  Place(ImgN, 280, 320, 33, 33);
  ImgN->SetPicture(skin::Pattern(QStringLiteral("ImgN")));
  ImgT = new TImageControl(this);
  ImgT->setObjectName(QStringLiteral("ImgT"));
  Place(ImgT, 280, 360, 33, 33);
  ImgT->SetPicture(skin::Pattern(QStringLiteral("ImgT")));

  btnAdd = MakeButton("btnAdd", 30, 378, 34, 39, false);
  btnAddSub = MakeButton("btnAddSub", 68, 378, 35, 39, false);
  btnSubOn = MakeButton("btnSubOn", 98, 390, 14, 12, true);
  btnHi = MakeButton("btnHi", 83, 352, 20, 15, true);
  btnLo = MakeButton("btnLo", 108, 352, 21, 15, true);
  btnInfo = MakeButton("btnInfo", 155, 378, 27, 39, true);
  btnInfo->setCursor(Qt::WhatsThisCursor);
  btnMinimize = MakeButton("btnMinimize", 185, 378, 27, 39, false);
  btnClose = MakeButton("btnClose", 216, 378, 27, 39, false);
  btnPlay = MakeButton("btnPlay", 78, 223, 36, 34, true);
  btnPause = MakeButton("btnPause", 114, 223, 41, 34, true);
  btnStop = MakeButton("btnStop", 155, 223, 39, 34, false);
  // The three conversion buttons share one spot, and ShowState shows one at a time. Their y values
  // differ here; EncoderStart moves pause and resume to 303, the start button's row.
  btnStartConvert = MakeButton("btnStartConvert", 32, 303, 210, 40, false);
  btnPauseConvert = MakeButton("btnPauseConvert", 32, 296, 210, 40, false);
  btnResumeConvert = MakeButton("btnResumeConvert", 32, 288, 210, 40, false);
  for (TMBButton* b : {btnStartConvert, btnPauseConvert, btnResumeConvert})
    b->SetTransparent(false);
  // This order has to match the presenter's look: ShowState pairs FButtons[i] with look[i].
  FButtons = {btnAdd,  btnAddSub, btnStartConvert, btnPauseConvert, btnResumeConvert,
              btnPlay, btnPause,  btnStop,         btnSubOn,        btnHi,
              btnLo};

  LProgress = new QLabel(this);
  LProgress->setObjectName(QStringLiteral("LProgress"));
  Place(LProgress, 37, 264, 76, 13);
  QFont bold = font();
  bold.setBold(true);
  LProgress->setFont(bold);
  QPalette lp = LProgress->palette();
  lp.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));  // silver
  LProgress->setPalette(lp);
  LProgress->setAttribute(Qt::WA_TranslucentBackground);
  LProgress->setAttribute(Qt::WA_TransparentForMouseEvents);

  // The status line: one line at the foot of the screen, under the buttons, in the silver of the
  // progress text; errors in the skin's warm accent. A long text is cut with an ellipsis and
  // shown whole as the tooltip. A click does what the line offers (skip a read, show a file).
  LStatus = new TClickLabel(this);
  LStatus->setObjectName(QStringLiteral("LStatus"));
  Place(LStatus, 22, 418, 227, 15);
  LStatus->setAlignment(Qt::AlignCenter);
  QFont small = font();
  small.setPixelSize(10);
  LStatus->setFont(small);
  LStatus->setAttribute(Qt::WA_TranslucentBackground);
  LStatus->setPalette(lp);

  ImageProgress = new TProgressImage(this);
  ImageProgress->setObjectName(QStringLiteral("ImageProgress"));
  Place(ImageProgress, 36, 282, 202, 12);
  ImageProgress->SetPatterns(ImgT->Picture(), ImgN->Picture());

  mmoLog = new QPlainTextEdit(this);
  mmoLog->setObjectName(QStringLiteral("mmoLog"));
  Place(mmoLog, 280, 32, 164, 169);
  mmoLog->setReadOnly(true);
  // Once the log holds 20000 blocks, the oldest lines are dropped.
  mmoLog->setMaximumBlockCount(kLogLines);
  mmoLog->hide();

  grpLogLevel = new QGroupBox(QStringLiteral("Log Level"), this);
  grpLogLevel->setObjectName(QStringLiteral("grpLogLevel"));
  Place(grpLogLevel, 282, 207, 160, 98);
  grpLogLevelItems = new QButtonGroup(grpLogLevel);
  auto* grid = new QGridLayout(grpLogLevel);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setSpacing(0);
  // Eight levels go in a three-column grid at row i/3, column i%3, so Debug (i = 7) sits in row 2,
  // column 1. Each button's id is its index, which SelectedLogLevel turns straight into a log
  // level.
  for (int i = 0; i < 8; ++i) {
    auto* item = new QRadioButton(QLatin1String(kLogLevelNames[i]), grpLogLevel);
    grpLogLevelItems->addButton(item, i);
    grid->addWidget(item, i / 3, i % 3);
  }
  // Info is checked at start; SelectedLogLevel also falls back to it when nothing is checked.
  grpLogLevelItems->button(media::llInfo)->setChecked(true);
  grpLogLevel->hide();
  CreateQueueView();

  // What each control is called for assistive technologies, and its tooltip with its key.
  struct TNamed {
    QWidget* control;
    const char* name;
    const char* tip;
  };
  const TNamed named[] = {
      {btnAdd, "Add video", "Add a video (Ctrl+O)"},
      {btnAddSub, "Add subtitles", "Add a subtitle file to burn into the picture"},
      {btnSubOn, "Subtitles on", "Burn the subtitles in, or not"},
      {btnHi, "High quality", "High quality"},
      {btnLo, "Low quality", "Low quality, smaller file"},
      {btnInfo, "Information", "Information (F1)"},
      {btnMinimize, "Minimise", "Minimise"},
      {btnClose, "Close", "Close"},
      {btnPlay, "Play", "Play the preview"},
      {btnPause, "Pause", "Pause the preview"},
      {btnStop, "Stop", "Stop (Esc)"},
      {btnStartConvert, "Convert", "Convert to an iPhone video (Ctrl+Enter)"},
      {btnPauseConvert, "Pause conversion", "Pause the conversion (Ctrl+Enter)"},
      {btnResumeConvert, "Resume conversion", "Resume the conversion (Ctrl+Enter)"},
      {LProgress, "Progress", nullptr},
      {LStatus, "Status", nullptr},
      {ImageProgress, "Position", "Click to seek in the preview"},
  };
  for (const TNamed& n : named) {
    n.control->setAccessibleName(QLatin1String(n.name));
    if (n.tip) n.control->setToolTip(QLatin1String(n.tip));
  }
  // Tab goes through the controls in the order they are used.
  QWidget* const tab_order[] = {
      btnAdd,           btnAddSub, btnSubOn, btnHi,   btnLo,   btnStartConvert, btnPauseConvert,
      btnResumeConvert, btnPlay,   btnPause, btnStop, btnInfo, btnMinimize,     btnClose};
  // Each neighbouring pair is linked in turn, so the chain runs from btnAdd to btnClose.
  for (size_t i = 1; i < std::size(tab_order); ++i)
    QWidget::setTabOrder(tab_order[i - 1], tab_order[i]);

  // Stacking: the background at the back, the pictures and the buttons above it.
  Panel1->lower();
  // Buttons are raised after all the pictures are placed, and the window buttons last, so that no
  // picture covers them.
  for (TMBButton* b : FButtons) b->raise();
  for (TMBButton* b : {btnInfo, btnMinimize, btnClose}) b->raise();
  CreatePhoneShare();
}

void TfrmMain::ConnectComponents() {
  // Every click handler runs inside Guarded, so an exception thrown by a handler is logged instead
  // of leaving the Qt event handler.
  const auto connect_click = [this](TMBButton* b, void (TfrmMain::*handler)()) {
    b->SetOnClick(
        [this, handler](TMBButton*) { Guarded([this, handler] { (this->*handler)(); }); });
  };
  // btnAdd is wired apart because its handler takes the sender: a non-null sender shows the open
  // dialog, while null means AddFile has already set the file name.
  btnAdd->SetOnClick(
      [this](TMBButton* sender) { Guarded([this, sender] { btnAddClick(sender); }); });
  connect_click(btnAddSub, &TfrmMain::btnAddSubClick);
  connect_click(btnSubOn, &TfrmMain::btnSubOnClick);
  connect_click(btnHi, &TfrmMain::btnHiClick);
  connect_click(btnLo, &TfrmMain::btnLoClick);
  connect_click(btnInfo, &TfrmMain::btnInfoClick);
  connect_click(btnMinimize, &TfrmMain::btnMinimizeClick);
  connect_click(btnClose, &TfrmMain::btnCloseClick);
  connect_click(btnPlay, &TfrmMain::btnPlayClick);
  connect_click(btnPause, &TfrmMain::btnPauseClick);
  connect_click(btnStop, &TfrmMain::btnStopClick);
  connect_click(btnStartConvert, &TfrmMain::btnStartConvertClick);
  connect_click(btnPauseConvert, &TfrmMain::btnPauseConvertClick);
  connect_click(btnResumeConvert, &TfrmMain::btnResumeConvertClick);

  const auto drag_down = [this](TImageControl* sender, QMouseEvent* e) {
    FormMouseDown(sender, e->button(), e->position().toPoint());
  };
  const auto drag_move = [this](TImageControl* sender, QMouseEvent* e) {
    FormMouseMove(sender, e->buttons(), e->modifiers(), e->position().toPoint());
  };
  // Both the background and the preview picture start a drag of the window.
  for (TImageControl* c : {ImageBgn, Image1}) {
    c->SetOnMouseDown(drag_down);
    c->SetOnMouseMove(drag_move);
  }
  for (TImageControl* c : {ImageInfoEn, ImageInfoPL})
    c->SetOnClick([this](TImageControl*) { Guarded([this] { ImageInfoEnClick(); }); });
  // The cast relies on LStatus having been created as a TClickLabel in CreateControls.
  static_cast<TClickLabel*>(LStatus)->OnClick = [this] { Guarded([this] { LStatusClick(); }); };
  ImageProgress->SetOnMouseDown(
      [this](TProgressImage*, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        // Capturing by reference is enough here because Guarded runs the handler before the lambda
        // returns.
        Guarded([&] { ImageProgressMouseDown(button, shift, x, y); });
      });

  // Keys: Ctrl+O adds, Ctrl+Enter converts, pauses or resumes, Esc stops, F1 shows the
  // information; each presses its button as a click does.
  const auto shortcut = [this](QKeySequence keys, std::function<TMBButton*()> target) {
    auto* s = new QShortcut(keys, this);
    QObject::connect(s, &QShortcut::activated, this, [target = std::move(target)] {
      TMBButton* b = target();
      // A key does nothing for a button that is disabled or hidden, as a click could not reach it
      // either.
      if (!b || !b->isEnabled() || b->isHidden()) return;
      // A latching button is toggled first, as a mouse press would toggle it, so its Down state
      // matches what the click handler reads (btnInfoClick reads it).
      if (b->ButtonStyle() == TButtonStyle::btSpeed) b->SetDown(!b->Down());
      b->Click();
    });
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { return btnAdd; });
  // Ctrl+Enter goes to whichever of start, pause and resume is shown and enabled, checked in that
  // order.
  const auto convert = [this]() -> TMBButton* {
    for (TMBButton* b : {btnStartConvert, btnPauseConvert, btnResumeConvert})
      if (!b->isHidden() && b->isEnabled()) return b;
    return nullptr;
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), convert);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), convert);
  shortcut(QKeySequence(Qt::Key_Escape), [this] { return btnStop; });
  shortcut(QKeySequence(Qt::Key_F1), [this] { return btnInfo; });

  FFLogger.SetOnLog([this](runtime::TObject* sender, uint32_t tid, media::TLogLevel level,
                           const std::string& msg) { FFLoggerLog(sender, tid, level, msg); });

  Zentrov.SetPreviewBitmap(true);
  Zentrov.SetOnPreviewBitmap([this](runtime::TObject* sender, const encoder::TPreviewInfo& info) {
    ZentrovPreviewBitmap(sender, info);
  });
  Zentrov.SetOnProgress([this](runtime::TObject* sender, encoder::PProgressInfo info) {
    ZentrovProgress(sender, info);
  });
  // Only frames that show a subtitle are touched, only where it goes: the conversion lays the
  // ready subtitle on itself where it can, else hands over a bitmap of just that part.
  Zentrov.SetOnVideoInputHookQuery([this](runtime::TObject*, int32_t, int32_t width, int32_t height,
                                          int32_t number, int64_t pts, bool& stop) {
    const runtime::TRect area = FSubtitleHook.Prepare(width, height, pts, number, stop);
    return runtime::TDrawArea(area, FSubtitleHook.PreparedOverlay());
  });
  Zentrov.SetOnVideoInputHook([this](runtime::TObject* sender, encoder::PHookInfo info) {
    ZentrovCustomHook(sender, info);
  });
  Zentrov.SetOnVideoOutputHook([this](runtime::TObject* sender, encoder::PHookInfo info) {
    ZentrovCustomHook(sender, info);
  });
  // The termination is not handled in the callback: PostTermination stores it in a locked mailbox
  // and wakes the GUI thread, which handles it in DeliverTerminations.
  Zentrov.SetOnTerminate(
      [this](runtime::TObject*, const encoder::TTerminateInfo& info) { PostTermination(info); });

  FFPlayer.SetOnFileOpen([this](runtime::TObject* sender, int64_t duration, int w, int h, int& sw,
                                int& sh) { FFPlayerFileOpen(sender, duration, w, h, sw, sh); });
  FFPlayer.SetOnPosition(
      [this](runtime::TObject* sender, int64_t pts) { FFPlayerPosition(sender, pts); });

  TimerStat.setInterval(kStatIntervalMs);
  QObject::connect(&TimerStat, &QTimer::timeout, this,
                   [this] { Guarded([this] { TimerStatTimer(); }); });
  TimerCheckVersion.setInterval(kCheckVersionDelayMs);
  TimerCheckVersion.setSingleShot(true);
  QObject::connect(&TimerCheckVersion, &QTimer::timeout, this,
                   [this] { Guarded([this] { TimerCheckVersionTimer(); }); });
  // The version check runs once, 3000 ms after the window is built.
  TimerCheckVersion.start();
}

void TfrmMain::FormCreate() {
  if (qApp) qApp->setApplicationDisplayName(QLatin1String(kApplicationTitle));
  setWindowTitle(QLatin1String(kWindowCaption));
  FVersion = QLatin1String(profile::kProgramVersion);
  OpenDialog1.setFileMode(QFileDialog::ExistingFiles);      // several go into the queue
  OpenDialog1.setOption(QFileDialog::DontUseNativeDialog);  // patterns match in any letter case
  OpenDialog1.setSizeGripEnabled(true);
  OpenDialog1.setNameFilters(DialogNameFilters(QLatin1String(kVideoFilter)));
  OpenTXT.setWindowTitle(QString::fromUtf8(kSubtitleDialogTitle));
  OpenTXT.setFileMode(QFileDialog::ExistingFile);
  OpenTXT.setOption(QFileDialog::DontUseNativeDialog);
  // The default suffix is the first pattern of kSubtitleDefaultExt without its leading "*.":
  // "*.txt" becomes "txt".
  OpenTXT.setDefaultSuffix(QString::fromLatin1(kSubtitleDefaultExt).section(u';', 0, 0).mid(2));
  OpenTXT.setNameFilters(DialogNameFilters(QString::fromUtf8(kSubtitleFilter)));
  ShowState();
  FProgressPrefix = QString::fromUtf8(runtime::IsPolishLocale() ? kPrefixPolish : kPrefixEnglish);
  SetProgressText(FProgressPrefix + QStringLiteral("0%"));
  FormResize();
  RestoreQueue();
  // Centred on the screen at start.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Half the window's width and height are taken off the centre of the available area, so the
    // two centres coincide.
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TfrmMain::FormResize() {
  const QSize bgn = BackgroundSize();
  // The size is applied only when it differs: setFixedSize itself resizes, resizeEvent then calls
  // FormResize again, and that call finds nothing to change. The mask follows the same rule.
  if (minimumSize() != bgn || maximumSize() != bgn) setFixedSize(bgn);
  ImageBgn->SetStretch(false);
  const QRegion shape = skin::WindowShape();
  if (mask() != shape) setMask(shape);
}

void TfrmMain::ApplySkinPictures() {
  const qreal dpr = devicePixelRatioF();
  // Pictures are reloaded only when the device pixel ratio changes, such as when the window moves
  // to a screen with another scale.
  if (dpr == FSkinRatio) return;
  FSkinRatio = dpr;
  ImageBgn->SetPicture(skin::Background(dpr, FTranslucent));
  ImageInfoEn->SetPicture(skin::InfoPicture(false, dpr));
  ImageInfoPL->SetPicture(skin::InfoPicture(true, dpr));
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplySkinPictures();
  // showEvent runs on every show, so the flag keeps the screenChanged connection to one.
  // windowHandle can be null before the native window exists, hence the check.
  if (QWindow* window = windowHandle(); window && !FScreenWatched) {
    FScreenWatched = true;
    connect(window, &QWindow::screenChanged, this, [this] {
      ApplySkinPictures();
      update();
    });
  }
}

void TfrmMain::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Becoming active applies the fixed size and the window shape again.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormResize();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

// ---- Dragging the window by its background and its preview picture

void TfrmMain::FormMouseDown(QWidget*, Qt::MouseButton button, QPoint at) {
  // Only a left press starts a drag. Only differences from this point are used later, so it works
  // in the coordinates of whichever control was pressed, as long as that control moves with the
  // window.
  if (button != Qt::LeftButton) return;
  FDragging = true;
  FSystemMove = false;
  FDownPoint = at;
}

void TfrmMain::FormMouseMove(QWidget*, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift,
                             QPoint at) {
  // Another button, a modifier, or a move without a press before it ends the drag.
  if (!FDragging || buttons != Qt::LeftButton || shift != Qt::NoModifier) {
    FDragging = false;
    return;
  }
  // A Wayland client cannot place its own window: the compositor moves it.
  if (QGuiApplication::platformName() == QLatin1String("wayland")) {
    // startSystemMove is asked once per press; FSystemMove stays set until the next press, and the
    // compositor moves the window from then on.
    if (!FSystemMove && windowHandle()) FSystemMove = windowHandle()->startSystemMove();
    return;
  }
  // The window moves by the cursor's offset from the press point. Pressed at (10, 10) and now at
  // (15, 12), it moves 5 right and 2 down, which brings the press point back under the cursor.
  move(x() + at.x() - FDownPoint.x(), y() + at.y() - FDownPoint.y());
}

void TfrmMain::mousePressEvent(QMouseEvent* event) {
  FormMouseDown(this, event->button(), event->position().toPoint());
}

void TfrmMain::mouseMoveEvent(QMouseEvent* event) {
  FormMouseMove(this, event->buttons(), event->modifiers(), event->position().toPoint());
}

// ---- Closing

void TfrmMain::DetachEncoderHandlers() {
  Zentrov.SetOnPreviewBitmap(nullptr);
  Zentrov.SetOnVideoInputHookQuery(nullptr);
  Zentrov.SetOnVideoInputHook(nullptr);
  Zentrov.SetOnVideoOutputHook(nullptr);
  Zentrov.SetOnProgress(nullptr);
  Zentrov.SetOnTerminate(nullptr);
}

void TfrmMain::FormCloseQuery() {
  DetachEncoderHandlers();
  Zentrov.Stop(true);  // serves the main-thread queue while it waits
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // The presenter decides whether the window closes now, closes after a stop ends, or asks first.
  switch (FPresenter.CloseRequested()) {
    case TWindowPresenter::TCloseAnswer::caClose:
      break;
    case TWindowPresenter::TCloseAnswer::caWait:  // closes when the stop has ended
      event->ignore();
      ShowState();
      return;
    case TWindowPresenter::TCloseAnswer::caAsk: {
      event->ignore();
      QMessageBox box(QMessageBox::Question, QLatin1String(kApplicationTitle),
                      QStringLiteral("A conversion is running. Stop it and close the window?\n"
                                     "The part converted so far is kept."),
                      QMessageBox::Yes | QMessageBox::No, this);
      box.setDefaultButton(QMessageBox::No);
      // The event stays ignored either way; on Yes the presenter is asked to stop and close, and
      // the state shows the stop.
      if (box.exec() == QMessageBox::Yes) StopAndClose();
      return;
    }
  }
  FCheckVersion.Abort();  // quitting does not wait for the update server
  StopPhoneShare();
  // A running track read is handed to the given-up reads before the encoder is stopped.
  StopSubtitleTrackRead();
  // FormCloseQuery detaches the encoder handlers before it stops the encoder, so no progress or
  // termination reaches the closing window.
  Guarded([this] { FormCloseQuery(); });
  event->accept();
}

void TfrmMain::StopAndClose() {
  FPresenter.StopAndClose();
  ShowState();
}

// ---- Dropping files

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  // Only the first URL decides acceptance; dropEvent then keeps the local files and skips the
  // rest.
  if (mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().first().isLocalFile())
    event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  event->acceptProposedAction();
  // Probing and opening the player take time: the drop itself returns at once.
  QTimer::singleShot(0, this, [this, files] { Guarded([&] { WMDropFiles(files); }); });
}

bool TfrmMain::CanAddFile() const {
  const TWindowState st = FPresenter.State();
  // Adding is refused while a conversion runs, is paused or is stopping; every other state, a
  // loaded file included, allows a new video.
  return st != TWindowState::wsConverting && st != TWindowState::wsPaused &&
         st != TWindowState::wsStopping;
}

bool TfrmMain::CanAddSubtitles() const {
  // Subtitles are taken only in the file-loaded state.
  return FPresenter.State() == TWindowState::wsFileLoaded;
}

void TfrmMain::WMDropFiles(const QStringList& files) {
  // The queue takes the drop first when QueueDroppedFiles accepts it; otherwise only the first
  // path is examined further.
  if (files.isEmpty() || QueueDroppedFiles(files)) return;
  const QString& first = files.first();
  const QString name = QFileInfo(first).fileName();
  // The checks run in order: a subtitle file, a missing file, more than one path, a busy window;
  // only a single existing video at a time that allows adding reaches AddFile. Example: dropping
  // film.srt with a video loaded loads it, while dropping it with nothing loaded reports that the
  // video comes first.
  if (subtitles::IsSubtitleFileName(first)) {
    if (CanAddSubtitles())
      LoadSubtitles(first);
    else
      FPresenter.ReportError(QStringLiteral("Add a video before its subtitles (%1)").arg(name));
  } else if (!runtime::FileExists(first.toStdString())) {
    FPresenter.ReportError(QStringLiteral("%1 does not exist").arg(name));
  } else if (files.size() != 1) {
    FPresenter.ReportError(QStringLiteral("Drop one video at a time"));
  } else if (!CanAddFile()) {
    FPresenter.ReportError(QStringLiteral("A conversion is running; %1 was not added").arg(name));
  } else {
    // The add path shows the state itself, so this branch returns instead of reaching ShowState
    // below.
    AddFile(first);
    return;
  }
  ShowState();
}

// ---- Add file

bool TfrmMain::LoadLibraries(QString& error) {
  // Libraries already loaded are kept; otherwise they are loaded from LibAV in the program's
  // folder, and on failure the encoder's last error becomes the message.
  if (Zentrov.AVLibLoaded() || Zentrov.LoadAVLib(runtime::ProgramDir() + "LibAV")) return true;
  error = QString::fromStdString(Zentrov.LastErrMsg());
  return false;
}

void TfrmMain::btnAddClick(TMBButton* Sender) {
  // Ignored while CanAddFile is false; this also covers drops and other adds that come through
  // AddFile.
  if (!CanAddFile()) return;
  QString error;
  if (!LoadLibraries(error)) {
    mmoLog->appendPlainText(error);
    FPresenter.AddFailed(QStringLiteral("The media libraries cannot be loaded: %1").arg(error));
    ShowState();
    return;
  }
  if (Sender) {
    // The dialog opens in the folder of the video added last, in this run or an earlier one.
    auto key = runtime::UserSettings().OpenKey(subtitles::kProgramKey, true);
    // The saved folder is used only while no video name has been set in this run; after that the
    // dialog keeps its own folder.
    if (key && FVideoFileName.isEmpty()) {
      const std::optional<std::string> folder = key->ReadString(kLastFolderValue);
      if (folder && QDir(QString::fromStdString(*folder)).exists())
        OpenDialog1.setDirectory(QString::fromStdString(*folder));
    }
    // A cancelled dialog changes nothing: the loaded file stays loaded.
    if (OpenDialog1.exec() != QDialog::Accepted || OpenDialog1.selectedFiles().isEmpty()) {
      FPresenter.DialogCancelled();
      ShowState();
      return;
    }
    // The folder is saved before a choice of several files goes to the queue, so such a choice
    // also updates it.
    if (key)
      key->WriteString(kLastFolderValue,
                       QFileInfo(OpenDialog1.selectedFiles().first()).absolutePath().toStdString());
    // Several chosen files go to the queue instead of being loaded.
    if (OpenDialog1.selectedFiles().size() > 1) {
      QueueFiles(OpenDialog1.selectedFiles());
      return;
    }
    FVideoFileName = OpenDialog1.selectedFiles().first();
  }
  // The log level chosen in the radio group takes effect from this load on.
  FFLogger.SetLogLevel(SelectedLogLevel());
  const QString name = QFileInfo(FVideoFileName).fileName();

  // The file loaded so far stays loaded until the new one is ready to replace it.
  // A name that is not valid UTF-8 reaches the window with its bad bytes replaced, and no file
  // has the replaced name: say so rather than "no such file".
  if (FVideoFileName.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(FVideoFileName)) {
    FPresenter.AddFailed(
        QStringLiteral("Cannot read %1: its name is not valid UTF-8; rename the file to convert it")
            .arg(name));
    ShowState();
    return;
  }
  // The encoder's own decoder probes the file. CloseProbe closes it on each return below, so the
  // file stays open while the job is prepared and the subtitle track is chosen from it.
  decoder::TFFDecoder& probe = *Zentrov.Decoder();
  if (!probe.LoadFile(FVideoFileName.toStdString())) {
    LogMessage(kMsgFileLoadError + QString::fromStdString(probe.LastErrMsg()));
    FPresenter.AddFailed(
        QStringLiteral("Cannot read %1: %2").arg(name, QString::fromStdString(probe.LastErrMsg())));
    ShowState();
    return;
  }
  struct CloseProbe {
    decoder::TFFDecoder& d;
    ~CloseProbe() { d.CloseFile(); }
  } close_probe{probe};

  // The job is prepared with the presenter's quality and the user's language; a non-empty Error
  // means the file cannot be converted, and the loaded file stays as it was.
  profile::TConversionJob job =
      profile::PrepareJob(probe, {FPresenter.Quality(), {}, runtime::UserLanguage(), {}});
  if (!job.Error.empty()) {
    FPresenter.AddFailed(QString::fromStdString(job.Error));
    ShowState();
    return;
  }
  // Nothing is replaced until the job is known to be good: only then are the previous track read
  // and tasks dropped.
  StopSubtitleTrackRead();  // the cues of the previous video are not wanted any more
  Zentrov.ClearTasks();
  FOptions->Model().SetVideo(job.SubtitleVideo);
  AddConvertTask(job);
  // AddConvertTask has already reported a failure, and it adds no task or removes the one it
  // added, so no task means stop here.
  if (Zentrov.TasksCount() == 0) return;

  QString player_error;
  // The player's libraries are loaded apart from the encoder's. A failure is logged, and Open is
  // still tried; its own error replaces this one if it fails as well.
  if (!FFPlayer.AVLibLoaded() && !FFPlayer.LoadAVLib(runtime::ProgramDir() + "LibAV")) {
    player_error = QString::fromStdString(FFPlayer.LastErrMsg());
    mmoLog->appendPlainText(player_error);
  }
  Panel->show();
  Image1->SetPicture({});  // the player's picture shows through until a conversion's frames come
  // The file counts as added whether or not the preview opens; a failed open is passed to the
  // presenter as a player failure after FileAdded.
  const bool opened = FFPlayer.Open(FVideoFileName.toStdString(), Panel, false);
  if (opened) {
    ProgressBar(1);
    ImageProgress->SetTag(0);
    ImageProgress->setCursor(Qt::PointingHandCursor);
  } else {
    player_error = QString::fromStdString(FFPlayer.LastErrMsg());
    mmoLog->appendPlainText(player_error);
  }
  // AddConvertTask set FJob, so its final file name is the output this conversion will write.
  FPresenter.FileAdded(QString::fromStdString(FJob.FinalFileName), opened);
  if (!opened) FPresenter.PlayerFailed(player_error);
  ShowState();

  // A subtitle file beside the video is loaded as if the user had added it; without one, the
  // video's own subtitle track in the user's language.
  if (FOptions->Settings().CLoadTXT) {
    const QString beside = subtitles::FindSubtitleBeside(FVideoFileName);
    if (!beside.isEmpty())
      LoadSubtitles(beside);
    else
      StartSubtitleTrackRead(probe);
  }
}

void TfrmMain::AddFile(const QString& file) {
  FVideoFileName = file;
  OpenDialog1.selectFile(file);
  btnAddClick(nullptr);
}

void TfrmMain::AddConvertTask(profile::TConversionJob& job) {
  encoder::TInputOptions& in = job.In;
  encoder::TOutputOptions& out = job.Out;
  const QString name = QFileInfo(QString::fromStdString(in.FileName)).fileName();
  // A negative index means the input could not be opened and no task was added.
  const int task = Zentrov.AddTask(in.FileName, &in);
  if (task < 0) {
    LogMessage(kMsgFileOpenError + QString::fromStdString(Zentrov.LastErrMsg()));
    FPresenter.AddFailed(QStringLiteral("Cannot open %1: %2")
                             .arg(name, QString::fromStdString(Zentrov.LastErrMsg())),
                         false);
    ShowState();
    return;
  }
  // On success the job is kept in FJob, which completion, the phone share and the notifier read
  // later.
  if (Zentrov.SetOutputFile(task, out.FileName, &out)) {
    FJob = job;
    LogMessage(QLatin1String(kMsgFileAdded));
    return;
  }
  // The task is removed again, so TasksCount falls back to zero and btnAddClick stops.
  Zentrov.RemoveTask(task);
  std::error_code ec;
  std::filesystem::remove(out.FileName, ec);  // nothing half-made is left behind
  LogMessage(kMsgCannotConvert + QString::fromStdString(Zentrov.LastErrMsg()));
  FPresenter.AddFailed(QStringLiteral("Cannot write %1 in its folder: %2")
                           .arg(QFileInfo(QString::fromStdString(job.FinalFileName)).fileName(),
                                QString::fromStdString(Zentrov.LastErrMsg())),
                       false);
  ShowState();
}

// ---- Subtitles

void TfrmMain::btnAddSubClick() {
  if (!CanAddSubtitles()) return;
  if (OpenTXT.exec() != QDialog::Accepted || OpenTXT.selectedFiles().isEmpty()) return;
  LoadSubtitles(OpenTXT.selectedFiles().first());
}

void TfrmMain::LoadSubtitles(const QString& file) {
  // Checked again here because drops and the search for a subtitle file beside the video call this
  // too.
  if (!CanAddSubtitles()) return;
  StopSubtitleTrackRead();  // a file always wins over the video's own track
  FSubtitleFileName = file;
  OpenTXT.selectFile(file);
  // A load can succeed and still report an error, so Loaded and Error are handled one after the
  // other.
  const subtitles::TLoadTXTResult r = FOptions->LoadTXT(file);
  if (r.Loaded) {
    FPresenter.SubtitlesLoaded();
    LogMessage(kMsgSubtitlesLoaded + file);
  }
  if (!r.Error.isEmpty()) {
    LogMessage(QStringLiteral("***") + r.Error);
    FPresenter.ReportError(r.Error);
  }
  ShowState();
}

void TfrmMain::StartSubtitleTrackRead(decoder::TCustomDecoder& probe) {
  const profile::TTrackChoice choice =
      profile::ChooseSubtitleTrack(probe, {}, runtime::UserLanguage());
  // A negative index means no track qualifies, and no read starts.
  if (choice.StreamIndex < 0) return;
  // Each read gets a new id, and SubtitleTrackRead ignores a result with an older one. Example:
  // read 3 is given up and read 4 starts; when read 3's result arrives, 3 differs from 4, so it is
  // dropped.
  const uint64_t id = ++FTrackReadId;
  const int stream = choice.StreamIndex;
  // The worker leaves its result in the mailbox and wakes the GUI thread as a termination does.
  // The window waits for the worker before it goes, so `this` is alive whenever the worker posts.
  FTrackRead = std::make_unique<subtitles::TEmbeddedSubtitleRead>(
      FVideoFileName.toStdString(), stream, FOptions->FrameRate(),
      [this, id, stream](subtitles::TEmbeddedSubtitles result) {
        {
          std::lock_guard lock(FTrackResultsLock);
          FTrackResults.push_back({id, stream, std::move(result)});
        }
        // The event is empty; customEvent looks into both mailboxes on every wake-up.
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
      });
  FPresenter.TrackReadStarted();  // the conversion burns in the cues, so it waits for them
  ShowState();
}

void TfrmMain::StopSubtitleTrackRead() {
  // Without a read, this changes neither the presenter nor the state shown.
  if (!FTrackRead) return;
  // Ended off the GUI thread: the read's worker may be waiting for this thread to take a log
  // line.
  FGivenUpReads.Add(std::move(FTrackRead));
  FPresenter.TrackReadEnded();
  ShowState();
}

bool TfrmMain::SubtitleTrackResultWaiting() {
  std::lock_guard lock(FTrackResultsLock);
  return !FTrackResults.empty();
}

void TfrmMain::DeliverSubtitleTracks() {
  std::deque<TTrackResult> arrived;
  {
    std::lock_guard lock(FTrackResultsLock);
    // Swapping under the lock lets the handlers run without holding it, so a worker can post again
    // meanwhile.
    arrived.swap(FTrackResults);
  }
  for (TTrackResult& r : arrived) Guarded([&] { SubtitleTrackRead(r.Id, r.Stream, r.Subtitles); });
}

void TfrmMain::SubtitleTrackRead(uint64_t id, int stream, subtitles::TEmbeddedSubtitles& result) {
  if (!FTrackRead || id != FTrackReadId) return;  // given up: another video or a file came
  FTrackRead.reset();                             // the worker has finished: this only joins it
  FPresenter.TrackReadEnded();
  // Two errors are reported apart: Error means the track could not be read at all, while
  // Result.Error comes from loading the cues that were read.
  if (!result.Error.isEmpty()) {
    LogMessage(QStringLiteral("***") + result.Error);
    FPresenter.ReportError(
        QStringLiteral("The film's subtitles cannot be read: %1").arg(result.Error));
  } else {
    if (result.Result.Loaded) {
      FOptions->LoadTimetable(std::move(result.Timetable), result.Result);
      FPresenter.SubtitlesLoaded();
      LogMessage(kMsgSubtitlesLoaded + QStringLiteral("stream #%1 of ").arg(stream) +
                 FVideoFileName);
    }
    if (!result.Result.Error.isEmpty()) {
      LogMessage(QStringLiteral("***") + result.Result.Error);
      FPresenter.ReportError(result.Result.Error);
    }
  }
  ShowState();
}

void TfrmMain::btnSubOnClick() {
  FPresenter.SubtitleSwitchClicked();
  // The presenter toggles the switch first; the subtitle hook then takes the presenter's answer,
  // so the burned-in subtitles follow the button.
  FSubtitleHook.SetSubtitlesOn(FPresenter.SubtitlesOn());
  ShowState();
}

// ---- Converting

void TfrmMain::btnStartConvertClick() {
  FPresenter.Convert();
  ShowState();
}

void TfrmMain::EncoderStart() {
  FStatistics.Clear();
  SetProgressText(FProgressPrefix + QStringLiteral("0%"));
  ImageProgress->setCursor(Qt::ArrowCursor);
  FFLogger.SetLogLevel(SelectedLogLevel());
  Zentrov.SetThreadPriority(engine::tpNormal);
  // The hook gets the timetable editor, settings and frame rate before Zentrov.Start, because the
  // conversion queries the hook for its frames.
  FSubtitleHook.StartConversion(FOptions->TimeTXTEditor(), FOptions->Settings(),
                                FOptions->FrameRate());
  FSubtitleHook.SetSubtitlesOn(FPresenter.SubtitlesOn());
  ProgressBar(1);
  btnPauseConvert->move(btnPauseConvert->x(), 303);
  btnResumeConvert->move(btnResumeConvert->x(), 303);
  FRunClock.Start();
  TimerStat.start();
  FEncoderRunning = true;
  // Started last, once the clock, the timer and the hook are ready for the first callbacks.
  Zentrov.Start(1);
}

void TfrmMain::btnPauseConvertClick() {
  FPresenter.PauseConversion();
  ShowState();
}

void TfrmMain::btnResumeConvertClick() {
  FPresenter.ResumeConversion();
  ShowState();
}

void TfrmMain::PostTermination(const encoder::TTerminateInfo& info) {
  {
    std::lock_guard lock(FTerminationsLock);
    // Records queue up in arrival order and are delivered in that order.
    FTerminations.push_back(info);
  }
  // The event carries nothing: the record travels through the mailbox, under its lock. An
  // event whose window has gone is dropped with it.
  QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

void TfrmMain::customEvent(QEvent*) {
  // Every wake-up looks into both mailboxes: the event itself carries nothing.
  DeliverTerminations();
  DeliverSubtitleTracks();
}

void TfrmMain::DeliverTerminations() {
  std::deque<encoder::TTerminateInfo> arrived;
  {
    std::lock_guard lock(FTerminationsLock);
    arrived.swap(FTerminations);
  }
  // Each record is handled under its own Guarded call, so one that throws does not drop the
  // others.
  for (const encoder::TTerminateInfo& info : arrived)
    Guarded([&] { ZentrovTerminate(nullptr, info); });
}

void TfrmMain::ZentrovCustomHook(runtime::TObject*, encoder::PHookInfo AHookInfo) {
  // The subtitle hook gets the frame's bitmap, PTS and number, and StopHook is passed along to it;
  // its result becomes the hook's Update value.
  AHookInfo->Update = FSubtitleHook.Process(*AHookInfo->Bitmap, AHookInfo->PTS,
                                            AHookInfo->FrameNumber, AHookInfo->StopHook);
}

void TfrmMain::ZentrovTerminate(runtime::TObject*, const encoder::TTerminateInfo& ATerminateInfo) {
  if (ATerminateInfo.TaskIndex < 0) {  // the final event of a run
    EncoderRunEnded();
    return;
  }
  const TWindowState st = FPresenter.State();
  if (st != TWindowState::wsConverting && st != TWindowState::wsPaused &&
      st != TWindowState::wsStopping)
    return;  // no conversion of this window is running
  TimerStat.stop();
  // The output is kept unless the conversion ended with an exception.
  CompleteOutput(!ATerminateInfo.Exception);
  // Only a finished conversion without an exception, whose final file exists, goes to the phone
  // share.
  if (ATerminateInfo.Finished && !ATerminateInfo.Exception &&
      QFileInfo::exists(QString::fromStdString(FJob.FinalFileName)))
    PhoneFileConverted(FJob.FinalFileName);
  // A stop is neither finished nor an exception; its partial output is marked as stopped.
  if (!ATerminateInfo.Exception && !ATerminateInfo.Finished) MarkStoppedOutput();
  if (!FPresenter.SeveralFilesRun())  // a run of several files is told once, at its end
    FFinishNotifier.ConversionEnded(*this, ATerminateInfo,
                                    QString::fromStdString(FJob.FinalFileName));
  // Example: a finished conversion sets 100% and fills the bar to its full width, while a stop at
  // 42% leaves 42% shown.
  if (ATerminateInfo.Finished && !ATerminateInfo.Exception) {
    SetProgressText(FProgressPrefix + QStringLiteral("100%"));
    ProgressBar(ImageProgress->width());
  }
  // An error or a stop: the text and the bar keep what was reached.
  FPresenter.ConversionEnded(ATerminateInfo.Finished, ATerminateInfo.Exception,
                             QString::fromStdString(ATerminateInfo.ExceptionMsg),
                             QString::fromStdString(ATerminateInfo.Warning));
  if (ATerminateInfo.Exception)
    LogMessage(QStringLiteral("***") + QString::fromStdString(ATerminateInfo.ExceptionMsg));
  ShowState();
  // The box appears only for a visible window, after ShowState, so the window already shows the
  // failure behind the box.
  if (ATerminateInfo.Exception && isVisible()) {
    QMessageBox box(QMessageBox::Warning, QLatin1String(kApplicationTitle),
                    QString::fromStdString(ATerminateInfo.ExceptionMsg), QMessageBox::Ok, this);
    box.exec();
  }
}

void TfrmMain::CompleteOutput(bool kept) {
  std::string error;
  // A failure to complete the output is logged and reported, and the termination is still handled
  // to its end.
  if (!profile::CompleteJobOutput(FJob, kept, error)) {
    LogMessage(QStringLiteral("***") + QString::fromStdString(error));
    FPresenter.ReportError(QString::fromStdString(error));
  }
}

// ---- The player buttons: the preview player while a file is loaded, else the conversion

void TfrmMain::btnPlayClick() {
  FPresenter.PlayClicked();
  ShowState();
}

void TfrmMain::btnPauseClick() {
  FPresenter.PauseClicked();
  ShowState();
}

void TfrmMain::btnStopClick() {
  FPresenter.StopClicked();
  ShowState();
}

void TfrmMain::PlayerRewind() {
  FFPlayer.Seek(int64_t{1}, 0, false);
  runtime::ProcessPendingMessages();
  FFPlayer.Pause();
}

void TfrmMain::ShowInFolder(const QString& file) {
  // The folder that holds the file is opened, as a file URL.
  runtime::OpenURL(QUrl::fromLocalFile(QFileInfo(file).absolutePath()).toString().toStdString());
}

void TfrmMain::ReportError(const QString& error) {
  LogMessage(QStringLiteral("***") + error);
  FPresenter.ReportError(error);
  ShowState();
}

void TfrmMain::LStatusClick() {
  FPresenter.StatusClicked();
  ShowState();
}

// ---- Information, minimise, close, quality

void TfrmMain::btnInfoClick() {
  // The locale picks the Polish or the English picture. btnInfo latches: down moves the picture to
  // x 25, where the preview panel sits, and hides the panel; up hides both pictures and shows the
  // panel again.
  TImageControl* info = runtime::IsPolishLocale() ? ImageInfoPL : ImageInfoEn;
  if (btnInfo->Down()) {
    info->move(25, info->y());
    Panel->hide();
    info->show();
    info->raise();
  } else {
    ImageInfoEn->hide();
    ImageInfoPL->hide();
    Panel->show();
  }
}

void TfrmMain::btnMinimizeClick() {
  showMinimized();
}

void TfrmMain::btnCloseClick() {
  close();
}

void TfrmMain::btnHiClick() {
  // Both quality buttons send the same click to the presenter, whose answer comes back through
  // ShowState as their Down states.
  FPresenter.QualityClicked();
  ShowState();
}

void TfrmMain::btnLoClick() {
  FPresenter.QualityClicked();
  ShowState();
}

void TfrmMain::TimerCheckVersionTimer() {
  if (FOnCheckVersion) FOnCheckVersion();
}

void TfrmMain::ImageInfoEnClick() {
  if (FOnImageInfoClick) FOnImageInfoClick();
}

// ---- Log

void TfrmMain::FFLoggerLog(runtime::TObject*, uint32_t AThreadID, media::TLogLevel ALogLevel,
                           const std::string& ALogMsg) {
  // Example: a level-5 message from thread 12 shows as "#12.5: text"; the level appears as its
  // number.
  mmoLog->appendPlainText(QStringLiteral("#%1.%2: %3")
                              .arg(AThreadID)
                              .arg(int(ALogLevel))
                              .arg(QString::fromStdString(ALogMsg)));
}

void TfrmMain::LogMessage(const QString& text) {
  // Blank lines around each message set it apart from the library's log lines.
  mmoLog->appendPlainText(QString());
  mmoLog->appendPlainText(text);
  mmoLog->appendPlainText(QString());
}

media::TLogLevel TfrmMain::SelectedLogLevel() const {
  const int i = grpLogLevelItems->checkedId();
  // checkedId is -1 when no button is checked; llInfo is used then.
  return i < 0 ? media::llInfo : media::TLogLevel(i);
}

// ---- Helpers

void TfrmMain::ShowState() {
  const TWindowLook look = FPresenter.Look();
  // Each button takes its enabled, visible and down state from the look entry with the same index.
  for (int i = 0; i < sbCount; ++i) {
    TMBButton* b = FButtons[size_t(i)];
    const TButtonLook& l = look[size_t(i)];
    // A button that goes away hands the focus to the window, not on to the next button (which
    // would then show the frame of a Tab the user never pressed).
    if (b->hasFocus() && (!l.Enabled || !l.Visible)) setFocus(Qt::OtherFocusReason);
    b->setEnabled(l.Enabled);
    b->setVisible(l.Visible);
    b->SetDown(l.Down);
  }
  const TStatus& status = FPresenter.Status();
  const QString shown =
      LStatus->fontMetrics().elidedText(status.Text, Qt::ElideMiddle, LStatus->width());
  if (LStatus->text() != shown) LStatus->setText(shown);
  QString tip = shown == status.Text ? QString() : status.Text;
  if (status.Click == TStatus::TClick::ckShowInFolder)
    tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) +
           QStringLiteral("Click to show it in its folder");
  LStatus->setToolTip(tip);
  LStatus->setAccessibleDescription(status.Text);
  QPalette pal = LStatus->palette();
  // Errors show in the warm accent and everything else in silver. The cursor shows whether a click
  // on the line does anything.
  pal.setColor(QPalette::WindowText, status.Kind == TStatus::TKind::skError
                                         ? QColor(0xFF, 0xA0, 0x60)    // the skin's warm accent
                                         : QColor(0xC0, 0xC0, 0xC0));  // silver
  LStatus->setPalette(pal);
  LStatus->setCursor(status.Click == TStatus::TClick::ckNothing ? Qt::ArrowCursor
                                                                : Qt::PointingHandCursor);
  ShowQueue();
}

void TfrmMain::SetProgressText(const QString& text) {
  LProgress->setText(text);
  // adjustSize lets the label grow with its text, such as from 0% to 100%.
  LProgress->adjustSize();
}

// The text of a std::exception is logged, and anything else is logged as an unexpected error, so
// no exception from a handler goes on into Qt.
void TfrmMain::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("***") + QString::fromUtf8(e.what()));
  } catch (...) {
    LogMessage(QStringLiteral("***Unexpected error"));
  }
}

}  // namespace trelvix::app
