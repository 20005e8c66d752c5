/*
 * Turns the command line into one Options record, or into nothing when it cannot be used. An
 * OptionReader walks the arguments once and offers each to three groups of options: general, scan,
 * then command. Rules that involve several options wait until the walk is over, so options may
 * come in different orders. The page format is settled last, since it depends on the output name,
 * the mode and the source. A refusal either fills the error text or leaves it as it was, which
 * asks for the usage text.
 */
#include "options.h"

#include "page_names.h"

#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>
#include <vector>

namespace {

// Takes the text only if strtod consumes all of it, so "12mm" fails. Both limits are inclusive.
// The isfinite test is needed for "nan", which would pass both comparisons. `out` is written only
// on success.
bool ParseNumber(const std::string& text, double low, double high, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
  out = v;
  return true;
}

// The first character must be a digit because strtoull itself accepts spaces and signs, and would
// turn "-1" into a huge number. `high` fits in 32 bits, so the cast after the range check loses
// nothing. On failure `out` keeps its value, which lets callers pass an option's field directly.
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

// Compares whole names without regard to case, so "lineart" matches but "line" does not. `out` is
// left alone when nothing matches.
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

// Decodes each sequence and checks the result, instead of looking at byte patterns alone. C3 A9
// starts with 3 from the lead byte, then (3 << 6) | 0x29 gives 0xE9, which is above the two-byte
// minimum of 0x80. Empty text passes.
bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p++;
    int more = 0;
    uint32_t cp = 0, min = 0;
    if (c < 0x80) continue;
    // The lead byte sets how many bytes follow, its own payload bits and the smallest code point
    // that needs this length. C0 and C1 are left out because they could only encode values below
    // 0x80, and F5 upwards because they would exceed 0x10FFFF.
    if (c >= 0xC2 && c <= 0xDF) more = 1, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) more = 2, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) more = 3, cp = c & 0x07, min = 0x10000;
    else return false;
    // Checked before the loop so that a sequence cut off at the end of the text is refused without
    // reading past it.
    if (end - p < more) return false;
    for (; more > 0; --more, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (*p & 0x3F);
    }
    // Refuses overlong forms, values beyond Unicode and surrogates: E0 80 80 decodes to 0, below
    // 0x800, and ED A0 80 decodes to 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

namespace {

// Where one argument leaves the parse.
enum class Parsed {
  kOn,        // taken; the next argument follows
  // A group may return this only if it has not called Value(), since the next group is then
  // offered the same argument.
  kNotMine,   // not an option of the group asked
  kUsage,     // show the usage text
  kFailed,    // `error` says why
  kFinished,  // the options are complete as they stand (-h, -V)
};

// The arguments as the parse goes through them, one option at a time.
class OptionReader {
 public:
  // Copies the arguments without the program name. `error` is held by reference and must outlive
  // the reader.
  OptionReader(int argc, char** argv, std::string& error) : args_(argv + 1, argv + argc), error_(error) {}

  bool Next() {
    // The first increment wraps SIZE_MAX to 0. Value() moves the same index, so an argument taken
    // as a value is not offered as an option afterwards.
    if (++index_ >= args_.size()) return false;
    Split();
    return true;
  }
  const std::string& name() const { return name_; }

  // Help, version, the component to load, the trace and the device.
  Parsed GeneralOption();
  // What to scan, how, and where the page goes.
  Parsed ScanOption();
  // The commands besides a scan, and their arguments.
  Parsed CommandOption();

  // Returns kFailed so that a caller can store the message and leave in one statement.
  Parsed Fail(const std::string& what) {
    error_ = "scanhost: " + what;
    return Parsed::kFailed;
  }

  Options options;
  // Kept apart from `options.format` so that SettleFormat can tell an explicit pnm from no
  // --format at all.
  std::optional<Format> format_asked;

 private:
  // Splits the current argument into the option's name and a value given
  // with it (--name=VALUE, or -dVALUE for the short options that take one).
  void Split() {
    name_ = args_[index_];
    // Without this, the value joined to one option would still be there for the next.
    attached_.reset();
    if (name_.rfind("--", 0) == 0) {
      // Splits at the first equals sign, so later ones stay in the value: "--batch=a=%d.png" gives
      // "--batch" and "a=%d.png".
      if (const size_t eq = name_.find('='); eq != std::string::npos) {
        attached_ = name_.substr(eq + 1);
        name_.resize(eq);
      }
    } else if (name_.size() > 2 && name_[0] == '-' && std::string_view("dlxyto").find(name_[1]) != std::string_view::npos) {
      // A value joined to a short option, as in -dOffice.
      attached_ = name_.substr(2);
      name_.resize(2);
    }
  }
  // The option's value: attached, or the next argument.
  std::optional<std::string> Value() {
    // An attached value wins even when it is empty, as in "--library=", so options that need text
    // check for that themselves. Otherwise the next argument is taken whatever it looks like: "-d
    // -v" names a device "-v".
    if (attached_) return attached_;
    if (index_ + 1 < args_.size()) return args_[++index_];
    return std::nullopt;
  }
  bool SetCommand(Command c) {
    // Repeating the same command is accepted; a second, different one is refused.
    if (command_given_ && options.command != c) return false;
    options.command = c;
    command_given_ = true;
    return true;
  }
  // session [NAME [IOTYPE]]: the rest of the line.
  Parsed SessionArguments();

