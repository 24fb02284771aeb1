// Properties of one picture copied onto a frame the engine reuses from picture to picture.
#pragma once

#include "media/ffapi.h"

namespace trelvix::engine {

// Makes dst's properties (time, flags, aspect, colour, side data, metadata) those of src. The
// library's av_frame_copy_props adds src's side data to what dst has, so a frame reused for
// picture after picture would gather every earlier picture's side data (captions repeated,
// memory growing with the film); here dst's own side data and metadata go first. False when
// out of memory.
bool ReplaceFrameProps(AVFrame* dst, const AVFrame* src);

}  // namespace trelvix::engine
