// Calls queued to a thread's event loop from other threads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/application.h"
#include "runtime/queued_call.h"

namespace trelvix::runtime {
namespace {

TEST(QueuedCall, RunsOnTheTargetsThreadInPostingOrderOrIsDroppedWithIt) {
  ASSERT_TRUE(EnsureGuiApplication());
  std::vector<int> order;  // main thread only
  auto kept = std::make_shared<int>(0);
  {
    TCallTarget target;
    TCallTarget gone;
    std::thread worker([&] {
      for (int i = 0; i < 3; ++i) {
        target.Post([&order, i] {
          EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
          order.push_back(i);
        });
      }
      gone.Post([kept] { ++*kept; });
    });
    worker.join();
    EXPECT_TRUE(order.empty()) << "nothing runs before the target's thread handles its events";
    EXPECT_EQ(kept.use_count(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(*kept, 1);
    gone.Post([kept] { ++*kept; });
  }
  // The target went before its last call ran: the call was dropped and its state freed.
  QCoreApplication::processEvents();
  EXPECT_EQ(*kept, 1);
  EXPECT_EQ(kept.use_count(), 1);
}

}  // namespace
}  // namespace trelvix::runtime