  std::vector<std::string> args_;
  std::string& error_;
  size_t index_ = SIZE_MAX;  // Next() moves to the first
  std::string name_;
  std::optional<std::string> attached_;
  bool command_given_ = false;
};

Parsed OptionReader::GeneralOption() {
  Options& o = options;
  // Safe to hold across Value(), which moves the index but leaves `name_` alone until the next
  // Split().
  const std::string& arg = name_;
  if (arg == "--help" || arg == "-h") {
    // Set without SetCommand, so help is shown even after another command, as in "-L -h".
    // Finishing here also means that later arguments are not read and the combination checks do
    // not run.
    o.command = Command::kHelp;
    return Parsed::kFinished;
  }
  if (arg == "--version" || arg == "-V") {
    o.command = Command::kVersion;
    return Parsed::kFinished;
  }
  if (arg == "--library") {
    auto v = Value();
    if (!v || v->empty()) return Parsed::kUsage;  // a bare --library: the usage
    o.library = *v;
  } else if (arg == "-v" || arg == "--verbose") {
    o.verbose = true;
  } else if (arg == "-d" || arg == "--device-name") {
    auto v = Value();
    if (!v) return Fail("option " + arg + " needs a device name");
    if (!IsUtf8(*v)) return Parsed::kUsage;  // names are UTF-8 text
    o.device = *v;
  } else {
    return Parsed::kNotMine;
  }
  return Parsed::kOn;
}

Parsed OptionReader::ScanOption() {
  Options& o = options;
  const std::string& arg = name_;
  if (arg == "--resolution") {
    auto v = Value();
    if (!v || !ParseWhole(*v, 1, 65535, o.resolution)) return Fail("--resolution needs a whole number of dpi from 1 to 65535");
  } else if (arg == "--mode") {
    auto v = Value();
    if (!v || !Choose(kModes, *v, o.mode)) return Fail("--mode is Color, Gray or Lineart");
  } else if (arg == "--source") {
    auto v = Value();
    if (!v || !Choose(kSources, *v, o.source)) return Fail("--source is Flatbed, ADF or \"ADF Duplex\"");
  } else if (arg == "-l" || arg == "-t" || arg == "-x" || arg == "-y") {
    auto v = Value();
    double mm = 0;
    if (!v || !ParseNumber(*v, 0, kMaxMm, mm)) return Fail("option " + arg + " needs a length in mm from 0 to 10000");
    // The four options share one parse, and exactly one of these tests matches.
    if (arg == "-l") o.left_mm = mm;
    if (arg == "-t") o.top_mm = mm;
    if (arg == "-x") o.width_mm = mm;
    if (arg == "-y") o.height_mm = mm;
  } else if (arg == "--format") {
    auto v = Value();
    Format f{};
    if (!v || !Choose(kFormats, *v, f)) return Fail("--format is pnm or png");
    format_asked = f;
  } else if (arg == "--compression") {
    auto v = Value();
    bool jpeg = false;
    if (!v || !Choose(kCompressions, *v, jpeg)) return Fail("--compression is None or JPEG");
    o.jpeg = jpeg;
  } else if (arg == "-o" || arg == "--output-file") {
    auto v = Value();
    if (!v || v->empty()) return Fail("option " + arg + " needs a file name");
    o.output = *v;
  } else if (arg == "--batch") {
    // Looks only at the attached value, because the pattern is optional. In "--batch page%d.png"
    // the second word is therefore a separate argument and is refused as an unknown option.
    // "--batch=" has an attached but empty value and fails on the next line.
    o.batch = attached_.value_or("out%d.pnm");
    if (o.batch->empty()) return Fail("--batch= needs a pattern");
  } else if (arg == "-p" || arg == "--progress") {
    o.progress = true;
  } else {
    return Parsed::kNotMine;
  }
  return Parsed::kOn;
}

Parsed OptionReader::CommandOption() {
  Options& o = options;
  const std::string& arg = name_;
  if (arg == "-L" || arg == "--list-devices") {
    if (!SetCommand(Command::kList)) return Parsed::kUsage;
  } else if (arg == "-A" || arg == "--all-options") {
    if (!SetCommand(Command::kCapabilities)) return Parsed::kUsage;
  } else if (arg == "--add-device" || arg == "--remove-device") {
    auto v = Value();
    // The value is taken first, then both reasons for the usage text are tested together: a
    // conflicting command or no name.
    if (!SetCommand(arg == "--add-device" ? Command::kAddDevice : Command::kRemoveDevice) || !v) return Parsed::kUsage;
    if (!IsUtf8(*v) || v->empty()) return Parsed::kUsage;
    o.device_name = *v;
  } else if (arg == "--host") {
    auto v = Value();
    if (!v || v->empty()) return Fail("--host needs a host name or address");
    o.host = *v;
  } else if (arg == "--port") {
    auto v = Value();
    uint32_t port = 0;
    if (!v || !ParseWhole(*v, 1, 65535, port)) return Fail("--port needs a port from 1 to 65535");
    o.port = static_cast<uint16_t>(port);
  } else if (arg == "--usb") {
    auto v = Value();
    if (!v || v->empty()) return Fail("--usb needs a device path");
    o.usb_path = *v;
  } else if (!command_given_ && (arg == "register" || arg == "unregister" || arg == "session")) {
    // The result can be ignored, since this branch is entered only while no command has been
    // given. After one, as in "-L register", the word falls through and is reported as an unknown
    // option.
    SetCommand(arg == "register" ? Command::kRegister : arg == "unregister" ? Command::kUnregister : Command::kSession);
    if (o.command == Command::kSession) return SessionArguments();
  } else {
    return Parsed::kNotMine;
  }
  return Parsed::kOn;
}

// Takes everything left on the line, so global options have to come before the word "session": in
// "session -v" the "-v" is the name. "session Office 5" sets both fields, while a further word
// gives the usage text. Each step checks that an argument exists before it moves the index.
Parsed OptionReader::SessionArguments() {
  Options& o = options;
  if (index_ + 1 < args_.size()) o.session_name = args_[++index_];
  if (!IsUtf8(o.session_name)) return Parsed::kUsage;
  if (index_ + 1 < args_.size() && !ParseWhole(args_[++index_], 0, UINT32_MAX, o.session_io_type)) return Parsed::kUsage;
  if (index_ + 1 < args_.size()) return Parsed::kUsage;
  return Parsed::kOn;
}

// The options that need or exclude each other.
Parsed CheckCombinations(OptionReader& reader) {
  const Options& o = reader.options;
  // The two tests are equal both when neither target is given and when both are, so one comparison
  // refuses either case.
  if (o.command == Command::kAddDevice && (o.host.empty() == o.usb_path.empty()))
    return reader.Fail("--add-device needs either --host or --usb");
  if (o.command != Command::kAddDevice && (!o.host.empty() || !o.usb_path.empty() || o.port))
    return reader.Fail("--host, --port and --usb go with --add-device");
  if (o.batch && !o.output.empty()) return reader.Fail("-o and --batch do not go together");
  return Parsed::kOn;
}

// The page's format: the extension of the name, --format only where there is
// none; and a batch pattern that numbers the feeder's pages.
Parsed SettleFormat(OptionReader& reader) {
  Options& o = reader.options;
  const std::string& name = o.batch ? *o.batch : o.output;
  std::optional<Format> named;
  std::string why;
  // `named` stays empty when the name does not settle the format; a refusal leaves its reason in
  // `why`.
  if (!FormatOfName(name, o.mode, named, why)) return reader.Fail(why);
  const std::optional<Format>& asked = reader.format_asked;
  // Only a real contradiction fails: "--format png" with "-o page.pnm" is refused, while repeating
  // what the extension says is accepted.
  if (named && asked && *named != *asked)
    return reader.Fail("--format " + std::string(*asked == Format::kPng ? "png" : "pnm") + " does not go with " + name);
  // The extension comes first, then --format, then pnm.
  o.format = named.value_or(asked.value_or(Format::kPnm));
  if (o.batch) {
    bool numbered = false;
    if (!CheckBatchPattern(*o.batch, numbered, why)) return reader.Fail(why);
    // A pattern without a page number passes for the flatbed only; both feeder sources are
    // refused.
    if (!numbered && o.source != Source::kFlatbed)
      return reader.Fail("--batch=" + *o.batch + " has no %d: each page of the feeder would overwrite the one before");
  }
  return Parsed::kOn;
}

}  // namespace

// Returns the options, or nullopt with `error` filled by Fail or left untouched when the usage
// text is wanted. A caller can tell the two apart only if it passes in an empty string.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  OptionReader reader(argc, argv, error);
  while (reader.Next()) {
    Parsed parsed = reader.GeneralOption();
    if (parsed == Parsed::kNotMine) parsed = reader.ScanOption();
    if (parsed == Parsed::kNotMine) parsed = reader.CommandOption();
    // Turns an argument no group knows into kFailed, which the last test in the loop then catches.
    if (parsed == Parsed::kNotMine) parsed = reader.Fail("unknown option: " + reader.name() + "; try --help");
    if (parsed == Parsed::kFinished) return reader.options;
    if (parsed != Parsed::kOn) return std::nullopt;
  }
  // Runs for each command, not just a scan. The order matters: SettleFormat picks the batch
  // pattern over the output name, so having both must be refused first.
  if (CheckCombinations(reader) != Parsed::kOn || SettleFormat(reader) != Parsed::kOn) return std::nullopt;
  return reader.options;
}
