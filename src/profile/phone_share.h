// The description of a finished video for the page the phone opens: its name, its duration and
// a small picture from it, read with the decoder. Only a file the decoder opens as an MP4 with a
// video or audio track is described; anything else is refused with a reason.
#pragma once

#include <optional>
#include <string>

#include "decoder/ff_decoder.h"
#include "serve/served_file.h"

namespace trelvix::profile {

// The picture's width on the page (the height follows the video's shape).
inline constexpr int kPhonePictureWidth = 320;

// `decoder` must have its libraries loaded; it is left without a file. Nothing, with `error`
// set, when the file cannot be served.
std::optional<serve::TServedFile> DescribeForPhone(decoder::TFFDecoder& decoder,
                                                   const std::string& path, std::string& error);

}  // namespace trelvix::profile
