// Host texts as object references and callers give them: a dotted IPv4
// address, another address text, or a host name.
#pragma once
#include <cstdint>

namespace IIOP {

enum class HostLookup : uint8_t {
  Found,
  NoSuchHost,     // no host text, or a name that does not resolve to IPv4
  UnusableAddress,  // an address text that is not an IPv4 address
};

// The IPv4 address (network order) of the host text.
HostLookup resolve_host(const char* host, uint32_t& address);

// The first IPv4 address of this host's name (network order); 0 when it
// cannot be resolved.
uint32_t local_host_address();

}  // namespace IIOP
