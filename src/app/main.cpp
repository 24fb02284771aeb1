// trelvix-iphone: the window that converts one video at a time into an MP4 an iPhone plays.
//
//   trelvix-iphone [--no-update-check] [VIDEO [SUBTITLES] | VIDEO|FOLDER...]
//
// VIDEO is added as if chosen with the Add button; SUBTITLES (.txt, .sub, .srt, .ssa, .ass, .smi)
// are then loaded to be burned into the picture. Several videos, or folders, are queued.
#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "app/desktop_id.h"
#include "app/dropped_files.h"
#include "app/main_window.h"
#include "app/option_window.h"
#include "app/single_instance.h"
#include "app/stop_signals.h"
#include "app/widgets/mb_button.h"
#include "app/widgets/previewer.h"
#include "profile/iphone_profile.h"
#include "runtime/application.h"
#include "runtime/main_thread.h"
#include "runtime/settings_store.h"

namespace {

constexpr char kUsage[] =
    "Usage: trelvix-iphone [--no-update-check] [VIDEO [SUBTITLES] | VIDEO|FOLDER...]\n"
    "       trelvix-iphone --help | --version\n"
    "\n"
    "Opens the window that converts VIDEO into an MP4 file an iPhone plays, with SUBTITLES\n"
    "burned into the picture when given (else those of a subtitle file beside VIDEO with the\n"
    "same base name, or a text subtitle track of VIDEO in your language or flagged default or\n"
    "forced, while the subtitle settings load subtitles automatically). Several videos, or\n"
    "folders, are put into the queue that Convert converts one after another.\n"
    "\n"
    "  --no-update-check  do not ask the maker's server for news of a newer version\n"
    "             (the setting UpdateCheck=0 under the program's key does the same)\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "Qt's own options, such as -platform NAME or -display DISPLAY, are taken as well.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace trelvix;
  // Answered before the window system is reached, so that they work without a display.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", profile::kProgramName, profile::kProgramVersion);
    return 0;
  }
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");  // the media libraries parse numbers in the C locale
  runtime::SetMainThread();
  runtime::ConnectMainThreadQueueToEventLoop();
  QApplication::setApplicationName(QStringLiteral("trelvix-iphone"));
  QApplication::setApplicationDisplayName(QLatin1String(app::kApplicationTitle));
  QGuiApplication::setDesktopFileName(
      QLatin1String(app::kDesktopId));  // ties the window to its entry
  app::InstallPreviewerFactory();

  QStringList args = QApplication::arguments().mid(1);
  const bool no_update_check = args.removeAll(QStringLiteral("--no-update-check")) > 0;
  // One window: a start while the window runs hands its files to it and ends.
  QStringList files;
  for (const QString& a : args) files << QFileInfo(a).absoluteFilePath();
  app::TSingleInstance instance;
  if (instance.HandOver(files, 3000)) return 0;
  app::TfrmMain frmMain;
  if (no_update_check) frmMain.CheckVersion().SetEnabled(false);
  app::TfrmOption frmOption;
  frmMain.SetOptionWindow(&frmOption);
  // Several videos, or a folder, go into the queue; one video (and its subtitles) is loaded.
  const bool queue = app::IsQueueDrop(args);
  frmOption.FormCreate(runtime::UserSettings(), QApplication::applicationFilePath(),
                       queue ? QStringList() : args, frmMain);
  if (queue) frmMain.QueueFiles(args);
  if (!instance.Listen([&frmMain](const QStringList& handed) { frmMain.OpenFiles(handed); }))
    std::fprintf(stderr, "Files opened later start another window: %s\n",
                 instance.ErrorString().toLocal8Bit().constData());
  // The end of the session (SIGTERM) and Ctrl+C act as Stop: a conversion is finalised under its
  // final name before the window closes.
  app::TStopSignals stop_signals([&frmMain] { frmMain.StopAndClose(); });
  frmMain.show();
  return QApplication::exec();
}
