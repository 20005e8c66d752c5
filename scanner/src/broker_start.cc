#include "broker_start.h"

#include "cindral/vek_orb.h"

// The broker starts with no arguments: a count of 0 and no vector.
void StartObjectRequestBroker() {
  int32_t count = 0;
  _VEK_ORB::init(&count, nullptr);
}

void ShutdownObjectRequestBroker() { _VEK_ORB::shutdown(); }
