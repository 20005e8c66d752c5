// The names of the registered transports, newest first.
#pragma once
#include "cindral/transport.h"

#include <string>
#include <vector>

inline std::vector<std::string> TransportNames() {
  std::vector<std::string> names;
  for_each_transport([&](_Cindral_Transport_Info& info) {
    names.emplace_back(info.name().c_str());
    return true;
  });
  return names;
}
