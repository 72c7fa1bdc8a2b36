// ScopedTimeZone: TZ for one test, UTC again afterwards.
#pragma once

#include <cstdlib>
#include <ctime>

namespace vorlex::test {

// Sets TZ to `zone` (unsets it for nullptr) for the life of the object, and
// back to UTC, the zone every test starts in, at the end. Times converted
// within it are in that zone.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) { Set(zone); }
  ~ScopedTimeZone() { Set("UTC"); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  static void Set(const char* zone) {
    if (zone != nullptr) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
};

}  // namespace vorlex::test
