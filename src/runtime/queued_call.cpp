#include "runtime/queued_call.h"

#include <QCoreApplication>
#include <QEvent>
#include <memory>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define TRELVIX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRELVIX_TSAN 1
#endif
#endif

#if defined(TRELVIX_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace trelvix::runtime {
namespace {

void AnnounceRelease([[maybe_unused]] void* token) {
#if defined(TRELVIX_TSAN)
  __tsan_release(token);
#endif
}

void AnnounceAcquire([[maybe_unused]] void* token) {
#if defined(TRELVIX_TSAN)
  __tsan_acquire(token);
#endif
}

QEvent::Type CallEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// One queued call. Made on the posting thread, then run and destroyed on the target's thread.
// Two tokens announce the hand-over: the target's address for its event handler, which reads
// the event before it knows what it is, and the event's own address for its destruction, which
// also comes when Qt drops the event unrun with its receiver.
class TCallEvent : public QEvent {
 public:
  explicit TCallEvent(std::function<void()> fn) : QEvent(CallEventType()), fn_(std::move(fn)) {}
  ~TCallEvent() override { AnnounceAcquire(this); }

  void Run() {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

void TCallTarget::Post(std::function<void()> fn) {
  auto call = std::make_unique<TCallEvent>(std::move(fn));
  AnnounceRelease(call.get());
  AnnounceRelease(this);
  // Qt takes ownership of a posted event and deletes it after delivery.
  QCoreApplication::postEvent(this, call.release());
}

bool TCallTarget::event(QEvent* e) {
  AnnounceAcquire(this);
  if (e->type() != CallEventType()) return QObject::event(e);
  static_cast<TCallEvent*>(e)->Run();
  return true;
}

}  // namespace trelvix::runtime
