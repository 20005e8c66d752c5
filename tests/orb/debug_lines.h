// The debugger output a test captures, one string a line. The broker may
// write it on any of its threads, so every reach goes under a mutex.
#pragma once
#include "platform/debug_output.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class DebugLines {
 public:
  DebugLines() = default;
  ~DebugLines() { stop(); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  void start() {
    platform::SetDebugOutputHook([this](std::string_view text) {
      std::lock_guard<std::mutex> hold(mutex_);
      lines_.emplace_back(text);
    });
  }
  // Gives the output back to the environment's sink.
  void stop() { platform::SetDebugOutputHook({}); }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};
