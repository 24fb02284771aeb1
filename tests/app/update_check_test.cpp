// The daily update check and the information page against a real server on 127.0.0.1, with the
// clock, the settings file and the browser replaced by the test.
#include <gtest/gtest.h>

#include <QDate>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/update_check.h"
#include "profile/iphone_profile.h"
#include "runtime/application.h"
#include "runtime/local_http_server.h"
#include "support/temp_dir.h"

namespace trelvix::app {
namespace {

using test::TServerAnswer;
using Opened = std::vector<std::string>;

// Settings key under which the check keeps its values; each test reads and writes kLastCheckValue
// and kUpdateCheckValue there through a store of its own.
constexpr char kKey[] = "\\Software\\Trelvix\\iPhone";

// A local date-time in days since 1899-12-30.
double DateTime(int year, int month, int day, int hour = 12) {
  // Whole days since the epoch plus the hour as a fraction of a day, so DateTime(2012, 7, 5) is
  // 41095.5 and DateTime(2012, 7, 5, 8) is about 41095.33; the default hour of 12 keeps values of
  // different days a whole day apart.
  return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(year, month, day))) + hour / 24.0;
}

// Fixture with a local HTTP server whose answer each test sets, a fixed clock in now_, and a
// record of every URL the check hands to the browser.
class UpdateCheck : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Declared before server_, so the lock and the answer are built before the server and destroyed
  // after it, since its handler reads them whenever a request arrives.
  std::mutex answer_lock_;
  TServerAnswer answer_ = TServerAnswer::Text("OK");  // Guarded by answer_lock_.
  // check.php answers answer_; /hop/<n> redirects to /hop/<n-1>, and /hop/0 offers Offered().
  test::TLocalHttpServer server_{[this](const test::THttpRecord& request) {
    const std::string path = request.Path();
    if (path.starts_with("/hop/")) {
      // "/hop/3" gives 3; each hop redirects to the next lower number, so "/hop/n" reaches the
      // offering page after n redirects.
      const int n = std::stoi(path.substr(5));
      if (n == 0) return TServerAnswer::Text("OpenWWW=" + Offered());
      return TServerAnswer::Redirect("/hop/" + std::to_string(n - 1));
    }
    // Any path but the check script gets 404, so a request to an unexpected path shows up as a
    // failed request.
    if (path != kCheckPath) return TServerAnswer::Text("", "HTTP/1.0 404 Not Found");
    // The lock keeps Answer() from replacing answer_ while it is being copied out.
    std::lock_guard g(answer_lock_);
    return answer_;
  }};
  // The clock that every TUpdateCheck in the fixture reads; tests move it between runs to change
  // the day.
  double now_ = DateTime(2012, 7, 5);
  // A page on the update server's own host.
  std::string Offered() const { return server_.Url("/TrelvixToiPhone/1.4.html"); }
  // Every URL handed to the browser callback, in order; the callback reports success by returning
  // true.
  Opened opened_;

  void SetUp() override {
    // Keeps any proxy set in the environment out of requests to the local server.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // Points the check at the local server instead of the program's own site, which is the
    // fallback HostFromTheEnvironmentOrTheProgramsOwn expects.
    setenv(kUpdateHostVariable, server_.HostPort().c_str(), 1);
    ASSERT_TRUE(runtime::EnsureGuiApplication());
  }
  // Unset so the variable does not carry over into later tests in the same process.
  void TearDown() override { unsetenv(kUpdateHostVariable); }

  void Answer(TServerAnswer answer) {
    std::lock_guard g(answer_lock_);
    answer_ = std::move(answer);
  }

  // One run of the program on the settings file `file`: the check at now_, waited for to its
  // end. Returns the number of requests that reached the server.
  std::size_t Run(const std::string& file, int total_timeout_ms = 20000) {
    // A new store and check per call, as a fresh start of the program would make; the wait below
    // keeps both alive until the check is no longer busy.
    runtime::TSettingsStore store(file);
    TUpdateCheck check(
        store, [this] { return now_; },
        [this](const std::string& url) {
          opened_.push_back(url);
          return true;
        });
    // AnswersAndWhatTheyOpen passes 500 ms so that a server that never answers ends the run
    // quickly as a failure; the 30-second wait stays longer than the 20-second default.
    check.SetTotalTimeoutMs(total_timeout_ms);
    // Counting from the log's length before the tick lets one server serve many runs.
    const std::size_t before = server_.Requests().size();
    // The single timer tick that starts the check; Busy() stays true while its request is out.
    check.TimerCheckVersionTimer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !check.Busy(); }, 30000));
    return server_.Requests().size() - before;
  }

  std::optional<double> LastLU(const std::string& file) {
    runtime::TSettingsStore store(file);  // a second store object on the same file
    auto key = store.OpenKey(kKey, false);
    // A missing key reads as nullopt, the same as a missing value.
    return key ? key->ReadDouble(kLastCheckValue) : std::nullopt;
  }

  void SetLastLU(const std::string& file, double value) {
    runtime::TSettingsStore store(file);
    // OpenKey with true creates the key; the assertion stops the test if the value cannot be
    // written.
    ASSERT_TRUE(store.OpenKey(kKey, true)->WriteDouble(kLastCheckValue, value));
  }

  // The page opened for an information number: 9 after a failed check on the dates that call for
  // it, 1 for a click on the information picture.
  std::string InfoPage(int number) const {
    return server_.Url("/LiveUpdate/info.php?prg=TrelvixToiPhone&ver=1.3&info=") +
           std::to_string(number);
  }
};

