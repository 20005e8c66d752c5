// Error modules: a module registers its name once and prints its error lines
// to standard output by the id it got back.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

enum qzErrorType : int32_t {
  QZ_GENERIC_ERROR = 0,
  QZ_HARDWARE_ERROR = 1,
  QZ_HARDWARE_EXCEPTION = 2,
  QZ_UNHANDLED_INTERRUPT = 3,
  QZ_PERIPHERAL_ERROR = 4,
  QZ_NO_HANDLES = 5,
  QZ_OUT_OF_MEMORY = 6,
  QZ_CANNOT_SPAWN_TASK = 7,
  QZ_CORRUPTED_MEMORY = 8,
  QZ_INVALID_PARAMETER = 9,
  QZ_FUNCTION_FAILED = 10,
  QZ_DOWNLOAD = 11,
  QZ_BAD_CLIENT = 12,
  QZ_DEADLOCK = 13,
  QZ_HUNG_TASK = 14,
  QZ_STUCK_TASK = 15,
  QZ_ERROR_REPEAT = 16,
  QZ_STACK_OVERFLOW = 17,
  QZ_BAD_STATE = 18,
  QZ_SERVICE_MISSING = 19,
  QZ_USER_SPECIFIED = 128,
};

// "Unknown Error" for a value without a name.
const char* qzErrorTypeName(int32_t type);

// A table of module names; an entry's index is the module's id.
class qzErrorModuleTable {
 public:
  static constexpr int32_t kCapacity = 512;

  // The new module's id, or -1 when the table is full.
  int32_t add(const char* name, int32_t sub_id);
  // The name of a registered module, or false for any other id.
  bool name(int32_t id, std::string* out) const;

 private:
  struct Entry {
    std::string name;
    int32_t sub_id = 0;
  };
  mutable std::mutex mutex_;
  std::array<Entry, kCapacity> entries_;
  int32_t count_ = 0;
};

// The process-wide table that the functions below use.
qzErrorModuleTable& qzErrorModules();

void register_error_module(int32_t* id, const char* name, int32_t sub_id);
// "ERROR - Module %s, SubID %d, %s: %s\n" on standard output. An id that no
// module was given prints nothing.
void print_error(int32_t module_id, int32_t sub_id, int32_t error_type, const char* message);
// When condition is 0: "ASSERT ERROR - Module %s, SubID %d, %s: %s\n".
void assert_error(int32_t condition, int32_t module_id, int32_t sub_id, int32_t error_type,
                  const char* message);
