// The call trace: its entry and exit lines, the levels they are written at,
// and the indentation of nested calls.
#include "log_fixture.h"
#include "scanner_fixture.h"
#include "log/trace.h"

#include "scanlink/results.h"

#include <optional>

namespace {

// Drives the trace object with a settable tick clock and compares the captured log text with
// literal expected lines. A trace writes its entry line when constructed and its exit line when
// destroyed, so the tests scope it in a block, move the clock inside, and take the output after
// the block closes. The first fixture makes such calls directly. The second holds a scanner object
// and checks the lines its real methods produce. Logging must be started before the traced call,
// and the settings passed there decide which lines appear.
constexpr char kTime[] = "3/9/2024 7:5:3.42";

class TraceTest : public LogTest {
 protected:
  // The trace log counts from its start; the call takes 5 ms from 1000.
  void At(uint32_t since_start) { SetTestTicks(TraceLog().StartTick() + since_start); }

  // One traced call returning `result` with the TERR code `error` (none
  // when null), as the common pattern makes it.
  std::string Traced(const char* name, uint32_t session, std::optional<uint32_t> error, HRESULT result) {
    // Declared outside the block because the trace is given its address and reports the code in
    // the exit line, which is written when the block ends.
    uint32_t code = error.value_or(0);
    At(1000);
    {
      CHRESULT trace(name, session, error ? &code : nullptr, 2);
      trace.SetResult(result);
      At(1005);
    }
    return TakeOutput();
  }
};

// The exit line has two independent parts. "ERROR:" follows a failed HRESULT, and the FennoError
// part appears only when an error pointer was given. The code in parentheses is hexadecimal, so 12
// prints as c, 15 as f and 22 as 16.
TEST_F(TraceTest, EntryAndExitLines) {
  StartLogging(0x90000002u);
  struct Row {
    const char* what;
    uint32_t session;
    std::optional<uint32_t> error;
    HRESULT result;
    const char* exit;
  } rows[] = {
      {"success", 0x1, 0, S_OK, " Returned 0x0, FennoError=none (0)"},
      {"failure", 0x1, TERR_SCANNER_COMMUNICATION_FAILED, E_FAIL,
       " ERROR: Returned 0x80004005, FennoError=TERR_SCANNER_COMMUNICATION_FAILED (c)"},
      {"own result", 0x1, TERR_SCANNER_COMMUNICATION_FAILED, FENNO_E_SCONF_BUSY,
       " ERROR: Returned 0x80040021 (FENNO_E_SCONF_BUSY), FennoError=TERR_SCANNER_COMMUNICATION_FAILED (c)"},
      {"end of page", 0x1, TERR_SCANNER_END_OF_PAGE, S_OK, " Returned 0x0, FennoError=TERR_SCANNER_END_OF_PAGE (f)"},
      {"code not in the table", 0x1, 22, E_FAIL, " ERROR: Returned 0x80004005, FennoError=error string not defined (16)"},
      {"no error pointer", 0x1, std::nullopt, S_OK, " Returned 0x0"},
      {"a Win32 error", 0x1, std::nullopt, HRESULT(0x800700B7u), " ERROR: Returned 0x800700b7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The expected text spells out SessionID=0x1, so a row with another session would fail here.
    // The exit text starts with its own space, which makes two after the colon.
    EXPECT_EQ(Traced("zembrix::StartScan", row.session, row.error, row.result),
              std::string("+++zembrix::StartScan : SessionID=0x1 : ") + kTime + ", LogTick(ms):1000\n" +
                  "---zembrix::StartScan : SessionID=0x1 : " + row.exit + ": LogTick(ms): 1005, Elapsed: 5ms\n\n");
  }
  // Session 0 leaves the SessionID part out of both lines. The error argument 0 is a present
  // optional, so a pointer is passed and the line still reports "none (0)".
  EXPECT_EQ(Traced("zembrix::OpenScannerSession", 0, 0, S_OK),
            std::string("+++zembrix::OpenScannerSession : ") + kTime + ", LogTick(ms):1000\n" +
                "---zembrix::OpenScannerSession :  Returned 0x0, FennoError=none (0): LogTick(ms): 1005, "
                "Elapsed: 5ms\n\n");
}

TEST_F(TraceTest, FailedCallsAreLoggedWithErrorsSuccessfulOnesOnlyWhenTracing) {
  StartLogging(0x80000040u);  // errors only
  EXPECT_EQ(Traced("zembrix::LampOn", 0x2a, 0, S_OK), "");
  // A nonzero error code is enough to get the exit line written although the result is S_OK. The
  // entry line stays filtered out, so the output starts with "---".
  EXPECT_EQ(Traced("zembrix::LampOn", 0x2a, TERR_SCANNER_END_OF_PAGE, S_OK),
            "---zembrix::LampOn : SessionID=0x2a :  Returned 0x0, FennoError=TERR_SCANNER_END_OF_PAGE (f): "
            "LogTick(ms): 1005, Elapsed: 5ms\n\n");
  // With no error pointer, the failed HRESULT alone gets the line written.
  EXPECT_EQ(Traced("CScannerLock::Lock", 0, std::nullopt, E_FAIL),
            "---CScannerLock::Lock :  ERROR: Returned 0x80004005: LogTick(ms): 1005, Elapsed: 5ms\n\n");

  // Filtered out, a trace still counts as open.
  {
    CHRESULT trace("zembrix::LampOn", 1, nullptr, 2);
    EXPECT_EQ(TraceDepth(), 1);
  }
  EXPECT_EQ(TraceDepth(), 0);
}

// Each open level indents by five spaces. The outer entry stands at 0, the inner at 5 and the
// extra entry line at 10, so the text inside is at 15. The inner exit closes one level and stands
// at 10.
TEST_F(TraceTest, NestedCallsAreIndentedOneStepDeeper) {
  StartLogging(0x9000FFFFu);
  At(7);
  CLog log;
  {
    CHRESULT outer("zembrix::ReadScan", 3, nullptr, 2);
    {
      CHRESULT inner("zembrix::ReadScanEx", 3, nullptr, 2);
      // Writes a second entry line, with the arguments, and opens a level of its own that the
      // destructor does not close.
      inner.TraceEnter("buffer, 10");
      LogPrintf(&log, 8, "inside %s", "ReadScanEx");
    }
    log.Log(8, "back in ReadScan");
  }
  const std::string stamp = std::string(kTime) + ", LogTick(ms):7\n";
  const std::string tail = ": LogTick(ms): 7, Elapsed: 0ms\n\n";
  // Three levels are opened and two closed, so the outer exit line stands at 5 spaces rather than
  // 0, and the depth is still 1 afterwards.
  EXPECT_EQ(TakeOutput(), "+++zembrix::ReadScan : SessionID=0x3 : " + stamp +
                              "     +++zembrix::ReadScanEx : SessionID=0x3 : " + stamp +
                              "          +++zembrix::ReadScanEx(buffer, 10) : SessionID=0x3 : " + stamp +
                              "               inside ReadScanEx\n"
                              "          ---zembrix::ReadScanEx : SessionID=0x3 :  Returned 0x0" + tail +
                              "          back in ReadScan\n" +  // the extra entry line opened a level
                              "     ---zembrix::ReadScan : SessionID=0x3 :  Returned 0x0" + tail);
  // The extra entry line counted once more; the test's balance puts it back.
  LeaveTraceDepth();
  EXPECT_EQ(TraceDepth(), 0);
}

class TracedMethodTest : public TraceTest {
 protected:
  // Logging starts before the object is created, so creation may write lines of its own. They are
  // taken and dropped here so that a test sees only what its own calls log.
  void SetUp() override {
    TraceTest::SetUp();
    StartLogging(0x9100FFFFu);  // with reference counts
    ASSERT_EQ(CScanner::CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner_)), S_OK);
    TakeOutput();
  }
  // This also runs when SetUp stopped at a failed assertion, hence the null check. The object is
  // released while the base fixture is still set up.
  void TearDown() override {
    if (scanner_ != nullptr) scanner_->Release();
    TraceTest::TearDown();
  }
  IScanner* scanner_ = nullptr;
};

