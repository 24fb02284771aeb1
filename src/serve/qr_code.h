// The QR code of an address (libqrencode), as a picture for the window and as text for a
// terminal: two rows of modules per line in UTF-8 half blocks.
#pragma once

#include <QImage>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvix::serve {

// The light border every reader needs around the code, in modules.
inline constexpr int kQrQuietZone = 4;

class TQrCode {
 public:
  // The code of `text` (byte mode, error correction level M); nothing when the text is too long
  // for a QR code or the library fails.
  static std::optional<TQrCode> Encode(std::string_view text);

  int Width() const { return FWidth; }  // modules per side, without the quiet zone
  bool Dark(int x, int y) const { return FDark[static_cast<size_t>(y * FWidth + x)]; }

  // Black on white, `module_px` pixels per module, with the quiet zone.
  QImage Image(int module_px) const;
  // One line per two rows of modules, with the quiet zone, light modules drawn as blocks in the
  // terminal's text colour (the usual light text on a dark background). With `ansi_colours` the
  // code is drawn black on white whatever the terminal's colours are.
  std::string HalfBlocks(bool ansi_colours) const;

 private:
  int FWidth = 0;
  std::vector<bool> FDark;
};

}  // namespace trelvix::serve
