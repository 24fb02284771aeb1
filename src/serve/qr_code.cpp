#include "serve/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace trelvix::serve {
namespace {

struct QrDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<TQrCode> TQrCode::Encode(std::string_view text) {
  const std::string data(text);
  std::unique_ptr<QRcode, QrDeleter> code(
      QRcode_encodeData(static_cast<int>(data.size()),
                        reinterpret_cast<const unsigned char*>(data.data()), 0, QR_ECLEVEL_M));
  if (!code) return std::nullopt;
  TQrCode qr;
  qr.FWidth = code->width;
  qr.FDark.resize(static_cast<size_t>(code->width) * static_cast<size_t>(code->width));
  for (size_t i = 0; i < qr.FDark.size(); ++i) qr.FDark[i] = (code->data[i] & 1) != 0;
  return qr;
}

QImage TQrCode::Image(int module_px) const {
  if (module_px < 1) module_px = 1;
  const int side = (FWidth + 2 * kQrQuietZone) * module_px;
  QImage image(side, side, QImage::Format_Grayscale8);
  image.fill(255);
  for (int y = 0; y < FWidth; ++y)
    for (int x = 0; x < FWidth; ++x) {
      if (!Dark(x, y)) continue;
      for (int py = 0; py < module_px; ++py) {
        uchar* line = image.scanLine((y + kQrQuietZone) * module_px + py);
        for (int px = 0; px < module_px; ++px) line[(x + kQrQuietZone) * module_px + px] = 0;
      }
    }
  return image;
}

std::string TQrCode::HalfBlocks(bool ansi_colours) const {
  // A cell is "on" (drawn in the text colour) where the module is light; with ANSI colours the
  // text colour is white and the background black, so the code reads black on white anywhere.
  const int total = FWidth + 2 * kQrQuietZone;
  auto light = [&](int x, int y) {
    x -= kQrQuietZone;
    y -= kQrQuietZone;
    if (x < 0 || y < 0 || x >= FWidth || y >= FWidth) return true;
    return !Dark(x, y);
  };
  std::string text;
  for (int y = 0; y < total; y += 2) {
    if (ansi_colours) text += "\x1b[97;40m";
    for (int x = 0; x < total; ++x) {
      const bool top = light(x, y);
      const bool bottom = y + 1 < total ? light(x, y + 1) : false;
      if (top && bottom)
        text += "\u2588";  // full block
      else if (top)
        text += "\u2580";  // upper half block
      else if (bottom)
        text += "\u2584";  // lower half block
      else
        text += ' ';
    }
    if (ansi_colours) text += "\x1b[0m";
    text += '\n';
  }
  return text;
}

}  // namespace trelvix::serve
