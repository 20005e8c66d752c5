// The simulated network scanner: a TCP bootstrap responder and a GIOP 1.0
// server of the scan service on loopback, recording everything it is asked.
// As a USB scanner it listens on a Unix-domain stream socket instead, and
// each connection decides by its first message: an object-reference request
// gets the bootstrap answer (a reference with one USB profile), a Request
// makes it a connection of the scan service.
//
// Each connection is served on a thread of its own, one Request after the
// other. Replies are written in the configured byte order; ordinary replies
// state the unknown size 0xFFFFFFFF, exception replies their exact size.
// A Request for an object or operation it does not serve gets a system
// exception (NonexistentObject, BadOperation; Marshaling for arguments it
// cannot read); when such a Request's size was unknown, its end is unknown
// too, and the connection is closed after the reply.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/cdr.h"
#include "sim/device_profile.h"
#include "sim/faults.h"
#include "sim/ior.h"
#include "sim/scan_records.h"

namespace sim {

// Which interfaces the scanner offers. Without `device`, the bootstrap hands
// out the Scan object itself.
struct Interfaces {
  bool device = true;
  bool scan = true;
  bool scan2 = true;
  bool scan2ex = true;
};
// A device whose Device yields only Scan.
inline Interfaces ScanOnly() { return {true, true, false, false}; }

// Object keys carry key A (the scanner's) and key B, one of these names.
inline constexpr char kDeviceObject[] = "Device";
inline constexpr char kScanObject[] = "Scan";
inline constexpr char kScan2Object[] = "Scan2";
inline constexpr char kScan2ExObject[] = "Scan2Ex";

// A page that StartPage began, or the answer to a CancelJob of a job with a
// page under way: what the data channel is to carry.
struct StartedPage {
  uint32_t job_id = 0;
  uint32_t page = 0;  // from 1 within the job
  JobBasics ticket;   // as the device accepted it
  bool last = false;       // the job's last page: its last packet ends the job
  bool cancelled = false;  // the device answers a CancelJob with a cancelled packet
};

// What the scanner does on the data channel for a page: push these octets,
// then go on serving, close the connection, or fall silent on it.
struct PagePush {
  enum class Then : uint8_t { kGoOn, kClose, kFallSilent };
  PagePush() = default;
  PagePush(std::vector<uint8_t> o) : octets(std::move(o)) {}  // NOLINT: a plain push
  std::vector<uint8_t> octets;
  Then then = Then::kGoOn;
  bool ends_job = false;  // the push ended the job early (the device cancelled it)
  // The octets at these offsets go out only after a pause of `pause_ms`.
  std::vector<size_t> pauses_at;
  uint32_t pause_ms = 0;
};

// The seam of the data channel, called right after a StartPage of the open
// job (or when a device that may need realignment has handed out its
// realignment data) and after a CancelJob (see scan_packet.h for the framing).
using PageData = std::function<PagePush(const StartedPage&)>;

struct RecordedRequest {
  size_t connection = 0;  // which service connection, from 1
  ByteOrder order = ByteOrder::kLittle;
  uint32_t request_id = 0;
  bool response_expected = false;
  std::vector<uint8_t> object_key;
  std::string object;  // key B of the target; empty when the key is not the scanner's
  std::string operation;
  std::vector<uint8_t> message;  // header and body octets as they arrived
  size_t arguments_offset = 0;   // where the arguments start in `message`
  std::vector<uint8_t> arguments() const {
    return {message.begin() + static_cast<std::ptrdiff_t>(arguments_offset), message.end()};
  }
};

struct Config {
  std::string host = "127.0.0.1";  // bound by both listeners and named in the IORs
  uint16_t bootstrap_port = 0;     // 0: an ephemeral port
  uint16_t service_port = 0;
  std::string key_a = "scansim";
  ByteOrder order = ByteOrder::kLittle;  // of replies and of the IOR text
  Interfaces interfaces;
  DeviceProfile device = DefaultDevice();
  std::vector<Fault> faults;
  BootstrapScript bootstrap;
  int read_timeout_ms = 5000;  // for the rest of a message once it has begun
  // How long a connection that fell silent (or a silent bootstrap) stays
  // open when the host never hangs up: longer than a host's own read bound.
  int silent_hold_ms = 250000;
  std::function<void(const RecordedRequest&)> on_request;  // called for each request
  // requests() keeps the first this many; later ones are only counted, so a
  // scanner that runs for long does not grow with every request.
  size_t kept_requests = SIZE_MAX;
  PageData page_data;
  // Serve as a USB device on a Unix-domain socket at `usb_path`; an empty
  // path is "usb" in a private temporary folder (mode 0700) of its own.
  bool usb = false;
  std::string usb_path;
  std::array<std::string, 3> usb_identity = {"ScanSim", "FB-ADF 1200", "SIM-0001"};
};

class Scanner {
 public:
  explicit Scanner(Config config = {});
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Binds both ports (or the USB socket) and starts serving; false with a reason on failure.
  bool start(std::string* error = nullptr);
  // Stops serving and joins every thread; also done by the destructor.
  void stop();

  uint16_t bootstrap_port() const;
  uint16_t service_port() const;
  // The device path of a USB scanner.
  std::string usb_path() const;
  // The bootstrap's answer text and the reference of each object.
  std::string ior_text() const;
  Ior object_ior(const std::string& object) const;

  std::vector<RecordedRequest> requests() const;
  std::vector<std::vector<uint8_t>> bootstrap_requests() const;  // octets as they arrived
  size_t service_connections() const;
  // Of those, the ones the host ended with a reset (an abortive close).
  size_t service_resets() const;
  // Wait until that many requests (bootstrap requests) have been received
  // (kept or only counted).
  bool wait_for_requests(size_t count, int timeout_ms) const;
  bool wait_for_bootstrap_requests(size_t count, int timeout_ms) const;
  // Wait until every service connection so far has ended and the scanner
  // has let go of what it held (a job left open), as a device does once it
  // sees its host gone.
  bool wait_for_connections_ended(int timeout_ms) const;

  // Replace the script while running; occurrence counts start again.
  void set_faults(std::vector<Fault> faults);
  void set_bootstrap_script(BootstrapScript script);
  // Once started: changes what the device reports from its next request on,
  // as a user changes the hardware (a holder on the glass, paper in the feeder).
  void change_device(const std::function<void(DeviceProfile&)>& change);

  struct Core;

 private:
  std::unique_ptr<Core> core_;
};

}  // namespace sim