// A previous attempt on the day before makes this run send exactly one request, whose form is then
// checked field by field.
TEST_F(UpdateCheck, PostsTheProgramAndVersionAsAnHttp10Form) {
  const std::string file = dir_.File("registry.ini");
  SetLastLU(file, DateTime(2012, 7, 4, 9));
  ASSERT_EQ(Run(file), 1u);
  const test::THttpRecord sent = server_.Requests().at(0);
  EXPECT_EQ(sent.RequestLine, "POST /LiveUpdate/check.php HTTP/1.0");
  EXPECT_EQ(sent.Header("Host"), server_.HostPort());
  EXPECT_EQ(sent.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.Header("User-Agent"), "Mozilla/4.0 (compatible; ICS)");
  EXPECT_EQ(sent.Header("Accept"), "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
  EXPECT_EQ(sent.Body, "prg=TrelvixToiPhone&ver=1.3");
  EXPECT_EQ(opened_, Opened{}) << "\"OK\" opens nothing";
}

// Whether a run asks the server, by the stored date of the previous attempt, and what a failed
// request opens, by today's date. Every run stores its own date-time.
TEST_F(UpdateCheck, DateRules) {
  // One run per case, each on its own settings file, so no case sees another's stored date.
  struct Case {
    const char* name;
    std::optional<double> previous;  // nullopt: no "LastLU" at all
    double now;
    bool fails;  // the server answers 500
    std::size_t requests;
    bool info_page;
  };
  // A NaN stored as LastLU is treated like no value: no request goes out.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The table expects a request only when the stored day of the month differs from today's, so the
  // 5th of March against the 5th of July sends nothing; a failure opens the info page in July 2012
  // and December 2026 but not in June 2012 or December 2011.
  const Case cases[] = {
      {"first run", std::nullopt, DateTime(2012, 7, 5), true, 0, false},
      {"stored 0", 0.0, DateTime(2012, 7, 5), true, 0, false},
      {"damaged value", nan, DateTime(2012, 7, 5), true, 0, false},
      {"same day", DateTime(2012, 7, 5, 8), DateTime(2012, 7, 5, 20), true, 0, false},
      {"5th of another month", DateTime(2012, 3, 5), DateTime(2012, 7, 5), true, 0, false},
      {"4th then 5th", DateTime(2012, 7, 4), DateTime(2012, 7, 5), false, 1, false},
      {"failure in June 2012", DateTime(2012, 6, 4), DateTime(2012, 6, 5), true, 1, false},
      {"failure in July 2012", DateTime(2012, 7, 4), DateTime(2012, 7, 5), true, 1, true},
      {"failure in December 2011", DateTime(2011, 12, 4), DateTime(2011, 12, 5), true, 1, false},
      {"failure in December 2026", DateTime(2026, 12, 10), DateTime(2026, 12, 11), true, 1, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.File("registry" + std::to_string(n++) + ".ini");
    if (c.previous) SetLastLU(file, *c.previous);
    // A 500 still reached the server, so it counts as one request.
    Answer(c.fails ? TServerAnswer::Text("", "HTTP/1.0 500 Internal Server Error")
                   : TServerAnswer::Text("OK"));
    now_ = c.now;
    opened_.clear();
    EXPECT_EQ(Run(file), c.requests);
    EXPECT_EQ(opened_, c.info_page ? Opened{InfoPage(9)} : Opened{});
    // Holds even when nothing was sent, so the first-run, zero and NaN cases still write today's
    // date-time.
    EXPECT_EQ(LastLU(file), c.now);
  }
}

TEST_F(UpdateCheck, ALastLUOfAnotherTypeCountsAsNone) {
  const std::string file = dir_.File("registry.ini");
  {
    runtime::TSettingsStore store(file);
    ASSERT_TRUE(store.OpenKey(kKey, true)->WriteString(kLastCheckValue, "41094.5"));
  }
  // A string where a number belongs is read like no value, so this run acts as a first run and
  // asks nothing.
  EXPECT_EQ(Run(file), 0u);
  EXPECT_EQ(LastLU(file), now_) << "replaced by the date-time";
}

// Three runs of the program: the date each one writes is what the next one reads.
TEST_F(UpdateCheck, OneCheckPerDayAcrossRuns) {
  const std::string file = dir_.File("registry.ini");
  // No stored date: the first run only records the 4th; the 5th differs in day and sends one
  // request; the evening of the 5th matches the stored day and sends none.
  now_ = DateTime(2012, 7, 4, 10);
  EXPECT_EQ(Run(file), 0u) << "first run";
  now_ = DateTime(2012, 7, 5, 10);
  EXPECT_EQ(Run(file), 1u) << "next day";
  now_ = DateTime(2012, 7, 5, 18);
  EXPECT_EQ(Run(file), 0u) << "same day after a request";
  EXPECT_EQ(LastLU(file), now_);
}

// One store and one check across two ticks: the second tick neither requests nor writes, even with
// the stored date rolled back.
TEST_F(UpdateCheck, OnlyTheFirstTimerTickOfARunChecks) {
  const std::string file = dir_.File("registry.ini");
  SetLastLU(file, DateTime(2012, 7, 4));
  runtime::TSettingsStore store(file);
  TUpdateCheck check(
      store, [this] { return now_; }, [](const std::string&) { return true; });
  check.TimerCheckVersionTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !check.Busy(); }, 30000));
  // Rolling the date back to the day before leaves only the tick count, not the date rule, to stop
  // the second check.
  SetLastLU(file, DateTime(2012, 7, 4));
  check.TimerCheckVersionTimer();
  EXPECT_FALSE(check.Busy());
  EXPECT_EQ(LastLU(file), DateTime(2012, 7, 4)) << "the second tick did nothing";
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// What each answer opens, on a day when a request goes out and a failure opens the "&info=9"
// page (July 2012).
TEST_F(UpdateCheck, AnswersAndWhatTheyOpen) {
  auto text = [](std::string body) { return TServerAnswer::Text(std::move(body)); };
  auto status = [](const char* line, std::string body = "") {
    return TServerAnswer::Text(std::move(body), line);
  };
  // Pages on the update server's own host; any other host is never opened.
  const std::string site = "http://" + server_.HostPort();
  const std::string offered = Offered();
  const std::string long_path(1000 - (site + "/").size(), 'a');
  const std::string at_bound = site + "/" + long_path;  // 1000 characters
  // Padding that makes the body about 10 MB; the cases expect such a body to open nothing, whether
  // its length is announced or not.
  const std::string huge_padding(10 * 1024 * 1024, ' ');
  TServerAnswer unannounced = text("OpenWWW=" + offered + huge_padding);
  unannounced.AnnounceLength = false;
  // With Hang set the server never answers; under Run's 500 ms limit this ends as a failed request
  // and opens the info page.
  TServerAnswer hang;
  hang.Hang = true;
  const std::string info9 = "info9";  // stands for the "&info=9" page

  struct Case {
    const char* name;
    TServerAnswer answer;
    std::string opened;  // "" nothing, info9 the "&info=9" page
    std::size_t requests = 1;
  };
  // Only the text up to the first space or control character counts; anything but an http or https
  // address on the update server's own host, without a user part, opens nothing, and so do
  // addresses over 1000 characters; 401 and 407 are handled as answers, while 400, 404 and 503
  // count as failures and open the info page even when their body offers a page.
  const Case cases[] = {
      {"OK", text("OK"), ""},
      {"empty", text(""), ""},
      {"offered address", text("OpenWWW=" + offered), offered},
      {"after other lines, CRLF after it",
       text("Version=1.4\r\nOpenWWW=https://" + server_.HostPort() + "/new?v=1.4&x=1\r\nEnd\r\n"),
       "https://" + server_.HostPort() + "/new?v=1.4&x=1"},
      {"first occurrence", text("OpenWWW=" + site + "/a\nOpenWWW=" + site + "/b"), site + "/a"},
      {"cut at a space", text("OpenWWW=" + site + "/a b;xterm -e sh"), site + "/a"},
      {"cut at a control character", text("OpenWWW=" + site + "/a\x1b]2;x\x07"), site + "/a"},
      {"1000 characters", text("OpenWWW=" + at_bound), at_bound},
      {"1001 characters", text("OpenWWW=" + at_bound + "a"), ""},
      {"2000 characters", text("OpenWWW=" + at_bound + long_path + "aaaaaaaaaaaaaaaaaaa"), ""},
      {"another host", text("OpenWWW=http://updates.example.org/1.4.html"), ""},
      {"another host named like ours",
       text("OpenWWW=http://" + server_.HostPort() + ".evil.example/"), ""},
      {"our host as user name", text("OpenWWW=http://" + server_.HostPort() + "@evil.example/"),
       ""},
      {"file:", text("OpenWWW=file:///etc/passwd"), ""},
      {"javascript:", text("OpenWWW=javascript:alert(1)"), ""},
      {"data:", text("OpenWWW=data:text/html,<script>alert(1)</script>"), ""},
      {"local program", text("OpenWWW=/usr/bin/xterm"), ""},
      {"relative", text("OpenWWW=xterm -e sh"), ""},
      {"scheme-relative", text("OpenWWW=//evil.example/x"), ""},
      {"no host", text("OpenWWW=http:///etc/passwd"), ""},
      {"space first", text("OpenWWW= http://example.org/"), ""},
      {"control character first", text("OpenWWW=\x01http://example.org/"), ""},
      {"file: with a space", text("OpenWWW=file:///tmp/a b.html"), ""},
      {"NUL in the body", text("OpenWWW=" + offered + std::string(1, '\0')), ""},
      {"not UTF-8", text(std::string("\xff\xfe") + "OpenWWW=" + offered), ""},
      {"10 MB announced", text("OpenWWW=" + offered + huge_padding), ""},
      {"10 MB unannounced", unannounced, ""},
      {"401 is an answer", status("HTTP/1.0 401 Unauthorized", "OpenWWW=" + site + "/a"),
       site + "/a"},
      {"407 is an answer", status("HTTP/1.0 407 Proxy Authentication Required"), ""},
      {"404", status("HTTP/1.0 404 Not Found", "OpenWWW=" + offered), info9},
      {"400", status("HTTP/1.0 400 Bad Request"), info9},
      {"503", status("HTTP/1.0 503 Service Unavailable"), info9},
      {"5 redirects", TServerAnswer::Redirect("/hop/4"), offered, 6},
      {"6 redirects", TServerAnswer::Redirect("/hop/5"), info9, 6},
      {"redirect to file:", TServerAnswer::Redirect("file:///etc/passwd"), info9},
      {"redirect to javascript:", TServerAnswer::Redirect("javascript:alert(1)"), info9},
      {"never answers", hang, info9},
  };
  // Redirect counting: "/hop/4" takes the check.php request and then /hop/4 down to /hop/0, six
  // requests with five redirects followed, ending at the offered page; "/hop/5" also reaches six
  // requests, but the sixth redirect is not followed, so the run fails and opens the info page.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.File("registry" + std::to_string(n++) + ".ini");
    // The day before, so every case sends a request and, in July 2012, a failure opens the
    // "&info=9" page.
    SetLastLU(file, DateTime(2012, 7, 4));
    Answer(c.answer);
    opened_.clear();
    // 500 ms in all bounds the hanging and 10 MB cases.
    EXPECT_EQ(Run(file, 500), c.requests);
    // "" means nothing opened, info9 the info page, and any other value that exact address.
    const Opened expected = c.opened.empty()    ? Opened{}
                            : c.opened == info9 ? Opened{InfoPage(9)}
                                                : Opened{c.opened};
    EXPECT_EQ(opened_, expected);
  }
}

