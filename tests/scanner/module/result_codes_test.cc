// The result vocabularies: MapOrbToFennoError over its table, the names of
// the component's own HRESULTs and the TERR names the trace prints.
#include "log_fixture.h"
#include "module/result_codes.h"

#include "scanlink/results.h"

namespace {

// Checks the translation of device status numbers into an HRESULT plus a TERR code, and the
// lookups that turn both kinds of result into text. The mapping tests use the log fixture because
// one of them compares the lines the mapping writes, while the name tests need no log and are
// plain tests. Each test walks a table of literal rows, including values that lie outside the
// known ones, so a changed number, name or fallback shows up as a failure in the row that
// SCOPED_TRACE names.
class ResultCodesTest : public LogTest {};

// The result and the error code are checked separately because neither follows from the other.
// Statuses 2 and 14 share one TERR code but differ in HRESULT, while 1 and 15 share E_FAIL but
// differ in TERR code.
TEST_F(ResultCodesTest, MapOrbToFennoErrorCoversItsTable) {
  struct Row {
    CINDRAL_STATUS status;
    HRESULT result;
    uint32_t error_code;
  } rows[] = {
      {0, S_OK, TERR_NONE},
      {1, E_FAIL, TERR_INVALID_PARAMETER},
      {2, FENNO_E_SCONF_BUSY, TERR_SCANNER_COMMUNICATION_FAILED},
      {3, FENNO_E_SCONF_REJECTED, TERR_SCANNER_COMMUNICATION_FAILED},
      {4, E_FAIL, TERR_INVALID_PARAMETER},
      {10, S_OK, TERR_SCANNER_END_OF_PAGE},  // end of page is no failure
      {11, E_FAIL, TERR_CANCEL_PRESSED},
      {12, E_FAIL, TERR_UNKNOWN},  // ReadScanEx treats it as end of page before mapping
      {13, FENNO_E_DEVICE_ABORT, TERR_CANCEL_PRESSED},
      {14, FENNO_E_BDR_IP, TERR_SCANNER_COMMUNICATION_FAILED},
      {15, E_FAIL, TERR_OUT_OF_MEMORY},
      {0xF0000001u, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED},
      {0xF0000002u, E_FAIL, TERR_INVALID_PARAMETER},
      {0xF0000004u, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED},
      {0xF0000008u, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED},
      {0xF0000010u, FENNO_E_SCONF_FIREWALL, TERR_SCANNER_COMMUNICATION_FAILED},
      // Outside the table.
      {0xF0000011u, E_FAIL, TERR_UNKNOWN},
      {5, E_FAIL, TERR_UNKNOWN},
      {0x80000000u, E_FAIL, TERR_UNKNOWN},
      {0xFFFFFFFFu, E_FAIL, TERR_UNKNOWN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    // Starts at a value that no row expects, so a mapping that left the code unwritten would fail
    // even where TERR_NONE is due. The null log shows that the mapping works without one.
    uint32_t error_code = 77;
    EXPECT_EQ(MapOrbToFennoError(nullptr, row.status, &error_code), row.result);
    EXPECT_EQ(error_code, row.error_code);
  }
  // Without a place for the error code the call answers E_POINTER, although status 1 is in the
  // table and would otherwise give E_FAIL.
  EXPECT_EQ(MapOrbToFennoError(nullptr, 1, nullptr), E_POINTER);
}

// Status 0 logs only its entry line. The others also log a description and an exit line with the
// mapped code, in decimal here: 12 is the code that the call trace prints as c. For 0xF0000010 the
// signed form is 4026531856 - 4294967296 = -268435440.
TEST_F(ResultCodesTest, MapOrbToFennoErrorLogsItsSteps) {
  StartLogging(0x10000040u);
  CLog log;
  uint32_t error_code = 0;
  struct Row {
    CINDRAL_STATUS status;
    const char* lines;
  } rows[] = {
      {0, "MapOrbToFennoError: Entry Status: 0\n"},
      {3,
       "MapOrbToFennoError: Entry Status: 3\n"
       "MapOrbToFennoError: problem: Invalid state; already active scan job; reject connection\n"
       "MapOrbToFennoError: Exit Status: 3 *pdwErrorCode 12\n"},
      // The status prints as a signed 32-bit number, whatever `long` is here.
      {0xF0000010u,
       "MapOrbToFennoError: Entry Status: -268435440\n"
       "MapOrbToFennoError: problem: FIREWALL rejects connection\n"
       "MapOrbToFennoError: Exit Status: -268435440 *pdwErrorCode 12\n"},
      {10,
       "MapOrbToFennoError: Entry Status: 10\n"
       "MapOrbToFennoError: check the other kinds of problems\n"
       "MapOrbToFennoError: Exit Status: 10 *pdwErrorCode 15\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    // The result is ignored, since the table test above covers it. Taking the output after each
    // call also empties it, so a row is compared with its own lines only.
    MapOrbToFennoError(&log, row.status, &error_code);
    EXPECT_EQ(TakeOutput(), row.lines);
  }
}

// The name is appended with a leading space and parentheses, and other results leave the text as
// it was. 0x80040001 shows that lying between two named numbers is not enough to get a name.
TEST(ResultNames, FennoErrorNameNamesOnlyTheComponentsOwnResults) {
  struct Row {
    HRESULT result;
    const char* appended;
  } rows[] = {
      {FENNO_E_DEVICE_ABORT, " (FENNO_E_DEVICE_ABORT)"},
      {FENNO_E_SCONF_BUSY, " (FENNO_E_SCONF_BUSY)"},
      {FENNO_E_SNF_REDISCOVERY_CCI, " (FENNO_E_SNF_REDISCOVERY_CCI)"},
      {FENNO_E_LAMP_TMA, " (FENNO_E_LAMP_TMA)"},
      {FENNO_E_SCONF_FIREWALL, " (FENNO_E_SCONF_FIREWALL)"},
      {S_OK, ""},
      {E_FAIL, ""},
      {E_POINTER, ""},
      {HRESULT(0x80040001u), ""},
      {HRESULT(0x00040021u), ""},  // the success twin of FENNO_E_SCONF_BUSY
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    // The text starts nonempty so that replacing it instead of appending would be noticed.
    std::string entry = "x";
    FennoErrorName(entry, row.result);
    EXPECT_EQ(entry, std::string("x") + row.appended);
  }
}

// Hosts compare against these numbers and print these names: each keeps both.
TEST(ResultNames, EveryOwnResultKeepsItsNumberAndName) {
  // The constant is held signed and the number unsigned. With the top bit set, 0x80040021 is
  // negative as an int32_t, so the comparison below casts to uint32_t to compare the same 32 bits.
  struct Row {
    int32_t constant;
    uint32_t number;
    const char* name;
  } rows[] = {
      {FENNO_E_DEVICE_ABORT, 0x80040000u, "FENNO_E_DEVICE_ABORT"},
      {FENNO_E_SNF_REDISCOVERY, 0x8004000Au, "FENNO_E_SNF_REDISCOVERY"},
      {FENNO_E_SNF_REDISCOVERY_NO_DEVICE, 0x8004000Bu, "FENNO_E_SNF_REDISCOVERY_NO_DEVICE"},
      {FENNO_E_SNF_REDISCOVERY_NO_NETWORK_DATA, 0x8004000Cu, "FENNO_E_SNF_REDISCOVERY_NO_NETWORK_DATA"},
      {FENNO_E_SNF_REDISCOVERY_MUTEX, 0x8004000Du, "FENNO_E_SNF_REDISCOVERY_MUTEX"},
      {FENNO_E_SNF_REDISCOVERY_LIBRARY, 0x8004000Eu, "FENNO_E_SNF_REDISCOVERY_LIBRARY"},
      {FENNO_E_SNF_REDISCOVERY_CCI, 0x8004000Fu, "FENNO_E_SNF_REDISCOVERY_CCI"},
      {FENNO_E_SCONF_REJECTED, 0x8004001Eu, "FENNO_E_SCONF_REJECTED"},
      {FENNO_E_SCONF_REDISCOVERY_BADNAME, 0x8004001Fu, "FENNO_E_SCONF_REDISCOVERY_BADNAME"},
      {FENNO_E_SCONF_SCL_ERROR, 0x80040020u, "FENNO_E_SCONF_SCL_ERROR"},
      {FENNO_E_SCONF_BUSY, 0x80040021u, "FENNO_E_SCONF_BUSY"},
      {FENNO_E_BDR_GENERAL, 0x80040032u, "FENNO_E_BDR_GENERAL"},
      {FENNO_E_BDR_JPEG, 0x80040033u, "FENNO_E_BDR_JPEG"},
      {FENNO_E_BDR_REALIGNMENT, 0x80040034u, "FENNO_E_BDR_REALIGNMENT"},
      {FENNO_E_BDR_IP, 0x80040035u, "FENNO_E_BDR_IP"},
      {FENNO_E_LAMP_FLATBED, 0x80040046u, "FENNO_E_LAMP_FLATBED"},
      {FENNO_E_LAMP_ADF, 0x80040047u, "FENNO_E_LAMP_ADF"},
      {FENNO_E_LAMP_TMA, 0x80040048u, "FENNO_E_LAMP_TMA"},
      {FENNO_E_SCONF_FIREWALL, 0x80040222u, "FENNO_E_SCONF_FIREWALL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<uint32_t>(row.constant), row.number);
    // Looks the name up by the literal number, not the constant, which ties number and name
    // together directly. The text comes back bare, without the space and parentheses that
    // FennoErrorName adds.
    EXPECT_STREQ(FennoErrorText(static_cast<HRESULT>(row.number)), row.name);
  }
}

// The codes are sparse, so a lookup must match the code itself and cannot treat it as an index: 21
// has a name, 22 has none and 112 has one again. Some names carry a suffix such as "(TMA)", which
// is part of the text.
TEST(ResultNames, TerrNamesComeFromTheTable) {
  struct Row {
    uint32_t code;
    const char* name;
  } rows[] = {
      {0, "none"},
      {1, "TERR_INVALID_SESSION"},
      {12, "TERR_SCANNER_COMMUNICATION_FAILED"},
      {21, "TERR_ROTATION_BYTES_EXCEEDED"},
      {112, "TERR_ADF_INPUT_TRAY_OVERLOADED"},
      {120, "TERR_DIAG_NO_ADF"},
      {140, "TERR_OPEN_ADF_PLATEN"},
      {301, "TERR_XPA_ALIGN_FAILED"},
      {320, "TERR_BACKING_NOT_REMOVED (TMA)"},
      {323, "TERR_BUSY (TMA)"},
      {701, "TERR_IMPRINTER_NO_CARTRIDGE"},
      // Not in the table; the terminator's code is no name either.
      {22, "error string not defined"},
      {0xFFFF, "error string not defined"},
      {0xFFFFFFFFu, "error string not defined"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // Compares the characters, not the pointers. An unknown code must give the fallback text and
    // not null, as the exit line of a trace prints it for code 22.
    EXPECT_STREQ(TerrName(row.code), row.name);
  }
}

}  // namespace
