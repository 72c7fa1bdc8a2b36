// BriefMutex: a lock most of whose holds last a few hundred nanoseconds,
// taken by every thread of the walk many times a directory.
//
// A thread that finds a std::mutex taken sleeps in the kernel at once, and
// its owner wakes it with a system call when it lets go: two calls and a
// wake-up for a wait that would have lasted less than either, dearer still
// in a virtual machine. This one (glibc's adaptive mutex) spins a short
// while before it sleeps, so a brief hold is waited out on the processor
// and a long one (a batch of closes) still in the kernel.
#pragma once

#include <pthread.h>

namespace vorlex {

class BriefMutex {
 public:
  BriefMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~BriefMutex() { pthread_mutex_destroy(&mutex_); }
  BriefMutex(const BriefMutex&) = delete;
  BriefMutex& operator=(const BriefMutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace vorlex
