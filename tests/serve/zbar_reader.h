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

}  // namespace trelvix::test
