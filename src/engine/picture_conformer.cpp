#include "engine/picture_conformer.h"

#include <algorithm>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include "media/ff_utils.h"
#include "runtime/format.h"

namespace trelvix::engine {
namespace {

using runtime::Format;

// Linear light 1.0 is this many nits in the floating-point stage; SDR white is there.
constexpr double kNominalPeakNits = 100.0;
// The peak assumed for HDR pictures that carry no light-level metadata (the common grade).
constexpr double kDefaultHdrPeakNits = 1000.0;

bool IsFullRangeFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

bool IsRgbLike(const AVPixFmtDescriptor* d) {
  return d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

// The matrix a YUV picture was made with: its own when tagged, else the usual one for its size
// and primaries.
int MatrixOf(const AVFrame& p) {
  if (p.colorspace != AVCOL_SPC_UNSPECIFIED && p.colorspace != AVCOL_SPC_RESERVED)
    return p.colorspace;
  if (p.color_primaries == AVCOL_PRI_BT2020) return AVCOL_SPC_BT2020_NCL;
  return p.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

int PrimariesOf(const AVFrame& p) {
  if (p.color_primaries != AVCOL_PRI_UNSPECIFIED && p.color_primaries != AVCOL_PRI_RESERVED)
    return p.color_primaries;
  if (p.colorspace == AVCOL_SPC_BT2020_NCL || p.colorspace == AVCOL_SPC_BT2020_CL)
    return AVCOL_PRI_BT2020;
  return AVCOL_PRI_BT709;
}

int TransferOf(const AVFrame& p) {
  if (p.color_trc != AVCOL_TRC_UNSPECIFIED && p.color_trc != AVCOL_TRC_RESERVED) return p.color_trc;
  return AVCOL_TRC_BT709;
}

// A matrix other than BT.709 that the picture says it was made with (an untagged picture is
// taken as it is: it shows the same wherever it is not told otherwise).
bool NeedsMatrix(const AVFrame& p, const AVPixFmtDescriptor* d) {
  if (IsRgbLike(d) || (d && d->nb_components < 3)) return false;
  switch (p.colorspace) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return true;
    default:
      return false;
  }
}

// zscale's range numbers: 0 limited, 1 full.
int ZRange(const AVFrame& p) {
  return p.color_range == AVCOL_RANGE_JPEG || IsFullRangeFormat(p.format) ? 1 : 0;
}

// The peak of an HDR picture in units of the nominal peak: from its light-level metadata, else
// the usual grade.
double HdrPeak(const AVFrame& p) {
  double nits = 0;
  if (const AVFrameSideData* sd = ff::av_frame_get_side_data(&p, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
    nits = reinterpret_cast<const AVContentLightMetadata*>(sd->data)->MaxCLL;
  if (nits <= 0)
    if (const AVFrameSideData* sd =
            ff::av_frame_get_side_data(&p, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
      const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data);
      if (m->has_luminance && m->max_luminance.den) nits = av_q2d(m->max_luminance);
    }
  if (nits <= 0) nits = kDefaultHdrPeakNits;
  return std::max(1.0, nits / kNominalPeakNits);
}

const char* Name(const char* n) {
  return n ? n : "unknown";
}

}  // namespace

bool IsHdrTransfer(int transfer) {
  return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

void ToneMapSize(int& width, int& height) {
  if (width <= kToneMapMaxWidth && height <= kToneMapMaxHeight) return;
  const double s = std::min(static_cast<double>(kToneMapMaxWidth) / width,
                            static_cast<double>(kToneMapMaxHeight) / height);
  width = std::max(2, static_cast<int>(width * s) & ~1);
  height = std::max(2, static_cast<int>(height * s) & ~1);
}

bool ParseDeinterlaceMode(const std::string& text, TDeinterlaceMode& mode) {
  if (text == "off" || text == "0")
    mode = TDeinterlaceMode::Off;
  else if (text == "auto")
    mode = TDeinterlaceMode::Auto;
  else if (text == "on" || text == "1")
    mode = TDeinterlaceMode::On;
  else
    return false;
  return true;
}

TPictureConformer::TPictureConformer(AVPixelFormat target, TDeinterlaceMode mode, int field_order)
    : target_(target),
      mode_(mode),
      stream_interlaced_(field_order == AV_FIELD_TT || field_order == AV_FIELD_BB ||
                         field_order == AV_FIELD_TB || field_order == AV_FIELD_BT),
      out_(media::MakeFrame()) {}

TPictureConformer::TKey TPictureConformer::KeyOf(const AVFrame& p) {
  TKey k;
  k.format = p.format;
  k.width = p.width;
  k.height = p.height;
  k.range = p.color_range;
  k.matrix = p.colorspace;
  k.primaries = p.color_primaries;
  k.transfer = p.color_trc;
  if (p.interlaced_frame) seen_interlaced_ = true;
  k.deinterlace = mode_ == TDeinterlaceMode::On ||
                  (mode_ == TDeinterlaceMode::Auto && (stream_interlaced_ || seen_interlaced_));
  return k;
}

std::string TPictureConformer::ChainFor(const AVFrame& p) {
  const TKey k = KeyOf(p);
  std::string chain;
  const auto add = [&chain](const std::string& part) {
    if (!chain.empty()) chain += ',';
    chain += part;
  };
  // Fields are rows of the picture as decoded: they are woven into frames before anything
  // changes rows (scaling) or values.
  if (k.deinterlace && p.height >= 4)
    add(Format("bwdif=mode=send_frame:parity=auto:deint=%s",
               mode_ == TDeinterlaceMode::On || stream_interlaced_ ? "all" : "interlaced"));
  if (target_ == AV_PIX_FMT_NONE) return chain;

  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p.format));
  const char* target = Name(ff::av_get_pix_fmt_name(target_));
  if (d && (d->flags & AV_PIX_FMT_FLAG_ALPHA)) add("premultiply=inplace=1");  // onto black

  const int trc = TransferOf(p);
  const int pri = PrimariesOf(p);
  const int mat = IsRgbLike(d) ? AVCOL_SPC_RGB : MatrixOf(p);
  // The picture's own colours, told to zscale in full (the picture's tags may be partial).
  const std::string in =
      Format("tin=%d:pin=%d:min=%d:rin=%d", trc, pri, mat, IsRgbLike(d) ? 1 : ZRange(p));
  bool hdr = IsHdrTransfer(trc);
  if (hdr || pri == AVCOL_PRI_BT2020) {
    if (!tonemap_checked_) {
      tonemap_checked_ = true;
      tonemap_missing_ =
          !ff::avfilter_get_by_name("zscale") || !ff::avfilter_get_by_name("tonemap");
    }
    if (tonemap_missing_) hdr = false;
  }
  if (hdr) {
    // Tone mapping works on linear light in floating point: big pictures are made smaller
    // first, in their own format.
    int w = p.width, h = p.height;
    ToneMapSize(w, h);
    if (w != p.width || h != p.height) add(Format("scale=w=%d:h=%d", w, h));
    add(Format("zscale=%s:t=linear:npl=%g,format=gbrpf32le,zscale=p=709", in.c_str(),
               kNominalPeakNits));
    // Mobius keeps what lies within SDR as it is and rolls the highlights off up to the peak;
    // desat=0 keeps the colours of bright parts.
    add(Format("tonemap=tonemap=mobius:desat=0:peak=%g", HdrPeak(p)));
    add(Format("zscale=t=709:m=709:r=limited,format=%s", target));
  } else if (pri == AVCOL_PRI_BT2020 && !tonemap_missing_) {
    // SDR in the wide gamut: zimg converts primaries through linear light by itself.
    add(Format("zscale=%s:t=709:p=709:m=709:r=limited,format=%s", in.c_str(), target));
  } else if (NeedsMatrix(p, d) && ff::avfilter_get_by_name("zscale")) {
    add(Format("zscale=%s:m=709:r=limited,format=%s", in.c_str(), target));
  } else if (p.format != target_ || ZRange(p) != 0 || !chain.empty()) {
    if (p.format != target_ || ZRange(p) != 0) {
      std::string scale = "scale=out_range=tv:out_color_matrix=bt709";
      if (!IsRgbLike(d) && ZRange(p) != 0 && !IsFullRangeFormat(p.format)) scale += ":in_range=pc";
      add(scale);
    }
    add(Format("format=%s", target));
  }
  return chain;
}

bool TPictureConformer::Build(const AVFrame& p, const std::string& chain) {
  graph_.reset(ff::avfilter_graph_alloc());
  src_ = sink_ = nullptr;
  AVFilterGraph* g = graph_.get();
  if (!g) {
    Fail(p, AVERROR(ENOMEM));
    return false;
  }
  // Tone mapping is heavy and may use every core; the rest is light and stays on this thread
  // (the codecs have the other cores).
  g->nb_threads = chain.find("tonemap") != std::string::npos ? 0 : 1;
  const AVRational sar = p.sample_aspect_ratio.num > 0 ? p.sample_aspect_ratio : AVRational{0, 1};
  const std::string args =
      Format("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", p.width, p.height,
             p.format, AV_TIME_BASE, sar.num, sar.den > 0 ? sar.den : 1);
  int err = ff::avfilter_graph_create_filter(&src_, ff::avfilter_get_by_name("buffer"), "src",
                                             args.c_str(), nullptr, g);
  if (err >= 0)
    err = ff::avfilter_graph_create_filter(&sink_, ff::avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, g);
  const AVPixelFormat fmts[] = {target_ != AV_PIX_FMT_NONE ? target_
                                                           : static_cast<AVPixelFormat>(p.format)};
  if (err >= 0)
    err = ff::av_opt_set_bin(sink_, "pix_fmts", reinterpret_cast<const uint8_t*>(fmts), sizeof fmts,
                             AV_OPT_SEARCH_CHILDREN);
  if (err >= 0) {
    media::FilterInOutPtr outputs(ff::avfilter_inout_alloc());
    media::FilterInOutPtr inputs(ff::avfilter_inout_alloc());
    if (!outputs || !inputs) {
      err = AVERROR(ENOMEM);
    } else {
      outputs->name = ff::av_strdup("in");
      outputs->filter_ctx = src_;
      inputs->name = ff::av_strdup("out");
      inputs->filter_ctx = sink_;
      AVFilterInOut* in_raw = inputs.release();
      AVFilterInOut* out_raw = outputs.release();
      err = ff::avfilter_graph_parse_ptr(g, chain.c_str(), &in_raw, &out_raw, nullptr);
      ff::avfilter_inout_free(&in_raw);
      ff::avfilter_inout_free(&out_raw);
    }
  }
  if (err >= 0) err = ff::avfilter_graph_config(g, nullptr);
  if (err < 0) {
    Fail(p, err);
    graph_.reset();
    return false;
  }
  return true;
}

void TPictureConformer::Fail(const AVFrame& p, int err) {
  error_ = Format(
      "Cannot convert pictures of pixel format %s (%s range, primaries %s, transfer %s, matrix "
      "%s) into %s: %s",
      Name(ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(p.format))),
      Name(ff::av_color_range_name(p.color_range)),
      Name(ff::av_color_primaries_name(p.color_primaries)),
      Name(ff::av_color_transfer_name(p.color_trc)), Name(ff::av_color_space_name(p.colorspace)),
      target_ != AV_PIX_FMT_NONE ? Name(ff::av_get_pix_fmt_name(target_)) : "a progressive picture",
      media::ErrorCodeText(err).c_str());
}

void TPictureConformer::Send(AVFrame* picture) {
  if (!picture) {
    pending_ = nullptr;
    if (graph_ && !draining_) {
      ff::av_buffersrc_add_frame_flags(src_, nullptr, 0);
      draining_ = true;
    }
    return;
  }
  pending_ = picture;
  const TKey key = KeyOf(*picture);
  if (have_key_ && key == key_) return;
  // Pictures of another kind: what the old graph holds comes out first.
  if (graph_ && !draining_) {
    ff::av_buffersrc_add_frame_flags(src_, nullptr, 0);
    draining_ = true;
  }
  key_ = key;
  have_key_ = false;  // the chain is worked out when the picture goes in
}

AVFrame* TPictureConformer::Next() {
  AVFrame* out = out_.get();
  ff::av_frame_unref(out);
  if (!error_.empty()) return nullptr;
  if (draining_) {
    if (ff::av_buffersink_get_frame(sink_, out) >= 0) return Finish(out);
    graph_.reset();
    src_ = sink_ = nullptr;
    draining_ = false;
  }
  if (AVFrame* p = pending_) {
    pending_ = nullptr;
    if (!have_key_) {
      have_key_ = true;
      const std::string chain = ChainFor(*p);
      needs_graph_ = !chain.empty();
      hdr_chain_ = chain.find("tonemap") != std::string::npos;
      if (needs_graph_ && !Build(*p, chain)) return nullptr;
    }
    if (!needs_graph_) return p;
    const int err = ff::av_buffersrc_add_frame_flags(src_, p, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (err < 0) {
      Fail(*p, err);
      return nullptr;
    }
  }
  if (graph_ && ff::av_buffersink_get_frame(sink_, out) >= 0) return Finish(out);
  return nullptr;
}

AVFrame* TPictureConformer::Finish(AVFrame* out) {
  // Times go back into microseconds (a deinterlacer counts in half frames).
  if (out->pts != AV_NOPTS_VALUE)
    out->pts = ff::av_rescale_q(out->pts, ff::av_buffersink_get_time_base(sink_),
                                AVRational{1, AV_TIME_BASE});
  out->interlaced_frame = 0;
  out->top_field_first = 0;
  if (target_ != AV_PIX_FMT_NONE) {
    out->color_range = AVCOL_RANGE_MPEG;
    out->colorspace = AVCOL_SPC_BT709;
    if (hdr_chain_ || out->color_primaries == AVCOL_PRI_BT2020) {
      out->color_primaries = AVCOL_PRI_BT709;
      out->color_trc = AVCOL_TRC_BT709;
    }
    ff::av_frame_remove_side_data(out, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    ff::av_frame_remove_side_data(out, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
  }
  return out;
}

}  // namespace trelvix::engine
