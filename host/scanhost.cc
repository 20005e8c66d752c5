// scanhost: a scanner host that loads libscanlink.so the way a driver host
// does, through its exports, and scans with it from the command line. See
// --help; every result is printed as its number and name, and the exit
// status is 0 only when every call succeeded (2 for bad options and unknown
// devices).
#include "devices.h"
#include "module.h"
#include "options.h"
#include "page_file.h"
#include "report.h"
#include "scan_job.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint16_t kDefaultPort = 9500;

int Usage() {
  std::fputs(UsageText(), stderr);
  return 2;
}

int List() {
  const std::vector<Device> devices = ListDevices();
  if (devices.empty()) std::printf("no scanners; add one with --add-device\n");
  for (const Device& d : devices)
    std::printf("device `%s' is %s %s (instance %s)\n", d.description.c_str(), d.io_type == 5 ? "a network scanner at" : "a USB scanner at",
                d.address.c_str(), d.instance.c_str());
  return 0;
}

int Add(const Options& o) {
  uint16_t port = o.port.value_or(kDefaultPort);
  if (!o.port) {
    if (const char* env = std::getenv("SCANLINK_BOOTSTRAP_PORT"); env != nullptr && *env != '\0') {
      const long v = std::strtol(env, nullptr, 10);
      if (v > 0 && v < 65536) port = static_cast<uint16_t>(v);
    }
  }
  std::string error;
  const std::optional<std::string> instance = AddDevice(o.add_name, o.host, port, o.usb_path, error);
  if (!instance) {
    std::fprintf(stderr, "scanhost: %s\n", error.c_str());
    return 1;
  }
  std::printf("added `%s' as instance %s\n", o.add_name.c_str(), instance->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<Options> parsed = ParseOptions(argc, argv, error);
  if (!parsed) {
    if (error.empty()) return Usage();
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const Options& o = *parsed;
  switch (o.command) {
    case Command::kHelp: std::fputs(UsageText(), stdout); return 0;
    case Command::kList: return List();
    case Command::kAddDevice: return Add(o);
    default: break;
  }
  // The device is found before anything loads: an unknown one is a usage error.
  std::optional<Device> device;
  if (o.command == Command::kScan || o.command == Command::kCapabilities) {
    device = ResolveDevice(o);
    if (!device) return 2;
  }
  if (o.command == Command::kScan && o.output.empty() && !o.batch) KeepStandardOutputForPages();
  Module module;
  if (!module.Load(o.library, error)) {
    std::fprintf(stderr, "scanhost: %s\n", error.c_str());
    return 1;
  }
  int status = 1;
  switch (o.command) {
    case Command::kRegister: status = Report(stdout, "DllRegisterServer", module.register_server()) ? 0 : 1; break;
    case Command::kUnregister: status = Report(stdout, "DllUnregisterServer", module.unregister_server()) ? 0 : 1; break;
    case Command::kSession: status = RunSession(module, o.session_name, o.session_io_type); break;
    case Command::kCapabilities: status = RunCapabilities(module, *device); break;
    default: status = RunScan(module, o, *device); break;
  }
  Report(o.command == Command::kScan ? stderr : stdout, "DllCanUnloadNow", module.can_unload());
  return status;
}
