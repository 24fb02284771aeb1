/*
 * Gives a reused frame another frame's properties, with none of its earlier side data or metadata
 * left behind.
 */
#include "engine/frame_props.h"

#include "media/ff_load.h"

namespace trelvix::engine {

bool ReplaceFrameProps(AVFrame* dst, const AVFrame* src) {
  while (dst->nb_side_data > 0) ff::av_frame_remove_side_data(dst, dst->side_data[0]->type);
  ff::av_dict_free(&dst->metadata);
  return ff::av_frame_copy_props(dst, src) >= 0;
}

}  // namespace trelvix::engine
