// The description of a video stream's pictures for the file information: pixel format, bit
// depth and chroma layout, range, colour primaries, transfer and matrix, HDR kind and
// interlacing, from the stream's parameters.
#pragma once

#include <string>

struct AVCodecParameters;

namespace trelvix::decoder {

// "yuv420p10le, 10-bit 4:2:0, limited range, primaries bt2020, transfer smpte2084, matrix
// bt2020nc, HDR PQ, progressive". Unknown values are named "unspecified".
std::string PictureDescription(const AVCodecParameters& par);

}  // namespace trelvix::decoder
