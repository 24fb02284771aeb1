#include "profile/phone_share.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>

#include "runtime/bitmap.h"

namespace trelvix::profile {
namespace {

// The picture a little into the video (a first frame is often black): at a tenth of the
// duration, at most 5 s in. Empty when the file has no picture to show.
std::string PictureOf(decoder::TFFDecoder& decoder, int64_t duration_us) {
  if (decoder.VideoStreamCount() <= 0) return {};
  int64_t at = duration_us > 0 ? std::min<int64_t>(duration_us / 10, 5'000'000) : 0;
  if (at > 0 && !decoder.Seek(at)) decoder.Seek(0);
  if (!decoder.Decode()) return {};
  runtime::TBitmap bitmap;
  if (!decoder.CopyToBitmap(bitmap)) return {};
  const QImage& image = bitmap.Image();
  if (image.isNull() || image.width() <= 0) return {};
  const QImage small =
      image.scaledToWidth(std::min(kPhonePictureWidth, image.width()), Qt::SmoothTransformation);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!small.save(&buffer, "JPEG", 80)) return {};
  return jpeg.toStdString();
}

}  // namespace

std::optional<serve::TServedFile> DescribeForPhone(decoder::TFFDecoder& decoder,
                                                   const std::string& path, std::string& error) {
  const QFileInfo info(QString::fromStdString(path));
  if (!info.isFile()) {
    error = "not a file: " + path;
    return std::nullopt;
  }
  if (!decoder.LoadFile(path)) {
    error = "cannot be read: " + path + ": " + decoder.LastErrMsg();
    return std::nullopt;
  }
  // The MP4 family's demuxer reads "mov,mp4,m4a,3gp,3g2,mj2".
  const std::string format = decoder.FormatName();
  if (format.find("mp4") == std::string::npos ||
      decoder.VideoStreamCount() + decoder.AudioStreamCount() <= 0) {
    decoder.CloseFile();
    error = "not a finished MP4 video: " + path;
    return std::nullopt;
  }
  serve::TServedFile file;
  file.Path = info.absoluteFilePath().toStdString();
  file.Name = info.fileName().toStdString();
  file.DurationUs = decoder.FileStreamInfo().Duration;
  file.Picture = PictureOf(decoder, file.DurationUs);
  decoder.CloseFile();
  return file;
}

}  // namespace trelvix::profile
