// The scan service behind the scanner's objects: its operations by name, the
// reading of their arguments, and what each does and answers.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sim/cdr.h"
#include "sim/device_profile.h"
#include "sim/ior.h"
#include "sim/scanner.h"

namespace sim {

enum class ObjectKind : uint8_t { kDevice, kScan, kScan2, kScan2Ex };

std::optional<ObjectKind> ObjectFromName(std::string_view name);
std::string_view ObjectName(ObjectKind object);
std::string_view ObjectTypeId(ObjectKind object);
bool Offers(const Interfaces& interfaces, ObjectKind object);

// A string argument is a view into the request it came in.
using Arguments = std::variant<std::monostate, uint32_t, std::string_view, ScanSettings,
                               ScanSettings2, RealignmentData>;

struct Operation;

class ScanService {
 public:
  using IorMaker = std::function<Ior(ObjectKind)>;
  ScanService(DeviceProfile profile, Interfaces interfaces, IorMaker make_ior);

  // The operation of that name on that kind of object, or null.
  static const Operation* Find(ObjectKind object, std::string_view name);
  // Reads the operation's in and inout arguments.
  static bool ReadArguments(const Operation& op, CdrReader& in, Arguments& out);
  // Carries the operation out and writes the reply body (the result, then
  // the out and inout values); sets `page` when it started a page. Only the
  // operations that use the device's state take the service's lock.
  void perform(const Operation& op, ObjectKind object, const Arguments& args, CdrWriter& reply,
               std::optional<StartedPage>& page, size_t connection = 0);
  // The job `job_id` ended on the data channel (the device cancelled it).
  void end_job(uint32_t job_id);
  // The connection closed: a job it opened is given up, as a device does
  // when its host goes away.
  void abandon(size_t connection);
  // Changes the profile between two requests.
  void change_device(const std::function<void(DeviceProfile&)>& change);

  struct State {
    uint32_t next_job = 1;
    uint32_t job = 0;  // the open job, 0 none
    uint32_t pages = 0;
    JobBasics ticket;
    uint32_t next_reservation = 1;
    uint32_t reservation = 0;
    uint32_t user_ready = kUserIdle;
    size_t job_connection = 0;
    // A device that may need realignment holds a started page back until
    // the client has fetched its realignment info (and every offset).
    std::optional<StartedPage> held_page;
    bool realignment_fetched = false;
    size_t offsets_sent = 0;
    // The feeder ran out with the last page of a feeder job; it is loaded
    // again for the next job.
    bool feeder_empty = false;
  };

 private:
  DeviceProfile profile_;  // guarded by mutex_
  const Interfaces interfaces_;
  const IorMaker make_ior_;
  std::mutex mutex_;
  State state_;
};

}  // namespace sim
