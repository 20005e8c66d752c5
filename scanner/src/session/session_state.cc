/*
 * Copies session state in and out under one mutex. Getters return by value, so a caller's copy
 * stays unchanged when another thread writes later. Two calls lock separately, so reading a group
 * and then setting it is not one atomic step.
 */
#include "session/session_state.h"

#include <algorithm>
#include <iterator>
#include <utility>

SessionState::Capabilities SessionState::Caps() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return caps_;
}

void SessionState::SetGammaTable(const uint8_t (&table)[kGammaEntries]) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::copy(std::begin(table), std::end(table), gamma_table_);
}

BUFFER_INFO SessionState::BufferInfo() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return buffer_info_;
}

void SessionState::SetBufferInfo(const BUFFER_INFO& info) {
  std::lock_guard<std::mutex> hold(mutex_);
  buffer_info_ = info;
}

uint32_t SessionState::UrsState() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return urs_state_;
}

void SessionState::SetUrsState(uint32_t state) {
  std::lock_guard<std::mutex> hold(mutex_);
  urs_state_ = state;
}

// A flag, not a count: asking twice still leaves 1.
uint32_t SessionState::NoteFeedPaper() {
  std::lock_guard<std::mutex> hold(mutex_);
  return delayed_feed_paper_ = 1;
}

uint32_t SessionState::NoteEjectPaper() {
  std::lock_guard<std::mutex> hold(mutex_);
  return delayed_eject_paper_ = 1;
}

SessionState::DeviceIdentity SessionState::Identity() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return identity_;
}

uint32_t SessionState::IOType() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return identity_.dwDevIOType;
}

std::string SessionState::InstanceKey() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return identity_.InstanceKey;
}

// Taken by value, so a caller's strings are copied before the lock is held and only moved under
// it.
void SessionState::SetIdentity(DeviceIdentity identity) {
  std::lock_guard<std::mutex> hold(mutex_);
  identity_ = std::move(identity);
}

// Clears the address alone; IOType and InstanceKey still answer as before.
void SessionState::ForgetAddress() {
  std::lock_guard<std::mutex> hold(mutex_);
  identity_.IODevName.clear();
}
