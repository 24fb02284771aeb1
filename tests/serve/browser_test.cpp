// The phone page in a real browser: headless Chromium opens it from the server on 127.0.0.1,
// plays the served H.264 file in its video element (its time advances), and axe-core's
// accessibility rules find nothing on it. Skipped, with the reason, when Chromium, Node or the
// npm packages (axe-core, ws) are not at hand.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>

#include "decoder/ff_decoder.h"
#include "fixtures/fixtures.h"
#include "profile/phone_share.h"
#include "runtime/file_utils.h"
#include "serve/file_server.h"
#include "support/temp_dir.h"

namespace trelvix::serve {
namespace {

namespace fs = std::filesystem;

// The npm packages the check needs, installed into the build folder on first use; empty when
// they are there, else why not.
std::string EnsureNodePackages(const std::string& prefix) {
  const fs::path modules = fs::path(prefix) / "node_modules";
  if (fs::exists(modules / "axe-core" / "axe.min.js") && fs::exists(modules / "ws")) return {};
  if (QStandardPaths::findExecutable("npm").isEmpty()) return "npm is not installed";
  QProcess npm;
  npm.start("npm", {"install", "--no-save", "--no-audit", "--no-fund", "--prefix",
                    QString::fromStdString(prefix), "axe-core@4", "ws@8"});
  if (!npm.waitForFinished(180000) || npm.exitCode() != 0)
    return "axe-core and ws could not be installed from the npm registry: " +
           npm.readAllStandardError().toStdString();
  return {};
}

TEST(PhonePageInABrowser, PlaysTheServedVideoAndPassesTheAccessibilityRules) {
  const QString chromium = QStandardPaths::findExecutable("chromium");
  if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed";
  if (QStandardPaths::findExecutable("node").isEmpty()) GTEST_SKIP() << "node is not installed";
  if (const std::string why = EnsureNodePackages(TRELVIX_NPM_DIR); !why.empty())
    GTEST_SKIP() << why;

  test::TempDir dir;
  const std::string film = dir.File("film.mp4");
  fixtures::ClipSpec spec = fixtures::Preset("mp4");  // H.264 and AAC, as the converter writes
  spec.seconds = 4;
  fixtures::MakeClip(film, spec);
  const std::string marked = dir.File("marked.mp4");
  fs::copy_file(film, marked);

  decoder::TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadAVLib(runtime::ProgramDir() + "LibAV"));
  std::string error;
  auto first = profile::DescribeForPhone(decoder, film, error);
  ASSERT_TRUE(first) << error;
  auto second = profile::DescribeForPhone(decoder, marked, error);
  ASSERT_TRUE(second) << error;
  second->Name = "<b>Holiday</b> & \"friends\".mp4";

  TServeSettings settings;
  settings.BindAddress = "127.0.0.1";
  TFileServer server(settings);
  server.AddFile(std::move(*first));
  server.AddFile(std::move(*second));
  ASSERT_TRUE(server.Start(error)) << error;

  QProcess node;
  node.start("node", {TRELVIX_BROWSER_SCRIPT, chromium, TRELVIX_NPM_DIR,
                      QString::fromStdString(server.PageAddress("127.0.0.1")),
                      QString::fromStdString(dir.File("profile"))});
  ASSERT_TRUE(node.waitForFinished(90000));
  const QByteArray out = node.readAllStandardOutput();
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QJsonObject result = QJsonDocument::fromJson(out).object();
  ASSERT_FALSE(result.isEmpty()) << out.toStdString();

  const QJsonObject played = result["played"].toObject();
  EXPECT_TRUE(played["error"].isNull()) << out.toStdString();
  EXPECT_GE(played["end"].toDouble() - played["start"].toDouble(), 0.5)
      << "the video's time advances: " << out.toStdString();
  EXPECT_TRUE(result["violations"].toArray().isEmpty()) << out.toStdString();
}

}  // namespace
}  // namespace trelvix::serve
