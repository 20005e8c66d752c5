// The module's resources (language 0x0409). Windows reads the string table,
// the version block and the manifest out of the DLL; here they are constants
// the code and its tests can see. The registrar script ("REGISTRY" 101) is the
// key table of registration.h, the type library ("TYPELIB" 1) the tables of
// type_library.h.
#pragma once
#include <cstdint>

constexpr uint16_t kResourceLanguage = 0x0409;
constexpr uint16_t kRegistrarScriptResource = 101;  // type "REGISTRY"
constexpr uint16_t kTypeLibraryResource = 1;        // type "TYPELIB"
constexpr uint16_t kManifestResource = 2;

// String table: the component's project name, also the prefix of every
// per-call trace name.
constexpr uint16_t kProjectNameString = 100;
inline constexpr char kProjectName[] = "zembrix";

struct VersionString {
  const char* name;
  const char* value;
};

struct VersionBlock {
  uint16_t file_version[4];
  uint16_t product_version[4];
  uint32_t file_os;    // VOS_NT_WINDOWS32
  uint32_t file_type;  // VFT_DLL
  uint16_t translation_language;
  uint16_t translation_code_page;
  VersionString strings[11];
};

inline constexpr VersionBlock kVersion = {
    {140, 0, 130, 0},
    {140, 0, 0, 0},
    0x00040004u,
    0x00000002u,
    0x0409,
    0x04E4,
    {
        {"FileVersion", "140.0.130.000"},
        {"ProductVersion", "140.000.000.000"},
        {"VersionDate", "December  9, 2009"},
        {"ProductFileFlags", "1"},
        {"InternalName", "scanlink"},
        {"OriginalFilename", "scanlink.DLL"},
        {"FileDescription", "scanlink scanner component"},
        {"Comments", "COM in-process scanner component"},
        {"CompanyName", "Orvamo"},
        {"ProductName", "scanlink"},
        {"LegalCopyright", "Copyright (C) Orvamo"},
    },
};

// An empty assembly manifest: no dependencies.
inline constexpr char kManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "</assembly>\n";
