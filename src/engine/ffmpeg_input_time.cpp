// The time line of the inputs as packets are read: leaps of the time stamps judged as one clock
// jumping for every stream of a file (removed) or a gap in one stream (kept), and the end of an
// input's packets (a failed byte stream, or a file that ends early).
#include <algorithm>
#include <cstdlib>

#include "engine/ffmpeg.h"
#include "engine/ffmpeg_messages.h"
#include "engine/transcode_streams.h"
#include "media/ff_load.h"
#include "media/ff_log.h"
#include "media/ff_utils.h"
#include "runtime/format.h"

namespace trelvix::engine {
namespace {

constexpr AVRational kTimeBaseQ{1, AV_TIME_BASE};
// Packets held back while a leap is judged, per input file: beyond this many the streams that
// did not answer are taken as not leaping (a gap).
constexpr size_t kMaxHeldPackets = 512;
// A stream is active for the judgement of another's leap when its packets stand within this of
// where the leaping stream stood, or of where it leapt to.
constexpr int64_t kActiveWindow = 2000000;
// An input counts as ending early when the time reached falls this far short of its announced
// duration.
constexpr int64_t kEarlyEndMargin = 1000000;

bool Timed(const TAVInputStream& ist) {
  const AVMediaType t = ist.st->codecpar->codec_type;
  return t == AVMEDIA_TYPE_VIDEO || t == AVMEDIA_TYPE_AUDIO;
}

void Shift(AVPacket* pkt, int64_t by_us, AVRational tb) {
  const int64_t d = ff::av_rescale_q(by_us, kTimeBaseQ, tb);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= d;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
}

}  // namespace

bool TCustomFFmpeg::JudgeLeap(TTranscodeState& r, int file_index, TAVInputStream& ist,
                              AVPacket* pkt) {
  using TVerdict = TLeapJudge::TVerdict;
  const TAVInputFile& inf = r.input_files[file_index];
  const int index = inf.ist_index + ist.index;
  TLeapJudge& judge = r.leap_judges[file_index];
  const int64_t dts = pkt->dts == AV_NOPTS_VALUE
                          ? kNoTime
                          : ff::av_rescale_q(pkt->dts, ist.st->time_base, kTimeBaseQ);
  const int64_t leap = Timed(ist) && !Fcopy_ts ? PacketLeap(ist.clock, dts) : 0;
  // Holds the packet back; it was stored after the jump when its stream leapt, or (streams
  // without a time line of their own, such as subtitles) when its time lies past the leap.
  const auto hold = [&] {
    bool jumped = judge.Leapt(index);
    if (!Timed(ist) && dts != kNoTime) {
      const int64_t middle = judge.From() + judge.Delta() / 2;
      jumped = judge.Delta() > 0 ? dts >= middle : dts <= middle;
    }
    media::PacketPtr held = media::MakePacket();
    if (!held) throw FFmpegException(msg::kMallocFail);
    ff::av_packet_move_ref(held.get(), pkt);
    r.held[file_index].push_back({std::move(held), jumped});
  };

  if (judge.Pending()) {
    // While a leap is judged every packet of the file waits; the first packet of each stream
    // waited for tells whether it leapt alike.
    const TVerdict v = judge.Waits(index) ? judge.Observe(index, dts, leap) : TVerdict::Pending;
    hold();
    if (v != TVerdict::Pending) {
      ReleaseHeld(r, file_index, static_cast<int>(v));
    } else if (r.held[file_index].size() >= kMaxHeldPackets) {
      judge.Close();
      ReleaseHeld(r, file_index, static_cast<int>(TVerdict::Gap));
    }
    return true;
  }
  if (leap == 0) return false;

  // The other streams that are going now: a stream that ended long ago has no say.
  const int64_t from = ist.clock.next_dts;
  const int64_t to = from + leap;
  std::vector<int> others;
  for (int k = 0; k < inf.nb_streams; ++k) {
    const int j = inf.ist_index + k;
    const TAVInputStream& o = *r.ist[j];
    if (j == index || o.discard || !Timed(o) || o.clock.next_dts == kNoTime) continue;
    if (std::llabs(o.clock.next_dts - from) <= kActiveWindow ||
        std::llabs(o.clock.next_dts - to) <= kActiveWindow)
      others.push_back(j);
  }
  r.leap_stream[file_index] = index;
  const TVerdict v = judge.Open(index, from, leap, std::move(others));
  hold();
  if (v != TVerdict::Pending) ReleaseHeld(r, file_index, static_cast<int>(v));
  return true;
}

void TCustomFFmpeg::ReleaseHeld(TTranscodeState& r, int file_index, int verdict) {
  const TLeapJudge& judge = r.leap_judges[file_index];
  const int64_t delta = judge.Delta();
  std::deque<TTranscodeState::THeldPacket>& held = r.held[file_index];
  const TAVInputFile& inf = r.input_files[file_index];
  const auto stream_of = [&](const AVPacket* p) -> TAVInputStream* {
    return p->stream_index < inf.nb_streams ? r.ist[inf.ist_index + p->stream_index].get()
                                            : nullptr;
  };
  if (verdict == static_cast<int>(TLeapJudge::TVerdict::SharedJump)) {
    // One clock jumped for every stream: the file's time line goes on where it was.
    Finput_files_ts_offset[file_index] -= delta;
    if (Fverbose >= 3)
      LogF(media::llVerbose, msg::kDiscontinuity, static_cast<int>(delta),
           static_cast<int>(Finput_files_ts_offset[file_index]));
    for (TTranscodeState::THeldPacket& h : held)
      if (TAVInputStream* s = stream_of(h.pkt.get()); s && h.jumped)
        Shift(h.pkt.get(), delta, s->st->time_base);
  } else if (r.leap_stream[file_index] >= 0) {
    TAVInputStream& s = *r.ist[r.leap_stream[file_index]];
    const int64_t middle = judge.From() + delta / 2;
    const auto dts_of = [&](const AVPacket* p) {
      return p->dts == AV_NOPTS_VALUE ? kNoTime
                                      : ff::av_rescale_q(p->dts, s.st->time_base, kTimeBaseQ);
    };
    const auto past_leap = [&](int64_t t) { return delta > 0 ? t >= middle : t <= middle; };
    // Did the stream come back after the leap? Then the leap was one damaged value.
    bool first = true, came_back = false;
    for (const TTranscodeState::THeldPacket& h : held) {
      if (stream_of(h.pkt.get()) != &s) continue;
      const int64_t t = dts_of(h.pkt.get());
      if (!first && t != kNoTime && !past_leap(t)) came_back = true;
      first = false;
    }
    const bool gap =
        !came_back && delta > 0 && delta <= static_cast<int64_t>(Fdts_delta_threshold * 1000000.0);
    if (gap) {
      // A gap in one stream: its time stamps stay, so the last picture is held, or silence
      // inserted, over it.
      if (Fverbose >= 0)
        LogF(media::llInfo, msg::kStreamGap, s.file_index, s.index, delta / 1e6,
             judge.From() / 1e6);
    } else {
      // A value that leapt and came back, a step back, or a leap far beyond any gap, in one
      // stream alone, is damaged: those packets lose their time stamps and the stream's own
      // count goes on.
      for (TTranscodeState::THeldPacket& h : held) {
        if (stream_of(h.pkt.get()) != &s) continue;
        const int64_t t = dts_of(h.pkt.get());
        if (!came_back || (t != kNoTime && past_leap(t))) h.pkt->dts = h.pkt->pts = AV_NOPTS_VALUE;
      }
    }
  }
  r.leap_stream[file_index] = -1;
  r.leap_judges[file_index].Close();
  while (!held.empty()) {
    r.released.emplace_back(file_index, std::move(held.front().pkt));
    held.pop_front();
  }
}

void TCustomFFmpeg::EndOfInput(TTranscodeState& r, int file_index, int ret) {
  AVFormatContext* ic = Finput_files[file_index].ctx.get();
  AVIOContext* pb = ic->pb;
  const std::string& name = Finput_files[file_index].file_name;
  const int64_t pos = pb ? ff::avio_seek(pb, 0, SEEK_CUR) : -1;
  const TAVInputFile& inf = r.input_files[file_index];
  int64_t reached = kNoTime;
  bool limited = false;
  for (int k = 0; k < inf.nb_streams; ++k) {
    const TAVInputStream& s = *r.ist[inf.ist_index + k];
    if (s.discard) continue;
    reached = std::max(reached, s.clock.read_until);
    limited = limited || s.is_past_recording_time;
  }
  // Times as the file has them (without the offset this conversion adds).
  const int64_t file_reached =
      reached == kNoTime ? 0 : reached - Finput_files_ts_offset[file_index];
  // The byte stream failed (not the damaged data a demuxer resyncs over, which ends in EOF or is
  // skipped): the conversion stops, and leaves no output.
  const int io_error = pb && pb->error < 0 && pb->error != AVERROR_EOF ? pb->error
                       : ret == AVERROR(EIO)                           ? ret
                                                                       : 0;
  if (io_error) {
    FReadError = true;
    throw FFmpegException(runtime::Format(msg::kReadError, name.c_str(),
                                          static_cast<long long>(pos), file_reached / 1e6,
                                          media::ErrorCodeText(io_error).c_str()));
  }
  if (limited || ic->duration == AV_NOPTS_VALUE || ic->duration <= 0) return;
  const int64_t start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
  if (file_reached + kEarlyEndMargin < start + ic->duration) {
    FEndWarning = runtime::Format(msg::kEndedEarly, name.c_str(), static_cast<long long>(pos),
                                  (file_reached - start) / 1e6, ic->duration / 1e6);
    media::TFFLogger::Post(this, media::llWarning, FEndWarning);
  }
}

void TCustomFFmpeg::CheckSomethingWritten() {
  // Only outputs that were to carry pictures or sound count.
  bool expects = false;
  for (int j = 0; j < Fnb_output_files; ++j)
    for (const TOutputStreamSetup& s : Foutput_files[j]->streams) {
      const AVMediaType t = s.st ? s.st->codecpar->codec_type : AVMEDIA_TYPE_UNKNOWN;
      expects = expects || t == AVMEDIA_TYPE_VIDEO || t == AVMEDIA_TYPE_AUDIO;
    }
  if (!expects || Fvideo_size + Faudio_size > 0) return;
  const std::string& name = Fnb_input_files > 0 ? Finput_files[0].file_name : std::string();
  throw FFmpegException(runtime::Format(msg::kNothingRead, name.c_str()));
}

}  // namespace trelvix::engine
