// trelvix-iphone-cli: converts one video into an MP4 an iPhone plays, from a terminal.
//
//   trelvix-iphone-cli [--lo] [--log-level LEVEL] [--no-auto-subtitles] [TRACK OPTIONS]
//                      VIDEO [SUBTITLES]
//   trelvix-iphone-cli --info VIDEO
//
// SUBTITLES (.txt, .sub, .srt, .ssa, .ass, .smi) are burned into the picture with the subtitle
// settings of the companion player, as the window does. Without SUBTITLES, when the companion
// player loads subtitles automatically (its default), a subtitle file beside VIDEO with its base
// name is used, else a text subtitle track of VIDEO in the user's language (or one flagged
// default or forced), unless --no-auto-subtitles is given. The audio track in the user's
// language (else the default one) is converted. The track options choose other tracks.
// The file is probed, the iPhone profile is built exactly as the window's Add file builds it, and
// one worker thread converts it while the main thread shows progress and serves the events the
// worker hands over. Ctrl+C stops the conversion cleanly (the output is finalised).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_options.h"
#include "cli/batch_run.h"
#include "cli/cli_progress.h"
#include "cli/job_run.h"
#include "cli/serve_run.h"
#include "encoder/ff_encode.h"
#include "media/ff_log.h"
#include "profile/conversion_job.h"
#include "profile/iphone_profile.h"
#include "profile/iphone_verdict.h"
#include "profile/quality_name.h"
#include "profile/subtitle_track.h"
#include "profile/track_choice.h"
#include "runtime/application.h"
#include "runtime/file_utils.h"
#include "runtime/locale_utils.h"
#include "runtime/main_thread.h"
#include "runtime/settings_store.h"
#include "subtitles/embedded_subtitles.h"
#include "subtitles/option_model.h"
#include "subtitles/subtitle_beside.h"
#include "subtitles/subtitle_hook.h"