TEST_F(UpdateCheck, NoConnectionOpensTheInfoPageUnderTheDateRule) {
  // A port nothing listens on, so no request reaches any server and Run counts 0.
  const std::string host = "127.0.0.1:" + std::to_string(test::UnusedLocalPort());
  setenv(kUpdateHostVariable, host.c_str(), 1);
  for (const auto& [now, expected] :
       {std::pair{DateTime(2012, 6, 5), Opened{}},
        std::pair{DateTime(2012, 7, 5),
                  Opened{"http://" + host +
                         "/LiveUpdate/info.php?prg=TrelvixToiPhone&ver=1.3&info=9"}}}) {
    const std::string file = dir_.File("registry" + std::to_string(opened_.size()) + ".ini");
    // One day earlier, so a request is attempted; only today's date decides whether the failure
    // opens the page.
    SetLastLU(file, now - 1);
    now_ = now;
    opened_.clear();
    EXPECT_EQ(Run(file), 0u);
    EXPECT_EQ(opened_, expected);
  }
}

TEST_F(UpdateCheck, TurnedOffByTheSettingOrTheProgramNothingIsAsked) {
  for (const bool by_setting : {true, false}) {
    SCOPED_TRACE(by_setting ? "setting" : "--no-update-check");
    const std::string file = dir_.File(by_setting ? "off1.ini" : "off2.ini");
    SetLastLU(file, DateTime(2012, 7, 4));
    runtime::TSettingsStore store(file);
    if (by_setting) {
      ASSERT_TRUE(store.OpenKey(kKey, true)->WriteInteger(kUpdateCheckValue, 0));
    }
    TUpdateCheck check(
        store, [this] { return now_; },
        [this](const std::string& url) {
          opened_.push_back(url);
          return true;
        });
    // SetEnabled(false) plays the part of --no-update-check named in the trace.
    if (!by_setting) check.SetEnabled(false);
    const std::size_t before = server_.Requests().size();
    check.TimerCheckVersionTimer();
    // Nothing went out, so the check is not busy right after the tick.
    EXPECT_FALSE(check.Busy());
    EXPECT_EQ(server_.Requests().size(), before);
    EXPECT_EQ(LastLU(file), DateTime(2012, 7, 4));  // not even the attempt is recorded
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(UpdateCheck, InformationPictureOpensTheInfoPage) {
  runtime::TSettingsStore store(dir_.File("registry.ini"));
  TUpdateCheck check(
      store, [this] { return now_; },
      [this](const std::string& url) {
        opened_.push_back(url);
        return true;
      });
  // A second click opens the same page again.
  check.ImageInfoEnClick();
  check.ImageInfoEnClick();
  EXPECT_EQ(opened_, (Opened{InfoPage(1), InfoPage(1)}));
  EXPECT_FALSE(check.Busy());
  EXPECT_TRUE(server_.Requests().empty()) << "the page is the browser's to load";
  // Nothing is written, not even the key.
  EXPECT_FALSE(store.KeyExists(kKey)) << "the click stores nothing";
}

TEST_F(UpdateCheck, HostFromTheEnvironmentOrTheProgramsOwn) {
  struct Case {
    const char* value;  // nullptr: unset
    std::string host;
  };
  const std::string own = profile::kMakerSite;
  // Accepted: a host, or host:port, including a bracketed IPv6 address; a value with a path, a
  // user part, a query, a fragment, a space or a non-numeric port, or an empty one, falls back to
  // the program's own site.
  const Case cases[] = {
      {nullptr, own},
      {"", own},
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"updates.example.org", "updates.example.org"},
      {"[::1]:8080", "[::1]:8080"},
      {"evil.example/path", own},
      {"user@evil.example", own},
      {"evil.example?x", own},
      {"evil.example#x", own},
      {"two words", own},
      {"host:port", own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv(kUpdateHostVariable, c.value, 1);
    else
      unsetenv(kUpdateHostVariable);
    EXPECT_EQ(UpdateHost(), c.host);
  }
}

}  // namespace
}  // namespace trelvix::app
