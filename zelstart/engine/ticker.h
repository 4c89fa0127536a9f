// Keeps whoever drives an engine served during a long loop: a tick once 50 milliseconds have passed since the
// last, rather than one per row.
#pragma once

#include <chrono>

#include "zelstart/engine/events.h"

class Ticker {
 public:
  explicit Ticker(EngineEvents& events) : events_(events) {}
  // True when it ticked.
  bool TickIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    events_.Tick();
    next_ = now + std::chrono::milliseconds(50);
    return true;
  }

 private:
  EngineEvents& events_;
  std::chrono::steady_clock::time_point next_{};
};