namespace {

using namespace trelvix;

std::atomic<bool> g_stop_requested{false};

// Exit status of a conversion whose input could not be read to its end (0 success, 1 a failed
// conversion, 2 wrong use, 130 stopped by an interrupt).
constexpr int kExitReadError = 3;

void OnSignal(int) {
  g_stop_requested = true;
}

constexpr char kUsage[] =
    "Usage: trelvix-iphone-cli [--quality hi|lo|hd] [--lo] [--log-level LEVEL]\n"
    "                          [--no-copy] [--subtitles burn|track] [--no-auto-subtitles]\n"
    "                          [--deinterlace auto|on|off]\n"
    "                          [--audio-track N | --audio-lang CODE]\n"
    "                          [--subtitle-track N | --subtitle-lang CODE] VIDEO [SUBTITLES]\n"
    "       trelvix-iphone-cli [OPTIONS] [--recursive] [--output-dir DIR] [--skip-existing]\n"
    "                          [--jobs N] VIDEO|FOLDER...\n"
    "       trelvix-iphone-cli [OPTIONS] [--recursive] [--output-dir DIR] --watch DIR\n"
    "       trelvix-iphone-cli --info VIDEO\n"
    "       trelvix-iphone-cli --serve-only [--bind ADDR] [--port N] [--serve-minutes N] FILE...\n"
    "       trelvix-iphone-cli --help | --version\n"
    "\n"
    "Converts VIDEO into an MP4 file an iPhone plays (H.264 480x320 at 25 fps, AAC stereo),\n"
    "with SUBTITLES burned into the picture when given (else those of a subtitle file beside\n"
    "VIDEO with the same base name, such as VIDEO.srt, or a text subtitle track of VIDEO in\n"
    "your language or flagged default or forced), and the audio track in your language (else\n"
    "the one flagged default), written next to it as NAME_(Trelvix)_iphone.mp4. A video\n"
    "recorded on a phone held upright comes out upright.\n"
    "\n"
    "  --quality hd      up to 1920x1080 at the video's own frame rate (H.264 High,\n"
    "                    AAC 160 kb/s): as sharp as today's iPhones show it\n"
    "  --quality hi|lo   480x320 at 25 fps, high (the default) or lower quality\n"
    "  --lo              the same as --quality lo\n"
    "  --subtitles track put the subtitles into the MP4 as a track the phone's player switches\n"
    "                    on (the default for hd), timed as burning them in would show them\n"
    "  --subtitles burn  draw the subtitles into the picture (the default for hi and lo)\n"
    "  --no-copy         HD: re-encode even a video an iPhone plays as it is (by default\n"
    "                    such a video is copied, which takes seconds)\n"
    "  --log-level LEVEL quiet, panic, fatal, error, warning, info, verbose, debug or a number\n"
    "                    (default: error)\n"
    "  --no-auto-subtitles  pick neither a subtitle file beside VIDEO nor a subtitle track\n"
    "                    of VIDEO on its own\n"
    "  --audio-track N   convert the N-th audio track of VIDEO (from 1)\n"
    "  --audio-lang CODE convert the first audio track in that language (pl, pol, en, eng ...)\n"
    "  --subtitle-track N    burn in the N-th subtitle track of VIDEO (from 1; text tracks only)\n"
    "  --subtitle-lang CODE  burn in the first text subtitle track in that language\n"
    "  --deinterlace MODE  auto (default: pictures flagged interlaced), on (every picture) or\n"
    "                    off; without it, the choice kept in the settings file\n"
    "  --info            print the description of VIDEO and its tracks, whether an iPhone\n"
    "                    plays it as it is (and why not) and what --quality hd would do\n"
    "\n"
    "Several videos, or folders (their videos in name order), are converted one after another\n"
    "with the options above, and a summary follows:\n"
    "  --recursive, -r   take the videos of sub-folders too\n"
    "  --output-dir DIR  write the outputs into DIR (sub-folders mirrored) instead of beside\n"
    "                    the videos\n"
    "  --skip-existing   leave out videos that already have a whole output\n"
    "  --jobs N          convert N videos at once (default 1)\n"
    "  --output FILE     the output's name (one VIDEO only)\n"
    "  --watch DIR       keep running and convert each video that appears in DIR (and below\n"
    "                    it with --recursive) once it is complete, until Ctrl+C\n";

struct Options {
  profile::TQuality quality = profile::TQuality::Hi;
  bool info = false;
  bool auto_subtitles = true;
  bool allow_copy = true;  // HD copies a video the phone plays as it is
  // none: a track for HD, burned in for Hi and Lo
  std::optional<profile::TSubtitleMode> subtitles;
  profile::TTrackRequest audio;
  profile::TTrackRequest subtitle;
  std::string log_level = "error";
  std::optional<engine::TDeinterlaceMode> deinterlace;  // none: the settings file's choice
  std::vector<std::string> files;
  cli::TServeOptions serve;
  cli::TBatchOptions batch;
  std::vector<std::string> per_file_args;  // the options above as given, for each of a batch
};

// The value after option i (advancing i); false when there is none.
bool OptionValue(int argc, char** argv, int& i, std::string& value) {
  if (i + 1 >= argc) {
    std::fprintf(stderr, "%s needs a value\n%s", argv[i], kUsage);
    return false;
  }
  value = argv[++i];
  return true;
}

// A track number from 1; false (with a message) for anything else.
bool TrackNumber(const std::string& option, const std::string& text, int& number) {
  size_t used = 0;
  try {
    number = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || number < 1) {
    std::fprintf(stderr, "%s needs a track number from 1, not \"%s\"\n", option.c_str(),
                 text.c_str());
    return false;
  }
  return true;
}

// 0: go on; otherwise the exit code.
int ParseArgs(int argc, char** argv, Options& o) {
  bool only_files = false;  // after "--"
  for (int i = 1; i < argc; ++i) {
    const int first = i;
    const std::string a = argv[i];
    if (only_files) {
      o.files.push_back(a);
      continue;
    }
    if (const int taken = cli::ParseBatchOption(argc, argv, i, o.batch); taken != 0) {
      if (taken < 0) return 2;
      continue;
    }
    if (a == "--") {
      only_files = true;
      continue;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(cli::kServeUsage, stdout);
      return -1;
    } else if (a == "--version") {
      std::printf("%s %s\n", profile::kProgramName, profile::kProgramVersion);
      return -1;
    } else if (a == "--lo") {
      o.quality = profile::TQuality::Lo;
    } else if (a == "--quality") {
      std::string value;
      if (!OptionValue(argc, argv, i, value)) return 2;
      if (!profile::ParseQuality(value, o.quality)) {
        std::fprintf(stderr, "--quality needs hi, lo or hd, not \"%s\"\n", value.c_str());
        return 2;
      }
    } else if (a == "--subtitles") {
      std::string value;
      profile::TSubtitleMode mode{};
      if (!OptionValue(argc, argv, i, value)) return 2;
      if (!profile::ParseSubtitleMode(value, mode)) {
        std::fprintf(stderr, "--subtitles needs burn or track, not \"%s\"\n", value.c_str());
        return 2;
      }
      o.subtitles = mode;
    } else if (a == "--no-copy") {
      o.allow_copy = false;
    } else if (a == "--no-auto-subtitles") {
      o.auto_subtitles = false;
    } else if (a == "--info") {
      o.info = true;
    } else if (a == "--audio-track" || a == "--subtitle-track") {
      std::string value;
      profile::TTrackRequest& r = a == "--audio-track" ? o.audio : o.subtitle;
      if (!OptionValue(argc, argv, i, value) || !TrackNumber(a, value, r.Track)) return 2;
    } else if (a == "--audio-lang" || a == "--subtitle-lang") {
      profile::TTrackRequest& r = a == "--audio-lang" ? o.audio : o.subtitle;
      if (!OptionValue(argc, argv, i, r.Language)) return 2;
      if (profile::LanguageOfCode(r.Language) == QLocale::AnyLanguage) {
        std::fprintf(stderr, "%s: unknown language code \"%s\"\n", a.c_str(), r.Language.c_str());
        return 2;
      }
    } else if (a == "--deinterlace") {
      std::string value;
      if (!OptionValue(argc, argv, i, value)) return 2;
      engine::TDeinterlaceMode mode{};
      if (value == "0" || value == "1" || !engine::ParseDeinterlaceMode(value, mode)) {
        std::fprintf(stderr, "--deinterlace needs auto, on or off, not \"%s\"\n", value.c_str());
        return 2;
      }
      o.deinterlace = mode;
    } else if (a == "--log-level") {
      if (!OptionValue(argc, argv, i, o.log_level)) return 2;
    } else if (const int taken = cli::ParseServeOption(argc, argv, i, o.serve); taken != 0) {
      if (taken < 0) return 2;
      continue;  // serving is this run's, not each conversion's of a batch
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      o.files.push_back(a);
      continue;
    }
    o.per_file_args.insert(o.per_file_args.end(), argv + first, argv + i + 1);
  }
  const bool batch = !o.info && !o.serve.ServeOnly && cli::IsBatchRun(o.files, o.batch);
  const bool wrong = o.serve.ServeOnly ? o.files.empty()
                                       : (o.files.empty() && (o.info || o.batch.watch.empty())) ||
                                             (o.info && o.files.size() > 1) ||
                                             (batch && !o.batch.output.empty()) ||
                                             (o.serve.Serve && !o.batch.watch.empty());
  if (wrong) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return 0;
}

// Without a subtitle file: the subtitle track asked for, or the automatic one unless that is
// switched off (by --no-auto-subtitles or by the setting that loads subtitles with a video), read
// into the timetable on a worker thread. False (the file closed, a message given) when a requested
// track cannot be used.
bool LoadSubtitleTrack(const Options& o, decoder::TCustomDecoder& probe, QLocale::Language language,
                       subtitles::TOptionModel& subtitle_options, bool& with_subtitles,
                       std::string& track_language) {
  const bool requested = o.subtitle.Track != 0 || !o.subtitle.Language.empty();
  if (!requested && !(o.auto_subtitles && subtitle_options.Settings().CLoadTXT)) return true;
  const profile::TTrackChoice choice = profile::ChooseSubtitleTrack(probe, o.subtitle, language);
  const std::string video = o.files[0];
  if (choice.Error.empty() && choice.StreamIndex >= 0) {
    subtitles::TEmbeddedSubtitles track =
        subtitles::LoadEmbeddedSubtitlesAsync(video, choice.StreamIndex,
                                              subtitle_options.FrameRate())
            .get();
    if (!track.Error.isEmpty()) {
      std::fprintf(stderr, "%s\n", track.Error.toStdString().c_str());
      if (requested) probe.CloseFile();
      return !requested;
    }
    if (track.Result.Loaded) {
      subtitle_options.TimeTXTEditor() = std::move(track.Timetable);
      with_subtitles = true;
      track_language = probe.ReadSubtitleStreamInfo(choice.StreamIndex).Language;
      std::fprintf(stderr, "Subtitles: stream #%d of %s\n", choice.StreamIndex, video.c_str());
    }
    return true;
  }
  if (!choice.Error.empty()) {
    std::fprintf(stderr, "%s: %s\n", video.c_str(), choice.Error.c_str());
    probe.CloseFile();
    return false;
  }
  return true;
}

int Run(const Options& o) {
  media::TFFLogger logger;
  logger.SetTriggerEventInMainThread(false);
  try {
    logger.OptLogLevel(o.log_level);
  } catch (const std::exception&) {
    std::fprintf(stderr, "invalid log level: %s\n", o.log_level.c_str());
    return 2;
  }
  cli::TProgressDisplay progress(stderr, cli::ProgressOnTerminal());
  // The logger lets verbose messages through at every level; the terminal shows only what the
  // chosen level asks for.
  const media::TLogLevel shown = logger.LogLevel();
  logger.SetOnLog(
      [&, shown](runtime::TObject*, uint32_t tid, media::TLogLevel level, const std::string& msg) {
        if (level > shown) return;
        progress.Message("#" + std::to_string(tid) + "." + std::to_string(level) + ": " + msg);
      });

  if (o.serve.ServeOnly) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return cli::RunServe(o.serve, o.files, g_stop_requested);
  }

