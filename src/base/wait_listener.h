// What must be done before the program waits for the user.
#ifndef SONGENTRY_WAIT_LISTENER_H_
#define SONGENTRY_WAIT_LISTENER_H_

namespace songentry {

// Told before the console stream reads standard input, the read that may
// wait for the user.
class WaitListener {
 public:
  virtual ~WaitListener() = default;
  // Returns false to stop the dialogue; the listener keeps the reason.
  virtual bool before_wait() = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_WAIT_LISTENER_H_
