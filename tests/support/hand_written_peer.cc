/*
 * Runs a test's script on its own thread against a loopback listener. The constructor opens the
 * listener before the thread starts, and the script then calls back into the peer to accept, read,
 * send and drain. Waits are cut into short slices that recheck stopping_, the flag the destructor
 * sets before joining. Octets read but not yet handed out stay in pending_ for the next read.
 */
#include "hand_written_peer.h"

#include "loopback_port.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSliceMs = 20;
const wire::Bytes kMagic = wire::Chars("GIOP");

uint32_t LittleEndian(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

bool HandWrittenPeer::Request::mentions(const std::string& text) const {
  return std::search(octets.begin(), octets.end(), text.begin(), text.end()) != octets.end();
}

HandWrittenPeer::HandWrittenPeer(Serve serve, int backlog) { Start(std::move(serve), backlog); }

HandWrittenPeer::HandWrittenPeer(Script script) {
  Start(
      [script](HandWrittenPeer& peer) {
        const int fd = peer.Accept();
        if (fd < 0) return;
        const std::vector<Request> got = peer.ReadRequests(fd, 1);
        if (!got.empty()) peer.Send(fd, script(got[0].id));
        peer.Drain(fd);
      },
      4);
}

void HandWrittenPeer::Start(Serve serve, int backlog) {
  listener_ = ListenOnLoopback(&port_);
  // Replaces the backlog that ListenOnLoopback set with the caller's.
  if (listener_ >= 0) listen(listener_, backlog);
  // Started last, so the script sees listener_ and port_ already set.
  thread_ = std::thread([this, serve = std::move(serve)] { serve(*this); });
}

HandWrittenPeer::~HandWrittenPeer() {
  stopping_ = true;
  // Joined before the listener is closed, because the script may still be polling it.
  thread_.join();
  if (listener_ >= 0) close(listener_);
}

int HandWrittenPeer::Accept(int wait_ms) {
  // poll ignores a negative descriptor, so without a listener this just times out and returns -1.
  pollfd waiting{listener_, POLLIN, 0};
  for (int waited = 0; waited < wait_ms && !stopping_; waited += kSliceMs) {
    if (poll(&waiting, 1, kSliceMs) == 1) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd >= 0) ++accepts_;
      return fd;
    }
  }
  return -1;
}

// Requests carry no size: each starts at the magic, its id 16 octets in.
std::vector<HandWrittenPeer::Request> HandWrittenPeer::ReadRequests(int fd, size_t count, int wait_ms) {
  pollfd readable{fd, POLLIN, 0};
  for (int waited = 0; waited < wait_ms && !stopping_; waited += kSliceMs) {
    std::vector<size_t> starts;
    for (auto at = pending_.begin(); (at = std::search(at, pending_.end(), kMagic.begin(), kMagic.end())) != pending_.end();
         ++at)
      starts.push_back(size_t(at - pending_.begin()));
    // The id ends 20 octets after its magic, so the last wanted Request must reach that far before
    // its id is read.
    if (starts.size() >= count && pending_.size() >= starts[count - 1] + 20) {
      std::vector<Request> out;
      for (size_t i = 0; i < count; ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : pending_.size();
        out.push_back({LittleEndian(pending_.data() + starts[i] + 16),
                       Bytes(pending_.begin() + long(starts[i]), pending_.begin() + long(end))});
      }
      // With count 1 and magics at 0 and 60, octets 0 to 59 go out and the rest stays pending.
      const size_t used = count < starts.size() ? starts[count] : pending_.size();
      pending_.erase(pending_.begin(), pending_.begin() + long(used));
      return out;
    }
    if (poll(&readable, 1, kSliceMs) != 1) continue;
    uint8_t chunk[4096];
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    pending_.insert(pending_.end(), chunk, chunk + got);
  }
  return {};
}

bool HandWrittenPeer::Send(int fd, const Bytes& octets) {
  // MSG_NOSIGNAL turns a write to a closed connection into false instead of a SIGPIPE that would
  // end the test process.
  return send(fd, octets.data(), octets.size(), MSG_NOSIGNAL) == ssize_t(octets.size());
}

bool HandWrittenPeer::Pause(int ms) {
  for (int waited = 0; waited < ms; waited += kSliceMs) {
    if (stopping_) return false;
    // The last nap is trimmed: 50 ms sleeps 20, 20, then 10.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSliceMs, ms - waited)));
  }
  return !stopping_;
}

void HandWrittenPeer::Drain(int fd) {
  pollfd readable{fd, POLLIN, 0};
  uint8_t chunk[512];
  while (!stopping_) {
    if (poll(&readable, 1, kSliceMs) == 1 && recv(fd, chunk, sizeof chunk, 0) <= 0) break;
  }
  close(fd);
}