  encoder::TFFEncoder enc;
  if (!enc.LoadAVLib(runtime::ProgramDir() + "LibAV")) {
    std::fprintf(stderr, "%s\n", enc.LastErrMsg().c_str());
    return 1;
  }
  decoder::TFFDecoder& probe = *enc.Decoder();
  const std::string& video = o.files[0];
  if (!probe.LoadFile(video)) {
    std::fprintf(stderr, "***File load error: %s\n", probe.LastErrMsg().c_str());
    return 1;
  }
  if (o.info) {
    std::printf("%s\n%s%s", probe.FileInfoText().c_str(), profile::TrackListText(probe).c_str(),
                profile::IPhoneVerdictText(probe, o.allow_copy).c_str());
    probe.CloseFile();
    return 0;
  }
  subtitles::TOptionModel subtitle_options;
  subtitle_options.LoadSettings(runtime::UserSettings());
  const QLocale::Language language = runtime::UserLanguage();
  profile::TConversionJob job =
      profile::PrepareJob(probe, {o.quality, o.audio, language, o.deinterlace, o.allow_copy});
  if (!job.Error.empty()) {
    std::fprintf(stderr, "%s: %s\n", video.c_str(), job.Error.c_str());
    probe.CloseFile();
    return 2;
  }
  if (!o.batch.output.empty()) profile::SetJobOutput(job, o.batch.output);
  subtitle_options.SetVideo(job.SubtitleVideo);
  QString sub = o.files.size() > 1 ? QString::fromStdString(o.files[1]) : QString();
  if (sub.isEmpty() && o.auto_subtitles && subtitle_options.Settings().CLoadTXT) {
    sub = subtitles::FindSubtitleBeside(QString::fromStdString(video));
    if (!sub.isEmpty()) std::fprintf(stderr, "Subtitles: %s\n", sub.toStdString().c_str());
  }
  // A subtitle file wins over the video's own tracks.
  bool with_subtitles = !sub.isEmpty();
  std::string track_language;
  if (!with_subtitles &&
      !LoadSubtitleTrack(o, probe, language, subtitle_options, with_subtitles, track_language))
    return 2;
  if (!sub.isEmpty()) {
    if (!subtitles::IsSubtitleFileName(sub)) {
      std::fprintf(stderr, "Not a subtitle file (.txt, .sub, .srt, .ssa, .ass, .smi): %s\n",
                   sub.toStdString().c_str());
      probe.CloseFile();
      return 2;
    }
    const subtitles::TLoadTXTResult loaded = subtitle_options.LoadTXT(sub);
    if (!loaded.Loaded) {
      std::fprintf(stderr, "Subtitles not loaded from %s%s%s\n", sub.toStdString().c_str(),
                   loaded.Error.isEmpty() ? "" : ": ", loaded.Error.toStdString().c_str());
      probe.CloseFile();
      return 1;
    }
  }

