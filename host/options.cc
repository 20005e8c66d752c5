#include "options.h"

#include "page_names.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>
#include <vector>

namespace {

bool ParseNumber(const std::string& text, double low, double high, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
  out = v;
  return true;
}

bool ParseWhole(const std::string& text, uint32_t low, uint32_t high, uint32_t& out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

template <class T>
struct Choice {
  const char* name;
  T value;
};

template <class T, size_t N>
bool Choose(const Choice<T> (&choices)[N], const std::string& text, T& out) {
  for (const Choice<T>& c : choices) {
    if (strcasecmp(c.name, text.c_str()) == 0) {
      out = c.value;
      return true;
    }
  }
  return false;
}

constexpr Choice<Mode> kModes[] = {{"Color", Mode::kColor}, {"Gray", Mode::kGray}, {"Lineart", Mode::kLineart}};
constexpr Choice<Source> kSources[] = {
    {"Flatbed", Source::kFlatbed}, {"ADF", Source::kAdf}, {"ADF Duplex", Source::kAdfDuplex}};
constexpr Choice<Format> kFormats[] = {{"pnm", Format::kPnm}, {"png", Format::kPng}};
constexpr Choice<bool> kCompressions[] = {{"None", false}, {"JPEG", true}};

constexpr double kMaxMm = 10000;  // ten metres: well past any scanner's area

}  // namespace

const char* UsageText() {
  return "usage: scanhost [-v] [--library PATH] [-d NAME] [--resolution DPI] [--mode Color|Gray|Lineart]\n"
         "                [--source Flatbed|ADF|\"ADF Duplex\"] [-l MM] [-t MM] [-x MM] [-y MM]\n"
         "                [--compression None|JPEG] [--format pnm|png] [-o FILE | --batch[=PATTERN]] [-p]\n"
         "       scanhost [-v] [--library PATH] -L | -A [-d NAME]\n"
         "       scanhost --add-device NAME (--host HOST [--port N] | --usb PATH) | --remove-device NAME\n"
         "       scanhost [--library PATH] register | unregister | session [NAME [IOTYPE]]\n"
         "       scanhost -h | -V\n"
         "Scans a page from a scanner through libscanlink.so. A network scanner (or the\n"
         "simulated one, scansim) must be running and added with --add-device.\n"
         "  -d, --device-name NAME  the scanner, by the name it was added under (default: the first)\n"
         "  --resolution DPI        dots per inch, across and down (default 300)\n"
         "  --mode MODE             Color, Gray or Lineart (default Color)\n"
         "  --source SOURCE         Flatbed, ADF or \"ADF Duplex\" (default Flatbed)\n"
         "  -l MM, -t MM            left and top of the scan area in mm (default 0)\n"
         "  -x MM, -y MM            width and height of the scan area in mm (default: the rest)\n"
         "  --compression TYPE      None or JPEG on the wire (default JPEG, None for Lineart)\n"
         "  --format FORMAT         pnm or png, for standard output or a name without extension\n"
         "  -o, --output-file FILE  the page's file; its extension (.pnm .ppm .pgm .pbm .png)\n"
         "                          is the format (default: standard output)\n"
         "  --batch[=PATTERN]       one file per page of the feeder; %d is the page number\n"
         "                          (default out%d.pnm)\n"
         "  -p, --progress          show progress on standard error\n"
         "  -v, --verbose           show every call to the component and its result\n"
         "  -L, --list-devices      list the scanners added\n"
         "  -A, --all-options       what the scanner can do: each source's limits, modes, compressions\n"
         "  --add-device NAME       add a network scanner at --host HOST (reached on the bootstrap\n"
         "                          port; --port, if given, must be that port) or a USB one at --usb PATH\n"
         "  --remove-device NAME    remove a scanner added before\n"
         "  --library PATH          the component to load (default: libscanlink.so next to scanhost)\n"
         "  register, unregister    register or unregister the component's class\n"
         "  session [NAME [IOTYPE]] open and close a session on NAME, showing each result\n"
         "  -h, --help              this text\n"
         "  -V, --version           scanhost's version\n"
         "Settings: SCANLINK_REGISTRY_DIR (the registry hives), SCANLINK_LOCK_DIR (scanner\n"
         "locks), SCANLINK_BOOTSTRAP_PORT (a network scanner's port, default 9500),\n"
         "SCANLINK_DEVICE_READ_MS (how long a device may stay silent, default 210000),\n"
         "SCANLINK_ONEWAY_PAUSE_MS (the pause after a one-way call, default 1000),\n"
         "SCANLINK_DEBUG_OUTPUT (stderr or a file for the component's debugger output).\n"
         "Exit status: 0 done, 1 failed, 2 usage, 130 interrupted (143 for SIGTERM).\n";
}

bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p++;
    int more = 0;
    uint32_t cp = 0, min = 0;
    if (c < 0x80) continue;
    if (c >= 0xC2 && c <= 0xDF) more = 1, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) more = 2, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) more = 3, cp = c & 0x07, min = 0x10000;
    else return false;
    if (end - p < more) return false;
    for (; more > 0; --more, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (*p & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  bool command_given = false;
  std::optional<Format> format_asked;
  auto bad = [&](const std::string& what) -> std::optional<Options> {
    error = "scanhost: " + what;
    return std::nullopt;
  };
  auto set_command = [&](Command c) {
    if (command_given && o.command != c) return false;
    o.command = c;
    command_given = true;
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> attached;
    if (arg.rfind("--", 0) == 0) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        attached = arg.substr(eq + 1);
        arg.resize(eq);
      }
    } else if (arg.size() > 2 && arg[0] == '-' && std::string_view("dlxyto").find(arg[1]) != std::string_view::npos) {
      // A value joined to a short option, as in -dOffice.
      attached = arg.substr(2);
      arg.resize(2);
    }
    // The option's value: attached, or the next argument.
    auto value = [&]() -> std::optional<std::string> {
      if (attached) return attached;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      o.command = Command::kHelp;
      return o;
    }
    if (arg == "--version" || arg == "-V") {
      o.command = Command::kVersion;
      return o;
    }
    if (arg == "--library") {
      auto v = value();
      if (!v || v->empty()) return std::nullopt;  // a bare --library: the usage
      o.library = *v;
    } else if (arg == "-v" || arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "-d" || arg == "--device-name") {
      auto v = value();
      if (!v) return bad("option " + arg + " needs a device name");
      if (!IsUtf8(*v)) return std::nullopt;  // the usage: names are UTF-8 text
      o.device = *v;
    } else if (arg == "--resolution") {
      auto v = value();
      if (!v || !ParseWhole(*v, 1, 65535, o.resolution)) return bad("--resolution needs a whole number of dpi from 1 to 65535");
    } else if (arg == "--mode") {
      auto v = value();
      if (!v || !Choose(kModes, *v, o.mode)) return bad("--mode is Color, Gray or Lineart");
    } else if (arg == "--source") {
      auto v = value();
      if (!v || !Choose(kSources, *v, o.source)) return bad("--source is Flatbed, ADF or \"ADF Duplex\"");
    } else if (arg == "-l" || arg == "-t" || arg == "-x" || arg == "-y") {
      auto v = value();
      double mm = 0;
      if (!v || !ParseNumber(*v, 0, kMaxMm, mm)) return bad("option " + arg + " needs a length in mm from 0 to 10000");
      if (arg == "-l") o.left_mm = mm;
      if (arg == "-t") o.top_mm = mm;
      if (arg == "-x") o.width_mm = mm;
      if (arg == "-y") o.height_mm = mm;
    } else if (arg == "--format") {
      auto v = value();
      Format f{};
      if (!v || !Choose(kFormats, *v, f)) return bad("--format is pnm or png");
      format_asked = f;
    } else if (arg == "--compression") {
      auto v = value();
      bool jpeg = false;
      if (!v || !Choose(kCompressions, *v, jpeg)) return bad("--compression is None or JPEG");
      o.jpeg = jpeg;
    } else if (arg == "-o" || arg == "--output-file") {
      auto v = value();
      if (!v || v->empty()) return bad("option " + arg + " needs a file name");
      o.output = *v;
    } else if (arg == "--batch") {
      o.batch = attached.value_or("out%d.pnm");
      if (o.batch->empty()) return bad("--batch= needs a pattern");
    } else if (arg == "-p" || arg == "--progress") {
      o.progress = true;
    } else if (arg == "-L" || arg == "--list-devices") {
      if (!set_command(Command::kList)) return std::nullopt;
    } else if (arg == "-A" || arg == "--all-options") {
      if (!set_command(Command::kCapabilities)) return std::nullopt;
    } else if (arg == "--add-device" || arg == "--remove-device") {
      auto v = value();
      if (!set_command(arg == "--add-device" ? Command::kAddDevice : Command::kRemoveDevice) || !v) return std::nullopt;
      if (!IsUtf8(*v) || v->empty()) return std::nullopt;
      o.device_name = *v;
    } else if (arg == "--host") {
      auto v = value();
      if (!v || v->empty()) return bad("--host needs a host name or address");
      o.host = *v;
    } else if (arg == "--port") {
      auto v = value();
      uint32_t port = 0;
      if (!v || !ParseWhole(*v, 1, 65535, port)) return bad("--port needs a port from 1 to 65535");
      o.port = static_cast<uint16_t>(port);
    } else if (arg == "--usb") {
      auto v = value();
      if (!v || v->empty()) return bad("--usb needs a device path");
      o.usb_path = *v;
    } else if (!command_given && (arg == "register" || arg == "unregister" || arg == "session")) {
      set_command(arg == "register" ? Command::kRegister : arg == "unregister" ? Command::kUnregister : Command::kSession);
      if (o.command == Command::kSession) {
        if (i + 1 < args.size()) o.session_name = args[++i];
        if (!IsUtf8(o.session_name)) return std::nullopt;
        if (i + 1 < args.size() && !ParseWhole(args[++i], 0, UINT32_MAX, o.session_io_type)) return std::nullopt;
        if (i + 1 < args.size()) return std::nullopt;
      }
    } else {
      return bad("unknown option: " + arg + "; try --help");
    }
  }
  if (o.command == Command::kAddDevice && (o.host.empty() == o.usb_path.empty()))
    return bad("--add-device needs either --host or --usb");
  if (o.command != Command::kAddDevice && (!o.host.empty() || !o.usb_path.empty() || o.port))
    return bad("--host, --port and --usb go with --add-device");
  if (o.batch && !o.output.empty()) return bad("-o and --batch do not go together");
  // The name's extension is the format; --format only where there is none.
  const std::string& name = o.batch ? *o.batch : o.output;
  std::optional<Format> named;
  std::string why;
  if (!FormatOfName(name, o.mode, named, why)) return bad(why);
  if (named && format_asked && *named != *format_asked)
    return bad("--format " + std::string(*format_asked == Format::kPng ? "png" : "pnm") + " does not go with " + name);
  o.format = named.value_or(format_asked.value_or(Format::kPnm));
  if (o.batch) {
    bool numbered = false;
    if (!CheckBatchPattern(*o.batch, numbered, why)) return bad(why);
    if (!numbered && o.source != Source::kFlatbed)
      return bad("--batch=" + *o.batch + " has no %d: each page of the feeder would overwrite the one before");
  }
  return o;
}
