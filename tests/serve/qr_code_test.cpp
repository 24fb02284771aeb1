// The QR code of an address, read back by zbar from the picture the window shows and from the
// half blocks printed on a terminal.
#include <gtest/gtest.h>

#include "serve/qr_code.h"
#include "serve/zbar_reader.h"

namespace trelvix::serve {
namespace {

const std::string kAddress = "http://192.168.1.20:43117/0123456789abcdef0123456789abcdef/";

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
    EXPECT_EQ(test::ReadQrCode(test::HalfBlocksPicture(text, 4)), kAddress);
  }
}

TEST(QrCodeLimits, TextTooLongForACodeGivesNone) {
  EXPECT_FALSE(TQrCode::Encode(std::string(5000, 'x')));
}

}  // namespace
}  // namespace trelvix::serve
