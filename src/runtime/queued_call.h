// TCallTarget: a QObject that runs calls posted to it from any thread on its own thread, from
// that thread's event loop.
//
// Qt hands a queued call over inside its event queue, under locks built on futexes that
// ThreadSanitizer cannot see; without help it takes the call's state, made on the posting thread
// and read on the target's thread, for a race. Post announces the hand-over to ThreadSanitizer
// (a release when the call is queued, an acquire when it runs or is dropped), so the race checker
// sees the real order and still checks the callers' own state on both sides.
#pragma once

#include <QObject>
#include <functional>

namespace trelvix::runtime {

class TCallTarget : public QObject {
 public:
  using QObject::QObject;

  // Any thread. Runs fn on this object's thread from its event loop; a call still queued when
  // the object is destroyed is dropped unrun.
  void Post(std::function<void()> fn);

 protected:
  bool event(QEvent* e) override;
};

}  // namespace trelvix::runtime
