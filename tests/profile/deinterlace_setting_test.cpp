// The deinterlacing choice the window and the command line share: read from the settings file,
// and handed to the engine by the profile's output record.
#include <gtest/gtest.h>

#include "encoder/option_records.h"
#include "profile/iphone_profile.h"
#include "runtime/settings_store.h"
#include "support/temp_dir.h"

namespace trelvix::profile {
namespace {

TEST(DeinterlaceSetting, StoredValueIsReadAndAnythingElseMeansAuto) {
  test::TempDir dir;
  runtime::TSettingsStore store(dir.File("registry.ini"));
  EXPECT_EQ(ReadDeinterlaceSetting(store), engine::TDeinterlaceMode::Auto);  // none stored
  struct Case {
    const char* stored;
    engine::TDeinterlaceMode mode;
  };
  for (const Case c :
       {Case{"off", engine::TDeinterlaceMode::Off}, Case{"on", engine::TDeinterlaceMode::On},
        Case{"auto", engine::TDeinterlaceMode::Auto},
        Case{"sometimes", engine::TDeinterlaceMode::Auto}}) {
    auto key = store.OpenKey(kDeinterlaceKey, true);
    ASSERT_TRUE(key) << store.LastError();
    ASSERT_TRUE(key->WriteString(kDeinterlaceValue, c.stored));
    EXPECT_EQ(ReadDeinterlaceSetting(store), c.mode) << c.stored;
  }
}

}  // namespace
}  // namespace trelvix::profile
