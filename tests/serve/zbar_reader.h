// Reads a QR code back from a picture with the zbar tools' zbarimg, as a phone's camera would
// read it from the screen.
#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace trelvix::test {

// True when zbarimg can be run.
bool ZbarAvailable();
// The text of the one code in `image`; nothing when none is read.
std::optional<std::string> ReadQrCode(const QImage& image);
// A code printed in UTF-8 half blocks, drawn as a light-on-dark terminal shows it, `px` pixels
// per module; ANSI colour sequences are dropped. A null image when the text holds other
// characters or lines of different lengths.
QImage HalfBlocksPicture(const std::string& text, int px);

}  // namespace trelvix::test
