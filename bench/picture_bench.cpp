// Picture conversion benchmark.
//
//   trelvix-picture-bench [work folder] [frames]
//
// The cost per picture of making decoded pictures fit for the iPhone (engine/picture_conformer.h)
// at 1080 lines: a plain 8-bit 4:2:0 BT.709 clip (which must cost nothing: it passes through), a
// 10-bit 4:2:0 clip (format only), a 10-bit HDR PQ clip and an HLG one (tone mapping and gamut),
// and a 1080i MPEG-2 clip (deinterlacing). The clips (25 frames by default) are made once and
// kept in the work folder (default /tmp/trelvix-bench); their pictures are decoded into memory
// first, so only the conversion is timed. Each case runs three times; the shortest counts. Prints
// milliseconds per picture, wall and CPU, and the pictures per second that leaves.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/picture_conformer.h"
#include "fixtures/fixtures.h"
#include "fixtures/pictures.h"
#include "media/ff_ptr.h"
#include "media/ffapi.h"

using namespace trelvix;

namespace {

constexpr int kRepeats = 3;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Case {
  const char* name;
  fixtures::PictureClipSpec spec;
};

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : "/tmp/trelvix-bench";
  const int frames = argc > 2 ? std::max(2, std::atoi(argv[2])) : 25;
  std::filesystem::create_directories(dir);
  const auto spec = [frames](const char* fmt, fixtures::PictureColour colour, bool interlaced,
                             const char* codec) {
    fixtures::PictureClipSpec s;
    s.codec = codec;
    s.pixel_format = fmt;
    s.colour = colour;
    s.width = 1920;
    s.height = 1080;
    s.frames = frames;
    s.interlaced = interlaced;
    return s;
  };
  using fixtures::PictureColour;
  const Case cases[] = {
      {"1080p 8-bit 4:2:0 BT.709", spec("yuv420p", PictureColour::Sdr709, false, "libx264")},
      {"1080p 10-bit 4:2:0", spec("yuv420p10le", PictureColour::Sdr709, false, "libx264")},
      {"1080p 10-bit HDR PQ", spec("yuv420p10le", PictureColour::Pq, false, "libx264")},
      {"1080p 10-bit HDR HLG", spec("yuv420p10le", PictureColour::Hlg, false, "libx264")},
      {"1080i MPEG-2", spec("yuv420p", PictureColour::Sdr709, true, "mpeg2video")},
  };
  std::printf("%-28s %10s %10s %10s\n", "case (1920x1080)", "ms/pic", "cpu ms/pic", "pic/s");
  for (const Case& c : cases) {
    const std::string file =
        (dir / ("picture-" + std::string(c.spec.pixel_format) + "-" +
                std::to_string(static_cast<int>(c.spec.colour)) + (c.spec.interlaced ? "i" : "p") +
                "-" + std::to_string(frames) + ".mkv"))
            .string();
    try {
      if (!std::filesystem::exists(file)) fixtures::MakePictureClip(file, c.spec);
      std::vector<media::FramePtr> pictures;
      int field_order = AV_FIELD_PROGRESSIVE;
      fixtures::ForEachVideoPicture(file, [&](const AVFrame& f) {
        pictures.emplace_back(ff::av_frame_clone(&f));
        if (f.interlaced_frame) field_order = AV_FIELD_TT;
      });
      double best_wall = 1e9, best_cpu = 1e9;
      for (int run = 0; run < kRepeats; ++run) {
        engine::TPictureConformer conformer(AV_PIX_FMT_YUV420P, engine::TDeinterlaceMode::Auto,
                                            field_order);
        int out = 0;
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (const media::FramePtr& p : pictures) {
          conformer.Send(p.get());
          while (conformer.Next()) ++out;
        }
        conformer.Send(nullptr);
        while (conformer.Next()) ++out;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;
        if (conformer.Failed() || out != static_cast<int>(pictures.size())) {
          std::fprintf(stderr, "%s: %s (%d of %zu pictures)\n", c.name, conformer.Error().c_str(),
                       out, pictures.size());
          return 1;
        }
        best_wall = std::min(best_wall, wall);
        best_cpu = std::min(best_cpu, cpu);
      }
      const double n = static_cast<double>(pictures.size());
      std::printf("%-28s %10.3f %10.3f %10.1f\n", c.name, best_wall * 1000 / n, best_cpu * 1000 / n,
                  best_wall > 0 ? n / best_wall : 0.0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", c.name, e.what());
      return 1;
    }
  }
  return 0;
}
