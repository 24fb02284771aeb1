/*
 * Turns a text subtitle track stored inside a media file into the lines of an SRT or ASS file,
 * then loads them into a timetable the way a subtitle file's lines are loaded.
 * ReadEmbeddedSubtitleLines opens the file, checks that the stream is a text subtitle track, reads
 * only that stream's packets and formats each cue. LoadEmbeddedSubtitles passes the lines to
 * LoadTXTLines and caps each row's text. The async wrappers run this on a worker thread.
 * TEmbeddedSubtitleRead shares its cancel flag with the demuxer's interrupt callback and with the
 * read loop, and both poll it.
 */
#include "subtitles/embedded_subtitles.h"

#include <algorithm>
#include <cstdio>

#include "media/ff_ptr.h"
#include "media/ff_utils.h"
#include "media/ffapi.h"
#include "media/unicode_io.h"

namespace trelvix::subtitles {
namespace {

// SubStation cues in a container hold the fields of an events line without its start and end:
// ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text. The synthetic lines
// put the start and end in front of them, after a field that stands where a file has
// "Dialogue: 0".
constexpr char kAssFormatLine[] =
    "Format: Marked, Start, End, ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, "
    "Text";

// Longest row text kept, in QString characters.
constexpr int kMaxCueText = 255;

// The demuxer's interrupt callback: a set flag abandons opening and reading.
int Cancelled(void* flag) {
  // A nonzero return makes the demuxer abandon the blocking call in progress.
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

TEmbeddedTrackLines GivenUp(const std::string& file_name) {
  TEmbeddedTrackLines out;
  out.Error = QStringLiteral("%1: reading given up").arg(QString::fromStdString(file_name));
  return out;
}

bool IsAss(AVCodecID id) {
  return id == AV_CODEC_ID_ASS || id == AV_CODEC_ID_SSA;
}

// The cue text of a packet; mov_text cues start with their length in two bytes, big-endian,
// and carry style boxes after the text.
QString CueText(AVCodecID id, const AVPacket& pkt) {
  const char* data = reinterpret_cast<const char*>(pkt.data);
  int size = pkt.size;
  if (id == AV_CODEC_ID_MOV_TEXT) {
    if (size < 2) return {};
    // For bytes 00 05 'H' 'e' 'l' 'l' 'o' followed by a style box, len is 5 and the text is
    // "Hello". The min stops a length prefix larger than the packet from reading past it.
    const int len = (pkt.data[0] << 8) | pkt.data[1];
    data += 2;
    size = std::min(len, size - 2);
  }
  while (size > 0 && data[size - 1] == '\0') --size;
  // Carriage returns are dropped so CRLF cues split cleanly on '\n' later.
  QString text = QString::fromUtf8(data, size);
  text.remove(u'\r');
  return text;
}

QString SrtTime(int64_t ms) {
  char buf[32];
  // 3723456 ms gives "01:02:03,456".
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return QString::fromLatin1(buf);
}

QString AssTime(int64_t ms) {
  char buf[32];
  // ASS times use centiseconds, truncated, with unpadded hours: 3723456 ms gives "1:02:03.45".
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%02lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms / 10 % 100));
  return QString::fromLatin1(buf);
}

}  // namespace

bool IsTextSubtitleCodec(const std::string& codec_name) {
  // Compared against codec descriptor names such as "subrip" and "mov_text".
  for (const char* name : {"subrip", "srt", "ass", "ssa", "mov_text", "webvtt", "text"})
    if (codec_name == name) return true;
  return false;
}

