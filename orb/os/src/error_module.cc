/*
 * Turns error reports into single lines on standard output, each naming the module that reports. A
 * module first registers its name in a process-wide table and gets an id; later reports pass that
 * id, and the name is looked up again for printing. Registration therefore has to come first: a
 * report whose id the table does not hold prints nothing.
 */
#include "os/error_module.h"

#include "os/immortal.h"

#include <cstdio>

namespace {

struct TypeName {
  int32_t type;
  const char* name;
};

constexpr TypeName kTypeNames[] = {
    {QZ_GENERIC_ERROR, "Generic Error"},
    {QZ_HARDWARE_ERROR, "Hardware Error"},
    {QZ_HARDWARE_EXCEPTION, "Hardware Exception"},
    {QZ_UNHANDLED_INTERRUPT, "Unhandled Interrupt"},
    {QZ_PERIPHERAL_ERROR, "Peripheral Error"},
    {QZ_NO_HANDLES, "No Handles"},
    {QZ_OUT_OF_MEMORY, "Out of Memory"},
    {QZ_CANNOT_SPAWN_TASK, "Cannot Spawn Task"},
    {QZ_CORRUPTED_MEMORY, "Corrupted Memory"},
    {QZ_INVALID_PARAMETER, "Invalid Parameter"},
    {QZ_FUNCTION_FAILED, "Function Failed"},
    {QZ_DOWNLOAD, "Download"},
    {QZ_BAD_CLIENT, "Bad Client"},
    {QZ_DEADLOCK, "Deadlock"},
    {QZ_HUNG_TASK, "Hung Task"},
    {QZ_STUCK_TASK, "Stuck Task"},
    {QZ_ERROR_REPEAT, "Error Repeat"},
    {QZ_STACK_OVERFLOW, "Stack Overflow"},
    {QZ_BAD_STATE, "Bad State"},
    {QZ_SERVICE_MISSING, "Service Missing"},
    {QZ_USER_SPECIFIED, "User Specified"},
};

// The line is composed in full and written as text: the message is never a format.
void print_line(const char* prefix, int32_t module_id, int32_t sub_id, int32_t error_type,
                const char* message) {
  // The name is copied out under the table's lock, so the line is built and written without
  // holding it. The id -1, given when the table was full, finds no name and drops the report.
  std::string module;
  if (!qzErrorModules().name(module_id, &module)) return;
  std::string line = prefix;
  line += " - Module " + module + ", SubID " + std::to_string(sub_id) + ", " +
          qzErrorTypeName(error_type) + ": " + (message != nullptr ? message : "") + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

const char* qzErrorTypeName(int32_t type) {
  for (const TypeName& entry : kTypeNames)
    if (entry.type == type) return entry.name;
  return "Unknown Error";
}

// The id is the entry's index: 0 for the first module, 1 for the next. Names are not compared, so
// registering one twice takes two entries.
int32_t qzErrorModuleTable::add(const char* name, int32_t sub_id) {
  std::lock_guard hold(mutex_);
  if (count_ >= kCapacity) return -1;
  entries_[size_t(count_)] = Entry{name != nullptr ? name : "", sub_id};
  return count_++;
}

// On false, the caller's string is left as it was.
bool qzErrorModuleTable::name(int32_t id, std::string* out) const {
  std::lock_guard hold(mutex_);
  if (id < 0 || id >= count_) return false;
  *out = entries_[size_t(id)].name;
  return true;
}

qzErrorModuleTable& qzErrorModules() {
  return qz_immortal<qzErrorModuleTable>();  // printed through until unload
}

void register_error_module(int32_t* id, const char* name, int32_t sub_id) {
  const int32_t given = qzErrorModules().add(name, sub_id);
  if (id != nullptr) *id = given;
}

void print_error(int32_t module_id, int32_t sub_id, int32_t error_type, const char* message) {
  print_line("ERROR", module_id, sub_id, error_type, message);
}

// A condition of 0 is the failure that gets printed; control returns to the caller either way.
void assert_error(int32_t condition, int32_t module_id, int32_t sub_id, int32_t error_type,
                  const char* message) {
  if (condition == 0) print_line("ASSERT ERROR", module_id, sub_id, error_type, message);
}
