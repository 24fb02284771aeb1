// The finish notification on a real session bus: a private dbus-daemon started by the test, with
// a small notification service of the test's own registered on it (or not, for the absent case).
#include "app/finish_notifier.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/desktop_id.h"
#include "package/notification_bus.h"
#include "support/temp_dir.h"

namespace trelvix::app {
namespace {

// Fixture for the notifier tests. gtest runs SetUp before every test, so each test gets its own
// private bus in its own temp dir, a connection named "client" for the notifier under test, and,
// only through StartService, the fake service on a second connection.
class FinishNotifierTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp stops gtest from running the test body, so no test runs on a client
  // that failed to connect.
  void SetUp() override {
    bus_ = std::make_unique<test::PrivateBus>(dir_);
    client_ = bus_->Connect(QStringLiteral("client"));
    ASSERT_TRUE(client_.isConnected()) << client_.lastError().message().toStdString();
  }
  // TearDown runs before the members are destroyed, so both named connections are dropped while
  // the private bus behind them still exists. Qt keeps named connections in a process-wide
  // registry, so dropping them stops a later test's connections from clashing with them.
  void TearDown() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
  }

  // Registers the fake service on the bus under the well-known name.
  void StartService() {
    // The fake gets a connection of its own, so the notifier's calls from "client" really travel
    // over the bus rather than staying inside one connection.
    QDBusConnection service = bus_->Connect(QStringLiteral("service"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(fake_.Register(service));
  }

  // Waits for the notifier's verdict on one notification.
  static bool Delivered(TFinishNotifier& notifier, const std::function<void()>& send) {
    // The optional tells "no answer yet" apart from an answer of false (not shown).
    std::optional<bool> verdict;
    // The handler writes to a local by reference, so it is cleared below before verdict goes out
    // of scope.
    notifier.SetOnDelivered([&](bool shown) { verdict = shown; });
    send();
    // qWaitFor keeps processing events while it polls, so a verdict that arrives through the Qt
    // event loop can be set during the wait. It gives up after 10 s.
    if (!QTest::qWaitFor([&] { return verdict.has_value(); }, 10000))
      ADD_FAILURE() << "no answer from the notifier";
    notifier.SetOnDelivered(nullptr);
    // On a timeout this returns false, so a caller that expects true also fails its own check.
    return verdict.value_or(false);
  }

  test::TempDir dir_;
  std::unique_ptr<test::PrivateBus> bus_;
  // The connection starts out built from an empty name, which is not connected, and SetUp replaces
  // it.
  QDBusConnection client_{QString()};
  test::FakeNotifications fake_;
};

TEST_F(FinishNotifierTest, FinishedShowsTheOutputFileName) {
  StartService();
  TFinishNotifier notifier(client_);
  EXPECT_TRUE(
      Delivered(notifier, [&] { notifier.Finished("/videos/holiday_(Trelvix)_iphone.mp4"); }));
  ASSERT_EQ(fake_.shown.size(), 1u);
  const auto& n = fake_.shown[0];
  EXPECT_EQ(n.summary, "Conversion finished");
  EXPECT_EQ(n.body, "holiday_(Trelvix)_iphone.mp4");
  EXPECT_EQ(n.app_name, "Trelvix to iPhone");
  EXPECT_EQ(n.app_icon, kDesktopId);
  EXPECT_EQ(n.hints.value("desktop-entry").toString(), kDesktopId);
  EXPECT_EQ(n.hints.value("category").toString(), "transfer.complete");
}

TEST_F(FinishNotifierTest, BodyIsEscapedOnlyForServersThatReadMarkup) {
  struct Case {
    QStringList capabilities;
    QString expected_body;
  };
  // The same failure text is used in both cases. With "body-markup" among the capabilities, <, >
  // and & become &lt;, &gt; and &amp;. With only "body", the text is passed unchanged.
  const Case cases[] = {
      {{"body"}, "Cannot open <in> & out"},
      {{"body", "body-markup"}, "Cannot open &lt;in&gt; &amp; out"},
  };
  StartService();
  TFinishNotifier notifier(client_);
  for (const Case& c : cases) {
    // The list is changed on the running fake between cases, so the second case passes only if the
    // next notification sees the new list.
    fake_.capabilities = c.capabilities;
    fake_.shown.clear();
    EXPECT_TRUE(Delivered(notifier, [&] { notifier.Failed("Cannot open <in> & out"); }));
    ASSERT_EQ(fake_.shown.size(), 1u);
    EXPECT_EQ(fake_.shown[0].summary, "Conversion failed");
    EXPECT_EQ(fake_.shown[0].body, c.expected_body) << c.capabilities.join(',').toStdString();
    EXPECT_EQ(fake_.shown[0].hints.value("category").toString(), "transfer.error");
  }
}

// Only a task that ends while the window is not the active one (minimised, or behind another
// window) is told, and a stop is not.
TEST_F(FinishNotifierTest, ConversionEndedTellsWhileTheWindowIsNotActive) {
  // kBehind shows the window but activates another widget over it. kActive activates the window
  // itself.
  enum Where { kMinimised, kActive, kBehind };
  struct Case {
    const char* name;
    Where where;
    encoder::TTerminateInfo info;
    const char* summary;  // nullptr: nothing shown
    const char* body;
  };
  const Case cases[] = {
      {"finished, minimised",
       kMinimised,
       {0, true, false, "", false, ""},
       "Conversion finished",
       "v.mp4"},
      {"failed, minimised",
       kMinimised,
       {0, false, true, "Disk full", false, ""},
       "Conversion failed",
       "Disk full"},
      {"stopped, minimised", kMinimised, {0, false, false, "", false, ""}, nullptr, nullptr},
      {"end of the run, minimised", kMinimised, {-1, true, false, "", false, ""}, nullptr, nullptr},
      {"finished, behind another window",
       kBehind,
       {0, true, false, "", false, ""},
       "Conversion finished",
       "v.mp4"},
      {"finished, active", kActive, {0, true, false, "", false, ""}, nullptr, nullptr},
      {"failed, active", kActive, {0, false, true, "Disk full", false, ""}, nullptr, nullptr},
  };
  StartService();
  TFinishNotifier notifier(client_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both widgets are created for each case and destroyed at the end of the iteration, so no
    // activation or minimised state carries over to the next case.
    QWidget window;
    QWidget other;  // another program's window
    if (c.where == kMinimised) {
      window.showMinimized();
    } else {
      window.show();
      QWidget& front = c.where == kActive ? window : other;
      front.show();
      front.activateWindow();
      // The test waits until the chosen widget is really active, so the notifier does not read a
      // window state that is still changing.
      ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
    }
    fake_.shown.clear();
    bool answered = false;
    notifier.SetOnDelivered([&](bool) { answered = true; });
    notifier.ConversionEnded(window, c.info, "/out/v.mp4");
    // A case that shows nothing gives no event to wait for. Instead, exactly one shown entry with
    // the body "marker" proves that ConversionEnded sent nothing before it.
    if (!c.summary) {
      // Calls on one connection arrive in order: a marker sent now comes after anything sent.
      EXPECT_TRUE(Delivered(notifier, [&] { notifier.Failed("marker"); }));
      ASSERT_EQ(fake_.shown.size(), 1u);
      EXPECT_EQ(fake_.shown[0].body, "marker");
      continue;
    }
    // The test waits on the delivery answer rather than on shown, because the answer comes after
    // the service has recorded the call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    ASSERT_EQ(fake_.shown.size(), 1u);
    EXPECT_EQ(fake_.shown[0].summary, c.summary);
    EXPECT_EQ(fake_.shown[0].body, c.body);
  }
}

// The bus exists but no service is registered on it, so the delivery is reported as not shown.
TEST_F(FinishNotifierTest, NothingWithoutAService) {
  TFinishNotifier notifier(client_);
  EXPECT_FALSE(Delivered(notifier, [&] { notifier.Finished("/videos/a_(Trelvix)_iphone.mp4"); }));
}

TEST_F(FinishNotifierTest, NothingWithoutABus) {
  // The socket path does not exist, so the "none" connection is not connected. The notifier must
  // still answer false within the 10 s wait rather than stay silent.
  TFinishNotifier notifier(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                         QStringLiteral("none")));
  EXPECT_FALSE(Delivered(notifier, [&] { notifier.Finished("/videos/a_(Trelvix)_iphone.mp4"); }));
  // TearDown only drops "client" and "service", so this extra named connection is dropped here.
  QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

}  // namespace
}  // namespace trelvix::app
