/*
 * Turns a host text into an IPv4 address in network order, judging by its characters alone whether
 * to parse it as an address or look it up as a name. The output address is written only when the
 * result is Found. This host's own name takes the same path.
 */
#include "iiop/address.h"

#include "os/net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <string_view>

namespace IIOP {

namespace {

bool only_of(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

HostLookup resolve_host(const char* host, uint32_t& address) {
  if (host == nullptr || *host == '\0') return HostLookup::NoSuchHost;
  const std::string_view text(host);
  const bool dotted = only_of(text, "0123456789.") && std::count(text.begin(), text.end(), '.') == 3;
  // "fe80::1" ends as UnusableAddress without a name lookup.
  const bool address_text =
      only_of(text, "0123456789abcdefABCDEF.:") && text.find(':') != std::string_view::npos;
  if (dotted || address_text) {
    // inet_addr's reading (octal and hexadecimal parts included), as every
    // peer of ours reads address texts; its "none" is no address.
    const in_addr_t parsed = inet_addr(host);
    if (parsed == INADDR_NONE) return HostLookup::UnusableAddress;
    address = parsed;
    return HostLookup::Found;
  }
  qzNetHostEntry entry;
  if (qzNetGetHostByName(host, &entry) != QZ_OK || entry.addresses.empty() ||
      entry.address_length != 4 || entry.addresses.front().size() != 4)
    return HostLookup::NoSuchHost;
  std::memcpy(&address, entry.addresses.front().data(), 4);
  return HostLookup::Found;
}

uint32_t local_host_address() {
  char name[80] = {};
  if (qzNetGetHostName(name, sizeof name - 1) != QZ_OK) return 0;
  uint32_t address = 0;
  return resolve_host(name, address) == HostLookup::Found ? address : 0;
}

}  // namespace IIOP
