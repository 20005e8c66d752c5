// What arrives on a page's data channel between pages, read as packets and
// messages whenever it arrives: a packet the job expects (one that ends or
// cancels the open job and carries no image data) is honoured, a Reply no
// call waits for is dropped (as the broker's client drops one), and octets
// that are neither put the channel out of step. The broker's reader of a
// Reply offers this what comes before a message; the device client reads
// what has arrived as a page ends and before it starts or stops one.
#pragma once
#include "cindral/connection.h"

#include <atomic>

class PastPageFrames : public _Cindral_ForeignFrames {
 public:
  // Whether a job is open at the device, so that its end may come.
  void ExpectJobEnd(bool open) { expecting_.store(open); }
  // Whether an end of the job was honoured since the last ask.
  bool TakeJobEnd() { return ended_.exchange(false); }

  bool pass(_Cindral_Transport_ListeningPoint& connection, Deadline deadline) override;

 private:
  std::atomic<bool> expecting_{false};
  std::atomic<bool> ended_{false};
};
