// The QR code of an address, read back by zbar from the picture the window shows and from the
// half blocks printed on a terminal.
#include <gtest/gtest.h>

#include <QColor>

#include "serve/qr_code.h"
#include "serve/zbar_reader.h"

namespace trelvix::serve {
namespace {

const std::string kAddress = "http://192.168.1.20:43117/0123456789abcdef0123456789abcdef/";

// The terminal text drawn as a picture: a block's upper or lower half in the text colour is a
// light module, as a light-on-dark terminal shows it; ANSI colour sequences are dropped.
QImage TerminalPicture(const std::string& text, int px) {
  std::vector<std::vector<int>> rows;  // per text line: cells as 2-bit (top, bottom) light masks
  std::vector<int> line;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b') {
      i = text.find('m', i) + 1;
      continue;
    }
    if (text[i] == '\n') {
      rows.push_back(line);
      line.clear();
      ++i;
    } else if (text[i] == ' ') {
      line.push_back(0);
      ++i;
    } else {
      const std::string glyph = text.substr(i, 3);
      line.push_back(glyph == "\u2588" ? 3 : glyph == "\u2580" ? 2 : glyph == "\u2584" ? 1 : -1);
      i += 3;
    }
  }
  const int width = static_cast<int>(rows.at(0).size());
  QImage image(width * px, static_cast<int>(rows.size()) * 2 * px, QImage::Format_Grayscale8);
  image.fill(0);
  for (size_t y = 0; y < rows.size(); ++y) {
    EXPECT_EQ(static_cast<int>(rows[y].size()), width);
    for (int x = 0; x < width; ++x) {
      EXPECT_GE(rows[y][x], 0) << "unexpected character";
      for (int half = 0; half < 2; ++half) {
        const bool light = rows[y][x] & (half == 0 ? 2 : 1);
        for (int py = 0; py < px; ++py)
          for (int qx = 0; qx < px; ++qx)
            if (light)
              image.setPixel(x * px + qx, (static_cast<int>(y) * 2 + half) * px + py,
                             QColor(Qt::white).rgb());
      }
    }
  }
  return image;
}

class QrCode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ZbarAvailable()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  }
};

TEST_F(QrCode, PictureReadsBackAsTheAddress) {
  const auto code = TQrCode::Encode(kAddress);
  ASSERT_TRUE(code);
  const QImage image = code->Image(6);
  EXPECT_EQ(image.width(), (code->Width() + 2 * kQrQuietZone) * 6);
  EXPECT_EQ(test::ReadQrCode(image), kAddress);
}

TEST_F(QrCode, TerminalTextReadsBackAsTheAddress) {
  const auto code = TQrCode::Encode(kAddress);
  ASSERT_TRUE(code);
  for (const bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "with colours" : "plain");
    const std::string text = code->HalfBlocks(ansi);
    EXPECT_EQ(text.find("\x1b") != std::string::npos, ansi);
    EXPECT_EQ(test::ReadQrCode(TerminalPicture(text, 4)), kAddress);
  }
}

TEST(QrCodeLimits, TextTooLongForACodeGivesNone) {
  EXPECT_FALSE(TQrCode::Encode(std::string(5000, 'x')));
}

}  // namespace
}  // namespace trelvix::serve
