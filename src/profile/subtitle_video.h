// What the subtitle burn-in needs to know of a probed video, worked out the same way for the
// window and the headless converter: the frame rate for frame-numbered subtitle files (the first
// video stream's average rate, else 25; a file that states its own rate uses that instead), the
// shape of its pixels as the converted picture shows them and the height of that picture.
// Main thread.
#pragma once

#include "subtitles/subtitle_settings.h"

namespace trelvix::decoder {
class TCustomDecoder;
}

namespace trelvix::profile {

// The height of the converted picture (the profile's frame size).
inline constexpr int kShownPictureHeight = 320;

subtitles::TSubtitleVideo SubtitleVideo(decoder::TCustomDecoder& probe);

}  // namespace trelvix::profile
