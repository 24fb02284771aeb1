// A clip with two audio streams for stream switching: the video and audio of a generated clip,
// with the audio written a second time as stream 2. With `undecodable`, the second audio
// stream's codec name in the file is changed to one no decoder knows, while its sample rate and
// channels stay valid.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/ff_ptr.h"

namespace trelvix::player::testing {

inline void MakeTwoAudioClip(const std::string& src, const std::string& dst, bool undecodable) {
  auto check = [](int ret, const char* what) {
    if (ret < 0) throw std::runtime_error(what);
  };
  AVFormatContext* raw_in = nullptr;
  check(ff::avformat_open_input(&raw_in, src.c_str(), nullptr, nullptr), "open");
  media::InputFormatPtr in(raw_in);
  check(ff::avformat_find_stream_info(in.get(), nullptr), "probe");
  AVFormatContext* raw_out = nullptr;
  check(ff::avformat_alloc_output_context2(&raw_out, nullptr, "matroska", dst.c_str()), "muxer");
  media::OutputFormatPtr out(raw_out);
  int audio_in = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* st = ff::avformat_new_stream(out.get(), nullptr);
    check(ff::avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar), "copy");
    st->codecpar->codec_tag = 0;
    st->time_base = in->streams[i]->time_base;
    if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio_in = static_cast<int>(i);
  }
  if (audio_in < 0) throw std::runtime_error("no audio");
  AVStream* second = ff::avformat_new_stream(out.get(), nullptr);
  check(ff::avcodec_parameters_copy(second->codecpar, in->streams[audio_in]->codecpar), "copy");
  second->codecpar->codec_tag = 0;
  second->time_base = in->streams[audio_in]->time_base;
  check(ff::avio_open(&out->pb, dst.c_str(), AVIO_FLAG_WRITE), "create");
  check(ff::avformat_write_header(out.get(), nullptr), "header");
  media::PacketPtr pkt = media::MakePacket();
  while (ff::av_read_frame(in.get(), pkt.get()) >= 0) {
    const int index = pkt->stream_index;
    pkt->pos = -1;
    if (index == audio_in) {
      media::PacketPtr copy(ff::av_packet_clone(pkt.get()));
      copy->stream_index = second->index;
      ff::av_packet_rescale_ts(copy.get(), in->streams[index]->time_base, second->time_base);
      check(ff::av_interleaved_write_frame(out.get(), copy.get()), "write");
    }
    ff::av_packet_rescale_ts(pkt.get(), in->streams[index]->time_base,
                             out->streams[index]->time_base);
    check(ff::av_interleaved_write_frame(out.get(), pkt.get()), "write");
    ff::av_packet_unref(pkt.get());
  }
  check(ff::av_write_trailer(out.get()), "trailer");
  out.reset();
  if (!undecodable) return;
  // The codec names are written in stream order: the last one is the second audio stream's.
  std::vector<char> bytes;
  {
    std::ifstream f(dst, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const std::string name = "A_PCM/INT/LIT";
  auto last = std::find_end(bytes.begin(), bytes.end(), name.begin(), name.end());
  if (last == bytes.end()) throw std::runtime_error("no codec name");
  std::copy_n("A_XYZ/NO/NONE", name.size(), last);
  std::ofstream f(dst, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace trelvix::player::testing
