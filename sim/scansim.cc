// scansim: runs the simulated network scanner until interrupted, printing
// what it serves and every request it gets.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <pthread.h>

#include "sim/page_source.h"
#include "sim/scanner.h"

namespace {

void Usage() {
  std::printf(
      "usage: scansim [--host ADDR] [--bootstrap-port N] [--service-port N] [--usb PATH] [--scan-only]\n"
      "  --host ADDR         IPv4 address to listen on and publish (default 127.0.0.1)\n"
      "  --bootstrap-port N  bootstrap port (default SCANLINK_BOOTSTRAP_PORT, else 9500; 0 any free port)\n"
      "  --service-port N    scan-service port (default: any free port)\n"
      "  --usb PATH          be a USB scanner on a Unix-domain socket at PATH instead\n"
      "                      (the device path to give the component)\n"
      "  --scan-only         offer only the first scan interface\n");
}

// Succeeds only when the whole text is a number from 0 to 65535, and writes `port` only then. The
// end pointer rejects empty text and trailing characters, so "80x" fails at the x. A number too
// large for strtoul comes back as ULONG_MAX and fails the range check too. 0 passes, since it asks
// for an ephemeral port.
bool ParsePort(const char* text, uint16_t& port) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

const char* SourceName(uint32_t type) {
  switch (type) {
    case sim::kSourcePlaten: return "platen";
    case sim::kSourceAdfSimplex: return "feeder (simplex)";
    case sim::kSourceAdfDuplex: return "feeder (duplex)";
    case sim::kSourceTmaFilm: return "transparency (film)";
    case sim::kSourceTmaSlide: return "transparency (slide)";
    default: return "other";
  }
}

void PrintCapabilities(const sim::ScanCapabilities2& caps) {
  std::printf("model: %s, %u units per inch\n", caps.modelId.c_str(),
              sim::UnitsPerInch(caps.coordinates));
  for (const sim::InputSource2& s : caps.inputSources) {
    // Extents are inclusive, so the count of units is one more: an xExtent of 2549 prints as 2550.
    std::printf("  %s: %d x %d units%s\n", SourceName(s.inputSourceType), s.xExtent + 1,
                s.yExtent + 1, s.online ? "" : " (offline)");
    for (const sim::ColorMode2& m : s.colorModes) {
      std::printf("    colour mode %u, %u bits, %d-%d dpi, %zu compression types\n",
                  m.colorModeType, m.bitDepth, m.minimumXResolution, m.maximumXResolution,
                  m.compressionTypes.size());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  sim::Config config;
  config.bootstrap_port = 9500;
  // An empty variable counts as unset and leaves 9500 in place. The environment is read before the
  // options, so --bootstrap-port overrides it, but a malformed value ends the run even when that
  // option is given.
  if (const char* env = std::getenv("SCANLINK_BOOTSTRAP_PORT"); env && *env) {
    if (!ParsePort(env, config.bootstrap_port)) {
      std::fprintf(stderr, "scansim: SCANLINK_BOOTSTRAP_PORT is not a port: %s\n", env);
      return 2;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Null for the last argument. An option that needs a value then matches no branch, lands in
    // the final else and gets the usage text.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (arg == "--host" && value) {
      config.host = value;
      // Steps over the value, so that the loop does not take it for an option.
      ++i;
    } else if (arg == "--bootstrap-port" && value) {
      ok = ParsePort(value, config.bootstrap_port);
      ++i;
    } else if (arg == "--service-port" && value) {
      ok = ParsePort(value, config.service_port);
      ++i;
    } else if (arg == "--usb" && value) {
      config.usb = true;
      config.usb_path = value;
      ++i;
    } else if (arg == "--scan-only") {
      config.interfaces = sim::ScanOnly();
    } else {
      ok = false;
    }
    // --help has no branch of its own: it arrives here like an unknown option, and only the exit
    // status tells them apart, 0 for help and 2 for a bad command line.
    if (!ok) {
      Usage();
      return arg == "--help" ? 0 : 2;
    }
  }
  // Every started page is pushed: a test pattern as the ticket asks for it.
  config.page_data = sim::MakePageData({});
  // Each request is printed, none kept: the simulator may run for days.
  config.kept_requests = 0;
  // The argument count is what lies behind the header fields in the message: 100 octets with the
  // arguments at offset 64 print as 36. An empty object name means that the key was not the
  // scanner's, and is shown as "?".
  config.on_request = [](const sim::RecordedRequest& r) {
    std::printf("[connection %zu] %s.%s id %u%s, %zu argument octets\n", r.connection,
                r.object.empty() ? "?" : r.object.c_str(), r.operation.c_str(), r.request_id,
                r.response_expected ? "" : " (one-way)", r.message.size() - r.arguments_offset);
    // Output to a pipe or file is fully buffered; without the flush a request would show up there
    // only much later.
    std::fflush(stdout);
  };

  // The scanner's threads inherit the blocked signals; only sigwait takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Has to come before start(), because a thread takes over the signal mask of the thread that
  // creates it. A signal that arrives during startup stays pending, and sigwait then returns with
  // it at once.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Copied before `config` is moved into the scanner; the capabilities printed further down must
  // not be read from the moved-from object.
  const sim::DeviceProfile device = config.device;
  sim::Scanner scanner(std::move(config));
  std::string error;
  // The reason comes back through `error`. Status 1 marks a failed start, as opposed to 2 for bad
  // usage.
  if (!scanner.start(&error)) {
    std::fprintf(stderr, "scansim: %s\n", error.c_str());
    return 1;
  }
  // The path tells the two transports apart. The ports are asked of the scanner, not taken from
  // the options, because a port given as 0 gets its number only when it is bound.
  if (scanner.usb_path().empty()) {
    std::printf("bootstrap on port %u, scan service on port %u\n", scanner.bootstrap_port(),
                scanner.service_port());
  } else {
    std::printf("USB device path %s\n", scanner.usb_path().c_str());
  }
  std::printf("object reference: %s\n", scanner.ior_text().c_str());
  PrintCapabilities(device.capabilities);
  std::printf("serving; interrupt to stop\n");
  std::fflush(stdout);
  int signal = 0;
  // Parks the main thread until SIGINT or SIGTERM while the scanner's threads do the serving.
  // Which of the two came makes no difference; either leads to stop(), which joins those threads
  // before main returns.
  sigwait(&stop_signals, &signal);
  scanner.stop();
  return 0;
}