  probe.CloseFile();
  // Subtitles as a track of their own (HD's default): timed as burning them would show them.
  cli::TRemovedAtEnd track_file;
  if (with_subtitles &&
      o.subtitles.value_or(o.quality == profile::TQuality::Hd
                               ? profile::TSubtitleMode::Track
                               : profile::TSubtitleMode::Burn) == profile::TSubtitleMode::Track) {
    track_file.path = profile::SubtitleTrackFileName(job);
    std::string error;
    if (!profile::WriteSubtitleTrackFile(track_file.path,
                                         subtitles::TimedSubtitles(subtitle_options.TimeTXTEditor(),
                                                                   subtitle_options.Settings()),
                                         error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    profile::AddSubtitleTrack(
        job, track_file.path,
        profile::SubtitleTrackLanguage(sub.toStdString(), track_language, language));
    with_subtitles = false;  // nothing is drawn into the picture
  }
  // Burned-in subtitles change every picture: nothing is copied then.
  if (with_subtitles) profile::ReencodeInstead(job, "subtitles are burned into the picture");
  // Without subtitles nothing is drawn, so the frames need not make the round trip through a
  // bitmap: the output is the same picture, converted faster and without the colour round trip.
  if (!with_subtitles) job.Out.VideoInputHook = job.Reencode.VideoInputHook = false;
  if (!job.Plan.empty()) std::fprintf(stderr, "HD: %s\n", job.Plan.c_str());

  subtitles::TSubtitleHook burn_in;
  if (with_subtitles) {
    runtime::EnsureGuiApplication();  // text drawing needs the GUI application object
    burn_in.StartConversion(subtitle_options.TimeTXTEditor(), subtitle_options.Settings(),
                            subtitle_options.FrameRate());
    burn_in.SetSubtitlesOn(true);
    // Only frames that show a subtitle are touched, only where it goes: the conversion lays the
    // ready subtitle on itself where it can, else hands over a bitmap of just that part.
    enc.SetOnVideoInputHookQuery([&](runtime::TObject*, int32_t, int32_t width, int32_t height,
                                     int32_t number, int64_t pts, bool& stop) {
      const runtime::TRect area = burn_in.Prepare(width, height, pts, number, stop);
      return runtime::TDrawArea(area, burn_in.PreparedOverlay());
    });
    enc.SetOnVideoInputHook([&](runtime::TObject*, encoder::PHookInfo info) {
      info->Update = burn_in.Process(*info->Bitmap, info->PTS, info->FrameNumber, info->StopHook);
    });
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  cli::TJobOutcome result = cli::RunJob(enc, job, progress, g_stop_requested);
  if (cli::RetryAsReencode(job, result)) {
    // Packets the MP4 cannot hold turn up only while writing: the file is made again from the
    // beginning, re-encoded.
    std::fprintf(stderr, "Copying failed (%s); converting again with re-encoding\n",
                 result.message.c_str());
    profile::ReencodeInstead(job, "the copy failed");
    result = cli::RunJob(enc, job, progress, g_stop_requested);
  }
  if (!result.setup_error.empty()) {
    std::fprintf(stderr, "%s\n", result.setup_error.c_str());
    return 1;
  }
  if (!result.rename_error.empty()) {
    std::fprintf(stderr, "%s\n", result.rename_error.c_str());
    return 1;
  }

  if (result.exception) {
    std::fprintf(stderr, "Conversion failed: %s\n", result.message.c_str());
    return result.read_error ? kExitReadError : 1;
  }
  if (!result.finished) {
    std::fprintf(stderr, "Conversion stopped; the part converted so far is in %s\n",
                 job.FinalFileName.c_str());
    return 130;
  }
  if (!result.warning.empty()) std::fprintf(stderr, "Warning: %s\n", result.warning.c_str());
  std::printf("%s\n", job.FinalFileName.c_str());
  if (o.serve.Serve) return cli::RunServe(o.serve, {job.FinalFileName}, g_stop_requested);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  Options o;
  if (const int r = ParseArgs(argc, argv, o); r != 0) return r < 0 ? 0 : r;
  if (!o.info && !o.serve.ServeOnly && cli::IsBatchRun(o.files, o.batch)) {
    std::vector<std::string> converted;
    const int status = cli::RunBatch(o.per_file_args, o.files, o.batch, &converted);
    if (!o.serve.Serve || status == cli::kExitInterrupted) return status;
    if (converted.empty()) {
      std::fprintf(stderr, "Nothing was converted: there is nothing to serve\n");
      return status != 0 ? status : 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    const int served = cli::RunServe(o.serve, converted, g_stop_requested);
    return status != 0 ? status : served;
  }
  return Run(o);
}