TEmbeddedTrackLines ReadEmbeddedSubtitleLines(const std::string& file_name, int stream_index,
                                              const std::atomic<bool>* cancel) {
  TEmbeddedTrackLines out;
  media::InputFormatPtr ctx;
  media::UnicodeIOPtr io;
  // The callback takes a void*; Cancelled only loads through it, so casting away const does not
  // write.
  const AVIOInterruptCB interrupt{Cancelled, const_cast<std::atomic<bool>*>(cancel)};
  const int ret = media::OpenInputFile(ctx, io, media::LibFileName(file_name), nullptr, nullptr,
                                       cancel ? &interrupt : nullptr);
  // Cancellation is checked before the open result, so a cancelled open reports "given up" rather
  // than a library error.
  if (cancel && cancel->load()) return GivenUp(file_name);
  if (ret < 0) {
    out.Error = QString::fromStdString(media::LibErrorText(file_name, ret));
    return out;
  }
  // The index is checked before ctx->streams is read.
  if (stream_index < 0 || stream_index >= static_cast<int>(ctx->nb_streams) ||
      ctx->streams[stream_index]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
    out.Error = QStringLiteral("%1: stream #%2 is not a subtitle track")
                    .arg(QString::fromStdString(file_name))
                    .arg(stream_index);
    return out;
  }
  AVStream* st = ctx->streams[stream_index];
  const AVCodecID id = st->codecpar->codec_id;
  const AVCodecDescriptor* desc = ff::avcodec_descriptor_get(id);
  if (!desc || !IsTextSubtitleCodec(desc->name)) {
    out.Error = QStringLiteral("%1: stream #%2 holds %3 subtitles, not text")
                    .arg(QString::fromStdString(file_name))
                    .arg(stream_index)
                    .arg(desc ? desc->name : "unknown");
    return out;
  }
  // Other streams are discarded so the demuxer can drop their packets; the loop still checks
  // stream_index.
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    ctx->streams[i]->discard = int(i) == stream_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

  const bool ass = IsAss(id);
  // The extension goes with the lines to LoadTXTLines.
  out.Extension = ass ? QStringLiteral(".ASS") : QStringLiteral(".SRT");
  if (ass) {
    // The format line begins with Marked, and each Dialogue line's leading "0" fills that field.
    out.Lines << QStringLiteral("[Events]") << QString::fromLatin1(kAssFormatLine);
  }
  // Cue times on the file's time line, which starts at the container's start time.
  const int64_t origin_us = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
  media::PacketPtr pkt = media::MakePacket();
  int cue = 0;
  while (!(cancel && cancel->load()) && ff::av_read_frame(ctx.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == stream_index) {
      // pts is preferred and dts is the fallback; a packet with neither is skipped.
      const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      const QString text = CueText(id, *pkt);
      if (ts != AV_NOPTS_VALUE && !text.trimmed().isEmpty()) {
        // A pts of 90000 with a 1/90000 time base rescales to 1000000 µs, which is 1000 ms when
        // the origin is 0. Cues before the container start clamp to 0.
        const int64_t start_ms = std::max<int64_t>(
            0, (ff::av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) - origin_us) / 1000);
        // An unknown or negative duration clamps to 0, so the end equals the start.
        const int64_t end_ms =
            start_ms +
            std::max<int64_t>(0, ff::av_rescale_q(pkt->duration, st->time_base, {1, 1000}));
        if (ass) {
          // When end equals start, the ASS End field is left empty.
          out.Lines << QStringLiteral("Dialogue: 0,") + AssTime(start_ms) + u',' +
                           (end_ms > start_ms ? AssTime(end_ms) : QString()) + u',' + text;
        } else {
          // Cue numbers count only cues that are written, starting at 1.
          out.Lines << QString::number(++cue)
                    << SrtTime(start_ms) + QStringLiteral(" --> ") + SrtTime(end_ms);
          // A blank line inside a cue would end it: such lines are left out.
          for (const QString& line : text.split(u'\n'))
            if (!line.trimmed().isEmpty()) out.Lines << line;
          // The blank line ends the SRT cue.
          out.Lines << QString();
        }
      }
    }
    // Each packet is unreferenced so its buffers are released before the packet is reused.
    ff::av_packet_unref(pkt.get());
  }
  // A cancel during reading discards the lines read so far.
  if (cancel && cancel->load()) return GivenUp(file_name);
  return out;
}

TEmbeddedSubtitles LoadEmbeddedSubtitles(const std::string& file_name, int stream_index,
                                         double frame_rate, const std::atomic<bool>* cancel) {
  TEmbeddedSubtitles r;
  TEmbeddedTrackLines lines = ReadEmbeddedSubtitleLines(file_name, stream_index, cancel);
  if (!lines.Error.isEmpty()) {
    r.Error = lines.Error;
    return r;
  }
  // Longer rows are cut to their first kMaxCueText characters.
  r.Result = LoadTXTLines(lines.Lines, lines.Extension, frame_rate, r.Timetable);
  // A cue is one row; it keeps the bound a row taken from one line of a file has.
  for (int i = 0; i < r.Timetable.Count(); ++i)
    if (r.Timetable.Row(i).Text.size() > kMaxCueText)
      r.Timetable.SetText(i, r.Timetable.Row(i).Text.left(kMaxCueText));
  return r;
}

std::future<TEmbeddedSubtitles> LoadEmbeddedSubtitlesAsync(const std::string& file_name,
                                                           int stream_index, double frame_rate) {
  // With no cancel flag this read runs to the end. The returned std::async future waits for it
  // when destroyed.
  return std::async(std::launch::async, LoadEmbeddedSubtitles, file_name, stream_index, frame_rate,
                    nullptr);
}

TEmbeddedSubtitleRead::TEmbeddedSubtitleRead(const std::string& file_name, int stream_index,
                                             double frame_rate, TDone done)
    : worker_(std::async(std::launch::async, [this, file_name, stream_index, frame_rate,
                                              done = std::move(done)] {
        // The worker reads through this object's cancel_, so the object must outlive the worker;
        // the destructor ensures this by waiting.
        TEmbeddedSubtitles r = LoadEmbeddedSubtitles(file_name, stream_index, frame_rate, &cancel_);
        // done runs on the worker thread and is skipped once cancellation has been requested.
        if (!cancel_.load() && done) done(std::move(r));
      })) {}

TEmbeddedSubtitleRead::~TEmbeddedSubtitleRead() {
  // Setting the flag first lets the wait end soon, because the open and the read loop both poll
  // it.
  cancel_.store(true);
  if (worker_.valid()) worker_.wait();
}

}  // namespace trelvix::subtitles
