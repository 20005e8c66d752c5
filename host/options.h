// scanhost's command line. Options follow scanimage's where they apply;
// every value is range-checked here, before the library is loaded.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

enum class Command {
  kScan, kList, kCapabilities, kAddDevice, kRemoveDevice, kRegister, kUnregister, kSession, kHelp, kVersion
};
enum class Mode { kColor, kGray, kLineart };
enum class Source { kFlatbed, kAdf, kAdfDuplex };
enum class Format { kPnm, kPng };

struct Options {
  Command command = Command::kScan;
  bool verbose = false;  // -v: the call trace on standard error
  std::string library;  // empty: libscanlink.so next to scanhost
  std::string device;   // empty: the first device of the imaging class key
  uint32_t resolution = 300;
  Mode mode = Mode::kColor;
  Source source = Source::kFlatbed;
  // Scan area in millimetres; a missing width or height is the device's most.
  double left_mm = 0, top_mm = 0;
  std::optional<double> width_mm, height_mm;
  Format format = Format::kPnm;       // from the extension of -o or --batch, else --format
  std::string output;                 // -o; empty: standard output (one page only)
  std::optional<std::string> batch;   // --batch[=PATTERN]
  bool progress = false;
  std::optional<bool> jpeg;           // --compression; unset: JPEG where the mode allows
  // --add-device, --remove-device
  std::string device_name, host, usb_path;
  std::optional<uint16_t> port;
  // session NAME [IOTYPE]
  std::string session_name;
  uint32_t session_io_type = 1;
};

// Parses argv; on failure `error` holds a one-line reason (empty: show the
// usage text).
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

const char* UsageText();

// Whether `text` is well-formed UTF-8.
bool IsUtf8(const std::string& text);
