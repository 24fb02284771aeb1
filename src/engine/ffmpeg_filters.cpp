// The video filter graphs ("vfilters"), one per output stream: buffer source -> [crop] -> [scale]
// -> the user's chain -> [scale to an encoder already open] -> buffer sink that offers only the
// encoder's pixel format.
#include "engine/ffmpeg.h"
#include "engine/ffmpeg_messages.h"
#include "engine/transcode_streams.h"
#include "media/ff_log.h"
#include "media/ff_utils.h"
#include "runtime/format.h"

namespace trelvix::engine {

// Builds a fresh graph into ost.filter_graph, and every failure throws through `fail`. With `fit`
// the encoder's width and height stay fixed and a last scaler forces the chain's output to them;
// without it the encoder takes the size the configured sink reports.
void TCustomFFmpeg::BuildVideoFilters(TAVOutputStream& ost, TAVInputStream& ist, bool fit) {
  using runtime::Format;
  AVCodecContext* enc = ost.enc;
  const AVCodecParameters* par = ist.st->codecpar;
  int err = 0;
  // A negative code adds its error text to the message; zero or a positive code gives the message
  // alone.
  const auto fail = [&](int code) {
    throw FFmpegException(code < 0 ? std::string(msg::kFiltersFail) + media::ErrorCodeText(code)
                                   : std::string(msg::kFiltersFailNoText));
  };
  ost.filter_graph.reset(ff::avfilter_graph_alloc());
  AVFilterGraph* graph = ost.filter_graph.get();
  if (!graph) fail(AVERROR(ENOMEM));
  // A zero numerator means the pixel aspect is unknown, and it is passed on as 0/1.
  AVRational sar = par->sample_aspect_ratio.num ? par->sample_aspect_ratio : AVRational{0, 1};
  // Pictures arrive turned upright.
  int coded_w = par->width, coded_h = par->height;
  if (Fconform_picture && IsHdrTransfer(par->color_trc)) ToneMapSize(coded_w, coded_h);
  const TPictureSize in = TurnedSize(ist.rotation.Rotation(), coded_w, coded_h);
  // A turn that swaps the sides swaps the pixel aspect too: 4/3 becomes 3/4.
  if (sar.num && ist.rotation.Rotation().SwapsSides()) sar = {sar.den, sar.num};
  // With Fconform_picture the source declares the encoder's pixel format rather than the stream's.
  // A non-positive aspect denominator is written as 1.
  const std::string src_args =
      Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", in.width, in.height,
             Fconform_picture ? static_cast<int>(enc->pix_fmt) : par->format, ist.st->time_base.num,
             ist.st->time_base.den, sar.num, sar.den > 0 ? sar.den : 1);
  AVFilterContext* src = nullptr;
  AVFilterContext* sink = nullptr;
  if ((err = ff::avfilter_graph_create_filter(&src, ff::avfilter_get_by_name("buffer"), "src",
                                              src_args.c_str(), nullptr, graph)) < 0)
    fail(err);
  if ((err = ff::avfilter_graph_create_filter(&sink, ff::avfilter_get_by_name("buffersink"), "out",
                                              nullptr, nullptr, graph)) < 0)
    fail(err);
  // The sink takes this one format only, so format negotiation must end the chain in the encoder's
  // pixel format.
  const AVPixelFormat fmts[] = {enc->pix_fmt};
  if ((err = ff::av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(fmts),
                                sizeof fmts, AV_OPT_SEARCH_CHILDREN)) < 0)
    fail(err);
  const auto create = [&](const char* name, const char* label, const std::string& args) {
    AVFilterContext* f = nullptr;
    if ((err = ff::avfilter_graph_create_filter(&f, ff::avfilter_get_by_name(name), label,
                                                args.c_str(), nullptr, graph)) < 0)
      fail(err);
    return f;
  };
  AVFilterContext* last = src;
  // Links the tail's first output to the new filter's first input, and the new filter becomes the
  // tail.
  const auto append = [&](const char* name, const std::string& args) {
    AVFilterContext* f = create(name, name, args);
    if ((err = ff::avfilter_link(last, 0, f, 0)) < 0) fail(err);
    last = f;
  };
  // The end the chain feeds: the sink, or a scaler in front of it to the open encoder's size.
  AVFilterContext* end = sink;
  if (fit) {
    end = create("scale", "fit", Format("w=%d:h=%d", enc->width, enc->height));
    if ((err = ff::avfilter_link(end, 0, sink, 0)) < 0) fail(err);
  }
  // The size left after cropping: a 1920x1080 input with leftBand 10 and rightBand 10 gives cw
  // 1900.
  const int cw = in.width - ost.leftBand - ost.rightBand;
  const int ch = in.height - ost.topBand - ost.bottomBand;
  if (ost.video_crop)
    append("crop", Format("w=%d:h=%d:x=%d:y=%d", cw, ch, ost.leftBand, ost.topBand));
  // A scaler is added only when the sizes differ: 1900x1080 into a 1280x720 encoder appends scale
  // w=1280:h=720.
  if (enc->width != cw || enc->height != ch)
    append("scale", Format("w=%d:h=%d", enc->width, enc->height));
  // The scalers the graph inserts by itself use these flags; the previous string is freed first.
  ff::av_freep(&graph->scale_sws_opts);
  graph->scale_sws_opts = ff::av_strdup(Format("flags=0x%X", Fsws_flags).c_str());
  // The user's chain is parsed between the tail, labelled "in", and the end, labelled "out"; with
  // no chain the tail links straight to the end.
  if (!Fvfilters.empty()) {
    media::FilterInOutPtr outputs(ff::avfilter_inout_alloc());
    media::FilterInOutPtr inputs(ff::avfilter_inout_alloc());
    if (!outputs || !inputs) fail(AVERROR(ENOMEM));
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = last;
    outputs->pad_idx = 0;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = end;
    inputs->pad_idx = 0;
    // The parser takes both lists by pointer and may change them, so they are released for the
    // call and whatever comes back is owned again and freed on every path.
    AVFilterInOut* in_raw = inputs.release();
    AVFilterInOut* out_raw = outputs.release();
    err = ff::avfilter_graph_parse_ptr(graph, Fvfilters.c_str(), &in_raw, &out_raw, nullptr);
    inputs.reset(in_raw);
    outputs.reset(out_raw);
    if (err < 0) fail(err);
  } else if ((err = ff::avfilter_link(last, 0, end, 0)) < 0) {
    fail(err);
  }
  // Only after configuration are the sink's width and height known.
  if ((err = ff::avfilter_graph_config(graph, nullptr)) < 0) fail(err);
  // The encoder takes the size the chain produced, for example a user chain that halves the
  // picture.
  if (!fit) {
    enc->width = ff::av_buffersink_get_w(sink);
    enc->height = ff::av_buffersink_get_h(sink);
  }
  ost.filter_src = src;
  ost.filter_sink = sink;
  ost.filter_frame = media::MakeFrame();
  if (!ost.filter_frame) fail(AVERROR(ENOMEM));
}

