// The phone button of the real window, offscreen with real mouse events: disabled until a file
// has been converted, then each click shows or hides the code over the preview; the code in a
// picture of the window reads back as the address the server answers on; a server that cannot
// start says why in place of the code.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "app/phone_overlay.h"
#include "app/phone_share.h"
#include "app/window_harness.h"
#include "serve/http_fetch.h"
#include "serve/zbar_reader.h"

namespace trelvix::app::testing {
namespace {

class WindowPhone : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TRELVIX_SERVE_BIND", "127.0.0.1", 1);
    unsetenv("TRELVIX_SERVE_PORT");
    film_ = dir_.File("film_(Trelvix)_iphone.mp4");
    fixtures::MakeClip(film_, {.container = "mp4", .video_codec = "libx264", .seconds = 1.0});
  }
  void TearDown() override {
    unsetenv("TRELVIX_SERVE_BIND");
    unsetenv("TRELVIX_SERVE_PORT");
  }
  test::TempDir dir_;
  std::string film_;
};

TEST_F(WindowPhone, ShowsTheCodeOfTheAddressThatServesTheConvertedFile) {
  WindowPair w;
  TfrmMain& m = w.main();
  EXPECT_FALSE(m.btnPhone->isEnabled()) << "nothing converted yet";
  Click(m.btnPhone);
  EXPECT_TRUE(m.PhoneOverlay->isHidden());

  m.PhoneFileConverted(film_);
  ASSERT_TRUE(m.btnPhone->isEnabled());
  Click(m.btnPhone);
  EXPECT_TRUE(m.btnPhone->Down());
  ASSERT_FALSE(m.PhoneOverlay->isHidden());
  EXPECT_EQ(m.PhoneOverlay->geometry(), QRect(25, 96, 223, 128)) << "over the preview";
  const std::string address = m.PhoneShare().Address();
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
  if (test::ZbarAvailable()) {
    EXPECT_EQ(test::ReadQrCode(m.grab().toImage()), address);
  }
  const test::TFetchResult page = test::Fetch(address);
  EXPECT_EQ(page.Status, 200);
  EXPECT_NE(page.Body.find("film_(Trelvix)_iphone.mp4"), std::string::npos);

  Click(m.btnPhone);
  EXPECT_FALSE(m.btnPhone->Down());
  EXPECT_TRUE(m.PhoneOverlay->isHidden());
  // A file converted while serving is on the page at once, under the same address.
  const std::string second = dir_.File("second_(Trelvix)_iphone.mp4");
  std::filesystem::copy_file(film_, second);
  m.PhoneFileConverted(second);
  EXPECT_NE(test::Fetch(address).Body.find("second_(Trelvix)_iphone.mp4"), std::string::npos);
  Click(m.btnPhone);
  EXPECT_EQ(m.PhoneShare().Address(), address);
}

TEST_F(WindowPhone, ServingStopsWhenIdleOrWhenTheWindowCloses) {
  std::string address;
  {
    WindowPair w;
    TfrmMain& m = w.main();
    m.PhoneShare().SetIdleLimit(std::chrono::milliseconds(1500), std::chrono::milliseconds(50));
    m.PhoneFileConverted(film_);
    Click(m.btnPhone);
    address = m.PhoneShare().Address();
    ASSERT_TRUE(m.PhoneShare().Serving());
    for (int i = 0; i < 4; ++i) {  // requests keep it serving
      Pump(600);
      ASSERT_EQ(test::Fetch(address).Status, 200) << i;
    }
    EXPECT_TRUE(WaitFor([&] { return !m.PhoneShare().Serving(); }, 5000));
    EXPECT_FALSE(m.btnPhone->Down());
    EXPECT_TRUE(m.PhoneOverlay->isHidden());
    EXPECT_NE(test::Fetch(address, {.TimeoutMs = 2000}).Code, CURLE_OK);

    Click(m.btnPhone);  // serves again, under a new address
    ASSERT_TRUE(m.PhoneShare().Serving());
    EXPECT_NE(m.PhoneShare().Address(), address);
    address = m.PhoneShare().Address();
    m.close();
    EXPECT_FALSE(m.PhoneShare().Serving()) << "closing the window stops serving";
  }
  EXPECT_NE(test::Fetch(address, {.TimeoutMs = 2000}).Code, CURLE_OK);
}

TEST_F(WindowPhone, SaysWhyWhenItCannotServe) {
  // A port already taken on the address.
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof a;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length);
  const std::string port = std::to_string(ntohs(a.sin_port));
  setenv("TRELVIX_SERVE_PORT", port.c_str(), 1);

  WindowPair w;
  TfrmMain& m = w.main();
  m.PhoneFileConverted(film_);
  Click(m.btnPhone);
  EXPECT_FALSE(m.PhoneOverlay->isHidden());
  EXPECT_FALSE(m.PhoneShare().Serving());
  EXPECT_TRUE(m.PhoneOverlay->Address().isEmpty());
  EXPECT_TRUE(m.PhoneOverlay->Message().contains(QString::fromStdString(port)))
      << m.PhoneOverlay->Message().toStdString();
  ::close(taken);
  // Once the port is free, the next show serves.
  Click(m.btnPhone);
  Click(m.btnPhone);
  EXPECT_TRUE(m.PhoneShare().Serving());
  EXPECT_FALSE(m.PhoneOverlay->Address().isEmpty());
}

}  // namespace
}  // namespace trelvix::app::testing
