// The TCP bootstrap: ask a device on its bootstrap port for the object
// reference of its scan service. Twelve octets out (a GIOP header of type 7
// and size 0); a big-endian length and that many characters of "IOR:" text
// in. Every read is bounded in time and the whole exchange by a deadline.
#pragma once
#include "giop/bootstrap_limits.h"
#include "os/status.h"

#include <cstdint>
#include <string>

class _VEK_Environment;
class _VEK_Object;

namespace IIOP {

constexpr uint16_t kDefaultBootstrapPort = 9500;

// 9500, unless SCANLINK_BOOTSTRAP_PORT names another (1 to 65535).
uint16_t bootstrap_port();

using GIOP::BootstrapLimits;
using GIOP::bootstrap_limits;
using GIOP::set_bootstrap_limits;

enum class BootstrapFailure : uint8_t {
  None,
  BadParameter,          // no host, or a host name that does not resolve
  CommunicationFailure,  // anything that went wrong on the way
  NoPermission,          // the connection was refused: a firewall in the way
};

// The raw exchange with `host` (dotted address, address text or host name),
// with the debugger lines of the bootstrap. On success `text` holds the
// answer's characters. A host reached here is remembered (see reached_by_bootstrap).
BootstrapFailure fetch_ior_text(const char* host, std::string& text);

// A failed connect of the bootstrap: the number it is reported with (as the
// system's own sockets name it) and the failure that number stands for.
BootstrapFailure connect_failure(qzStatus status, int32_t& number);

// The bootstrap as the device client calls it: the device's reference in
// `out` (nil when there is none). A failure is recorded in the environment:
// BadParameter for no host or an unknown host name, NoPermission when the
// connection was refused, CommunicationFailure for anything else, and
// InvalidObjRef for an answer that is not IOR text.
void GetObjectReference(const char* host, _VEK_Object& out, _VEK_Environment* env);

// Whether a bootstrap of this process has connected to this IPv4 address
// (network order). Object references from a device are bound only to such
// addresses.
bool reached_by_bootstrap(uint32_t address);
void forget_reached_addresses();

}  // namespace IIOP