TEST_F(TracedMethodTest, MethodsTraceTheirCallAndIndentTheirLines) {
  // The clock stays at 20 throughout the test, so the elapsed times are 0 ms.
  At(20);
  uint32_t handle = 0, error = 0;
  ASSERT_EQ(scanner_->OpenScannerSession(const_cast<char16_t*>(u"traced"), 1, &handle, &error), S_OK);
  const std::string output = TakeOutput();
  const std::string session = "0x" + HexText(handle);
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // output begins with the entry line. That line names no session, as the handle is only handed
  // out by this call.
  EXPECT_EQ(output.rfind(std::string("+++zembrix::OpenScannerSession : ") + kTime + ", LogTick(ms):20\n", 0), 0u)
      << output;
  EXPECT_NE(output.find("     Session ID is " + session + " nSessionReferenceCount 1\n"), std::string::npos);
  EXPECT_NE(output.find("     +++CScannerLock::Constructor : "), std::string::npos);  // the session's lock
  // No scanner of that name is installed: the address stays empty.
  EXPECT_NE(output.find("     I/O DevName is , DeviceType is 1\n"), std::string::npos);
  EXPECT_NE(output.find("---zembrix::OpenScannerSession :  Returned 0x0, FennoError=none (0): LogTick(ms): 20, "
                        "Elapsed: 0ms\n\n"),
            std::string::npos);

  // ReadScan leaves the handle to ReadScanEx, yet both lines name it.
  uint8_t buffer[8];
  // The session is open but was never locked, so the read is refused with code 4 and the small
  // buffer is enough.
  EXPECT_EQ(scanner_->ReadScan(handle, buffer, sizeof buffer, &error), E_FAIL);
  const std::string read = TakeOutput();
  EXPECT_EQ(read.rfind("+++zembrix::ReadScan : SessionID=" + session + " : ", 0), 0u) << read;
  EXPECT_NE(read.find("     +++zembrix::ReadScanEx : SessionID=" + session + " : "), std::string::npos);
  EXPECT_NE(read.find("---zembrix::ReadScan : SessionID=" + session + " :  ERROR: Returned 0x80004005, "
                      "FennoError=TERR_SCANNER_NOT_LOCKED (4)"),
            std::string::npos);

  // A handle that names no session is still printed in both lines. The whole output is compared,
  // so no line may come between entry and exit.
  EXPECT_EQ(scanner_->CloseScannerSession(handle + 1000, &error), E_FAIL);
  EXPECT_EQ(TakeOutput(), std::string("+++zembrix::CloseScannerSession : SessionID=0x") + HexText(handle + 1000) +
                              " : " + kTime + ", LogTick(ms):20\n" + "---zembrix::CloseScannerSession : SessionID=0x" +
                              HexText(handle + 1000) +
                              " :  ERROR: Returned 0x80004005, FennoError=TERR_INVALID_SESSION (1): LogTick(ms): 20, "
                              "Elapsed: 0ms\n\n");
  EXPECT_EQ(scanner_->CloseScannerSession(handle, &error), S_OK);
}

// The fixture holds one reference, so AddRef brings the count to 2 and Release returns it to 1.
// The text between the parentheses is left unchecked by searching for the parts on either side of
// it.
TEST_F(TracedMethodTest, ReferenceCountsAreTraced) {
  scanner_->AddRef();
  scanner_->Release();
  const std::string output = TakeOutput();
  EXPECT_NE(output.find("CScanner::AddRef ("), std::string::npos) << output;
  EXPECT_NE(output.find(") count 2\n"), std::string::npos);
  EXPECT_NE(output.find("CScanner::Release ("), std::string::npos);
}

}  // namespace
