// Memory of long conversions.
//
//   trelvix-memory-bench [work folder] [minutes of the long clip, default 30]
//
// Makes two small clips once (kept in the work folder, default /tmp/trelvix-bench): 2 minutes and
// (by default) 30 minutes of 160x120 H.264 at 25 fps with AAC stereo, every picture carrying
// closed-caption side data as broadcast recordings do; then converts each with the iPhone's Hi
// settings through the engine on its worker thread, each conversion in a child process so that
// its peak resident memory is its own. Prints both peaks and the long one's growth over the short
// one; the exit status is 1 when that growth is above 10% (a conversion's memory must not grow
// with the film's length).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_thread.h"
#include "fixtures/fixtures.h"
#include "media/ff_load.h"
#include "media/ffapi.h"

using namespace trelvix;

namespace {

class BenchEngine : public engine::TCustomFFmpeg {
 public:
  BenchEngine() { ResetState(); }
};

// A clip of `minutes`, made once.
std::string Clip(const std::string& folder, int minutes) {
  const std::string path = folder + "/captions-" + std::to_string(minutes) + "min.mkv";
  if (std::filesystem::exists(path)) return path;
  fixtures::ClipSpec s = fixtures::Preset("mkv");
  s.width = 160;
  s.height = 120;
  s.seconds = minutes * 60.0;
  s.gop = 250;
  s.x264_preset = "ultrafast";
  s.audio_bit_rate = 32000;
  // Two closed-caption byte pairs per picture (CEA-708 cc_data triplets), which the encoder
  // stores with the picture and the decoder gives back as the picture's side data.
  s.paint = [](AVFrame* f, int64_t) {
    ff::av_frame_remove_side_data(f, AV_FRAME_DATA_A53_CC);  // the picture frame is reused
    if (AVFrameSideData* sd = ff::av_frame_new_side_data(f, AV_FRAME_DATA_A53_CC, 6)) {
      const uint8_t cc[6] = {0xFC, 0x94, 0x2C, 0xFC, 0x80, 0x80};
      std::memcpy(sd->data, cc, sizeof cc);
    }
  };
  std::fprintf(stderr, "making %s...\n", path.c_str());
  fixtures::MakeClip(path + ".part", s);
  std::filesystem::rename(path + ".part", path);
  return path;
}

void Convert(const std::string& in, const std::string& out) {
  BenchEngine e;
  e.SetVerbose(-1);
  if (!e.OpenInputFile(in)) throw std::runtime_error(e.LastErrMsg());
  e.SetOption("f", "ipod");
  e.SetOption("vcodec", "libx264");
  e.SetOption("acodec", "libfaac");
  e.SetOption("s", "480x320");
  e.SetOption("r", "25");
  e.SetOption("b", "600000");
  e.SetOption("bt", "250000");
  e.SetOption("ab", "128000");
  e.SetOption("ac", "2");
  e.ApplyPreset("vpre", "default");
  e.SetSubtitleDisable(true);
  if (e.OpenOutputFile(out) <= 0) throw std::runtime_error(e.LastErrMsg());
  engine::TConvertThread* t = e.StartConvert(true);
  if (!t) throw std::runtime_error(e.FatalMessage());
  t->Start();
  while (!e.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  e.Stop(true);
  if (!e.Finished()) throw std::runtime_error(e.FatalMessage());
}

struct Run {
  long peak_kb = 0;
  double seconds = 0;
};

// Converts in a child process: its peak memory is the conversion's alone.
Run Measure(const std::string& in, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    try {
      Convert(in, out);
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "%s: %s\n", in.c_str(), ex.what());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the conversion of " + in + " failed");
  Run r;
  r.peak_kb = ru.ru_maxrss;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/trelvix-bench";
  const int long_minutes = argc > 2 ? std::max(3, std::atoi(argv[2])) : 30;
  try {
    std::filesystem::create_directories(folder);
    if (!media::FFLoader().Load(media::kEncoderLibraries))
      throw std::runtime_error(media::FFLoader().LastErrMsg());
    const std::string short_clip = Clip(folder, 2);
    const std::string long_clip = Clip(folder, long_minutes);
    const Run s = Measure(short_clip, folder + "/memory-short.mp4");
    std::printf("%2d min: peak %7ld kB (%.0f s)\n", 2, s.peak_kb, s.seconds);
    const Run l = Measure(long_clip, folder + "/memory-long.mp4");
    std::printf("%2d min: peak %7ld kB (%.0f s)\n", long_minutes, l.peak_kb, l.seconds);
    const double growth = 100.0 * static_cast<double>(l.peak_kb - s.peak_kb) / s.peak_kb;
    std::printf("growth: %+.1f%% (limit 10%%)\n", growth);
    return growth > 10.0 ? 1 : 0;
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "%s\n", ex.what());
    return 2;
  }
}
