/*
 * Builds a one-line description of a video picture from its codec parameters: format name,
 * first-component bit depth and chroma layout, value range, colour primaries, transfer and matrix.
 * It then adds the HDR kind judged from the transfer alone, and the field order. Layout reads the
 * chroma subsampling shifts of the format descriptor, and Named turns missing names into
 * "unspecified".
 */
#include "decoder/picture_description.h"

#include "media/ffapi.h"
#include "runtime/format.h"

namespace trelvix::decoder {
namespace {

const char* Named(const char* name) {
  // Both a null pointer and an empty name become "unspecified".
  return name && *name ? name : "unspecified";
}

std::string Layout(const AVPixFmtDescriptor* d) {
  // Palette formats return here, so they never get the alpha suffix.
  if (d->flags & AV_PIX_FMT_FLAG_PAL) return "palette";
  std::string s;
  // The chroma shifts map to J:a:b notation: w 1 and h 1 (chroma halved both ways) give 4:2:0. Any
  // pair not listed falls through to 4:1:0, and two or fewer components count as grey.
  if (d->flags & AV_PIX_FMT_FLAG_RGB)
    s = "RGB";
  else if (d->nb_components <= 2)
    s = "grey";
  else if (d->log2_chroma_w == 1 && d->log2_chroma_h == 1)
    s = "4:2:0";
  else if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0)
    s = "4:2:2";
  else if (d->log2_chroma_w == 0 && d->log2_chroma_h == 0)
    s = "4:4:4";
  else if (d->log2_chroma_w == 0 && d->log2_chroma_h == 1)
    s = "4:4:0";
  else if (d->log2_chroma_w == 2 && d->log2_chroma_h == 0)
    s = "4:1:1";
  else
    s = "4:1:0";
  if (d->flags & AV_PIX_FMT_FLAG_ALPHA) s += " with alpha";
  return s;
}

}  // namespace

std::string PictureDescription(const AVCodecParameters& par) {
  const auto fmt = static_cast<AVPixelFormat>(par.format);
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(fmt);
  std::string s = Named(ff::av_get_pix_fmt_name(fmt));
  // Without a descriptor, only the name is given. With one, for example, yuv420p10le yields
  // "yuv420p10le, 10-bit 4:2:0".
  if (d) s += runtime::Format(", %d-bit %s", d->comp[0].depth, Layout(d).c_str());
  // The YUVJ formats count as full range even when color_range is unset.
  const bool full = par.color_range == AVCOL_RANGE_JPEG || fmt == AV_PIX_FMT_YUVJ420P ||
                    fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P ||
                    fmt == AV_PIX_FMT_YUVJ440P || fmt == AV_PIX_FMT_YUVJ411P;
  s += full                                  ? ", full range"
       : par.color_range == AVCOL_RANGE_MPEG ? ", limited range"
                                             : ", range unspecified";
  // Unspecified values skip the name lookup, and a value the library has no name for also prints
  // "unspecified" through Named.
  s += runtime::Format(
      ", primaries %s, transfer %s, matrix %s",
      par.color_primaries == AVCOL_PRI_UNSPECIFIED
          ? "unspecified"
          : Named(ff::av_color_primaries_name(par.color_primaries)),
      par.color_trc == AVCOL_TRC_UNSPECIFIED ? "unspecified"
                                             : Named(ff::av_color_transfer_name(par.color_trc)),
      par.color_space == AVCOL_SPC_UNSPECIFIED ? "unspecified"
                                               : Named(ff::av_color_space_name(par.color_space)));
  // Only PQ and HLG transfers count as HDR; every other transfer, unspecified included, is
  // reported as SDR.
  s += par.color_trc == AVCOL_TRC_SMPTE2084      ? ", HDR PQ"
       : par.color_trc == AVCOL_TRC_ARIB_STD_B67 ? ", HDR HLG"
                                                 : ", SDR";
  switch (par.field_order) {
    case AV_FIELD_PROGRESSIVE:
      s += ", progressive";
      break;
    case AV_FIELD_TT:
    case AV_FIELD_TB:
      s += ", interlaced (top field first)";
      break;
    case AV_FIELD_BB:
    case AV_FIELD_BT:
      s += ", interlaced (bottom field first)";
      break;
    // AV_FIELD_UNKNOWN and any value not listed above end here.
    default:
      s += ", interlacing unspecified";
      break;
  }
  return s;
}

}  // namespace trelvix::decoder
