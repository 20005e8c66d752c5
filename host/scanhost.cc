// scanhost: a scanner host that loads libscanlink.so the way a driver host
// does, through its exports, and scans with it from the command line, with
// scanimage's habits. See --help.
#include "device_report.h"
#include "devices.h"
#include "interrupt.h"
#include "module.h"
#include "options.h"
#include "report.h"
#include "scan_job.h"
#include "sentences.h"
#include "session_probe.h"
#include "standard_output.h"

#include <cstdio>

namespace {

int Usage() {
  std::fputs(UsageText(), stderr);
  return 2;
}

int List() {
  std::string error;
  const std::vector<Device> devices = ListDevices(error);
  if (!error.empty()) {
    Say(error);
    return 1;
  }
  if (devices.empty()) std::fprintf(Out(), "no scanners; add one with --add-device\n");
  for (const Device& d : devices)
    std::fprintf(Out(), "device `%s' is %s %s (instance %s)\n", d.description.c_str(),
                 d.io_type == 5 ? "a network scanner at" : "a USB scanner at", d.address.c_str(), d.instance.c_str());
  return 0;
}

int Add(const Options& o) {
  // The component reaches a network scanner on the bootstrap port alone.
  const uint16_t port = BootstrapPort();
  if (o.port && *o.port != port) {
    Say("--port " + std::to_string(*o.port) + " is not the port the component reaches scanners on (" +
        std::to_string(port) + ", from SCANLINK_BOOTSTRAP_PORT or else 9500)");
    return 2;
  }
  std::string error;
  const std::optional<std::string> instance = AddDevice(o.device_name, o.host, port, o.usb_path, error);
  if (!instance) {
    Say(error);
    return 1;
  }
  std::fprintf(Out(), "added `%s' as instance %s\n", o.device_name.c_str(), instance->c_str());
  return 0;
}

int Remove(const Options& o) {
  std::string error;
  const std::optional<Device> device = FindDevice(o.device_name, error);
  if (!device) {
    Say(error.empty() ? "no such device: " + o.device_name + " (scanhost -L lists them)" : error);
    return error.empty() ? 2 : 1;
  }
  if (!RemoveDevice(*device, error)) {
    Say(error);
    return 1;
  }
  std::fprintf(Out(), "removed `%s' (instance %s)\n", device->description.c_str(), device->instance.c_str());
  return 0;
}

// The commands that load the component.
int RunWithModule(const Options& o) {
  // The device is found before anything loads: an unknown one is a usage error.
  std::optional<Device> device;
  if (o.command == Command::kScan || o.command == Command::kCapabilities) {
    int status = 0;
    device = ResolveDevice(o, status);
    if (!device) return status;
  }
  // A page that cannot be written is said before anything is scanned.
  if (o.command == Command::kScan && !OutputWritable(o)) return 1;
  CatchInterrupts();
  Module module;
  std::string error;
  if (!module.Load(o.library, error)) {
    Say(error);
    return 1;
  }
  // The probes show every result; a scan or -A only with -v.
  std::FILE* trace = o.verbose ? stderr : nullptr;
  int status = 1;
  switch (o.command) {
    case Command::kRegister: status = Report(Out(), "DllRegisterServer", module.register_server()) ? 0 : 1; break;
    case Command::kUnregister: status = Report(Out(), "DllUnregisterServer", module.unregister_server()) ? 0 : 1; break;
    case Command::kSession: status = RunSession(module, o.session_name, o.session_io_type); break;
    case Command::kCapabilities: status = RunCapabilities(module, o, *device); break;
    default: status = RunScan(module, o, *device); break;
  }
  const bool probe = o.command == Command::kRegister || o.command == Command::kUnregister || o.command == Command::kSession;
  Report(probe ? Out() : trace, "DllCanUnloadNow", module.can_unload());
  return status;
}

int Run(const Options& o) {
  switch (o.command) {
    case Command::kHelp: std::fputs(UsageText(), Out()); return 0;
    case Command::kVersion: std::fprintf(Out(), "scanhost (scanlink) %s\n", SCANLINK_VERSION); return 0;
    case Command::kList: return List();
    case Command::kAddDevice: return Add(o);
    case Command::kRemoveDevice: return Remove(o);
    default: return RunWithModule(o);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // What the component prints on standard output never mixes with a page.
  TakeStandardOutput();
  std::string error;
  const std::optional<Options> parsed = ParseOptions(argc, argv, error);
  if (!parsed) {
    if (error.empty()) return Usage();
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  int status = Run(*parsed);
  if (status != 0 && InterruptSignal() != 0) {
    Say("interrupted");
    return InterruptedStatus();
  }
  if (!FinishOutput(error) && status == 0) {
    Say(error);
    status = 1;
  }
  return status;
}
