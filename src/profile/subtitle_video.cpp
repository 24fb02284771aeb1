#include "profile/subtitle_video.h"

#include <cmath>

#include "decoder/custom_decoder.h"
#include "subtitles/subtitle_loader.h"

namespace trelvix::profile {

subtitles::TSubtitleVideo SubtitleVideo(decoder::TCustomDecoder& probe) {
  subtitles::TSubtitleVideo video;
  video.FrameRate = subtitles::kDefaultSubtitleFrameRate;
  video.ShownHeight = kShownPictureHeight;
  if (probe.FirstVideoStreamIndex() < 0) return video;
  const decoder::TVideoStreamInfo info = probe.FirstVideoStreamInfo();
  const decoder::TAVRational avg = info.AvgFrameRate;
  if (avg.num > 0 && avg.den > 0) {
    const double fps = double(avg.num) / avg.den;
    if (std::isfinite(fps) && fps >= 1 && fps <= 1000) video.FrameRate = fps;
  }
  // The converted picture keeps the video's display aspect: a pixel shows as wide as the display
  // aspect over the picture's own shape.
  if (info.Width > 0 && info.Height > 0 && std::isfinite(info.AspectRatio) &&
      info.AspectRatio > 0) {
    const double pixel = double(info.AspectRatio) * info.Height / info.Width;
    if (pixel >= 0.25 && pixel <= 4) video.PixelAspect = pixel;
  }
  return video;
}

}  // namespace trelvix::profile
