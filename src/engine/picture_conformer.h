// Decoded pictures made fit for an encoder that takes one pixel format in BT.709 SDR colours:
// deinterlacing (bwdif, one picture out per picture in), then HDR (PQ, HLG) tone mapping to
// BT.709 SDR (zscale + tonemap), BT.2020 to BT.709 gamut conversion, matrix and range to BT.709
// limited, and the pixel format, alpha composed onto black. Everything is decided from each
// picture's own properties; a picture that needs nothing passes through untouched, without a
// filter graph. Used on the conversion thread only.
#pragma once

#include <string>

#include "media/ff_ptr.h"
#include "media/ffapi.h"

namespace trelvix::engine {

enum class TDeinterlaceMode { Off, Auto, On };

// "off", "auto", "on" (also "0" and "1"); false for anything else.
bool ParseDeinterlaceMode(const std::string& text, TDeinterlaceMode& mode);

// The biggest picture that enters the floating-point stage of tone mapping: larger ones are
// scaled down to fit first (the output is far smaller anyway).
inline constexpr int kToneMapMaxWidth = 1920;
inline constexpr int kToneMapMaxHeight = 1080;
// The size a picture of width x height has after the conformer when it is tone-mapped (the same
// when it fits the float stage, else scaled down to fit, even sides).
void ToneMapSize(int& width, int& height);
// Whether a transfer characteristic (AVColorTransferCharacteristic) is HDR: PQ or HLG.
bool IsHdrTransfer(int transfer);

class TPictureConformer {
 public:
  // `target`: the pixel format pictures leave in (AV_PIX_FMT_NONE: each keeps its own format and
  // colours; only deinterlacing applies). `field_order`: the stream's (AVFieldOrder); an
  // interlaced one deinterlaces every picture in Auto mode, not only those flagged.
  TPictureConformer(AVPixelFormat target, TDeinterlaceMode mode, int field_order);

  // Hands in a decoded picture (null: the end of the stream; held pictures come out). The
  // picture is not written and must stay valid until Next returns null.
  void Send(AVFrame* picture);
  // The next picture ready, or null. A returned picture is valid until the next call. After a
  // null, Failed() tells whether it came from a failure (Error() then says which).
  AVFrame* Next();

  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  // True once, after the first HDR or wide-gamut picture, when the library lacks the filters
  // for tone mapping (such pictures are then converted in format only): the caller says so.
  bool TakeToneMapNotice() {
    const bool n = tonemap_missing_ && !tonemap_noticed_;
    if (n) tonemap_noticed_ = true;
    return n;
  }

  // The filter chain a picture needs (empty: none), from its properties; exposed for tests.
  std::string ChainFor(const AVFrame& picture);

 private:
  struct TKey {
    int format = -1, width = 0, height = 0, range = 0, matrix = 0, primaries = 0, transfer = 0;
    bool deinterlace = false;
    bool operator==(const TKey&) const = default;
  };
  TKey KeyOf(const AVFrame& picture);
  bool Build(const AVFrame& picture, const std::string& chain);
  void Fail(const AVFrame& picture, int err);
  AVFrame* Finish(AVFrame* out);

  AVPixelFormat target_;
  TDeinterlaceMode mode_;
  bool stream_interlaced_;
  bool seen_interlaced_ = false;  // Auto: once a picture was flagged, the deinterlacer stays
  bool tonemap_missing_ = false;
  bool tonemap_checked_ = false;
  bool tonemap_noticed_ = false;
  media::FilterGraphPtr graph_;
  AVFilterContext* src_ = nullptr;   // owned by graph_
  AVFilterContext* sink_ = nullptr;  // owned by graph_
  TKey key_;
  bool have_key_ = false;       // key_ is that of the current chain (worked out for a picture)
  bool needs_graph_ = false;    // pictures of key_ go through the graph
  bool hdr_chain_ = false;      // the graph tone-maps
  bool draining_ = false;       // the graph got its end and gives up what it holds
  AVFrame* pending_ = nullptr;  // the picture to go in once draining is over
  bool pending_end_ = false;    // the end of the stream was sent
  media::FramePtr out_;         // the picture handed out last
  std::string error_;
};

}  // namespace trelvix::engine
