// What a page reader asks while it waits for the device: whether a call that
// ends the page wants the channel. The device client's call lock answers.
#pragma once

class GiveWayQuery {
 public:
  virtual bool GiveWayAsked() const = 0;

 protected:
  ~GiveWayQuery() = default;
};