void TCustomFFmpeg::FilterVideo(TTranscodeState& r, TAVOutputStream& ost, TAVInputStream& ist,
                                AVFrame* in) {
  if (ost.filters_flushed) return;
  // A null frame marks the end of the stream: it lets the sink hand out what it still holds, and
  // after it nothing more is fed.
  if (!in) ost.filters_flushed = true;
  // With KEEP_REF the source takes its own reference, so the caller's frame stays valid.
  const int err = ff::av_buffersrc_add_frame_flags(ost.filter_src, in, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (err < 0) {
    LogF(media::llError, "%s%s", msg::kFiltersFail, media::ErrorCodeText(err).c_str());
    return;
  }
  AVFrame* filtered = ost.filter_frame.get();
  const AVRational ftb = ff::av_buffersink_get_time_base(ost.filter_sink);
  // Drains every frame ready now; the loop ends when the sink reports it needs more input or has
  // reached the end.
  while (ff::av_buffersink_get_frame(ost.filter_sink, filtered) >= 0) {
    // A frame without pts leaves the clock where it was; the clock is kept in microseconds.
    if (filtered->pts != AV_NOPTS_VALUE)
      ist.clock.pts = ff::av_rescale_q(filtered->pts, ftb, AVRational{1, AV_TIME_BASE});
    // The picture's pixel aspect reaches the encoder with the picture (video out), not here:
    // the encoder may be working on a thread of its own.
    DoVideoOut(r, ost, ist, filtered);
    // The frame must be empty again before the next call fills it.
    ff::av_frame_unref(filtered);
  }
}

}  // namespace trelvix::engine
