// Sessions and their scanner locks outlive the scanner objects: their logs
// keep the settings they use, and the next first object reads the registry
// again.
#include "log_fixture.h"
#include "com/scanner.h"
#include "session/session.h"

#include "scanlink/results.h"

namespace {

IScanner* NewScanner() {
  IScanner* scanner = nullptr;
  EXPECT_EQ(CScanner::CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner)), S_OK);
  return scanner;
}

TEST_F(LogTest, SessionLogsKeepTheirSettingsAfterTheLastScannerObjectGoes) {
  StartLogging(0x9000FFFFu);
  StopLogging();  // only the registry values stay

  IScanner* scanner = NewScanner();
  ASSERT_NE(scanner, nullptr);
  uint32_t handle = 0, error = 0;
  ASSERT_EQ(scanner->OpenScannerSession(const_cast<char16_t*>(u"outlives"), 1, &handle, &error), S_OK);
  SessionRef session = SessionFromHandle(handle);
  ASSERT_NE(session, nullptr);
  scanner->Release();
  EXPECT_EQ(GetLogSettings(GUID{}), nullptr);  // the process holds no settings now
  TakeOutput();

  // The session's lock still logs, through the settings it attached to.
  ASSERT_TRUE(session->lock.Lock(CScannerLock::PROCESS, 0));
  ASSERT_TRUE(session->lock.Unlock());
  const std::string output = TakeOutput();
  EXPECT_NE(output.find("+++CScannerLock::Lock : "), std::string::npos) << output;
  EXPECT_NE(output.find("     Using Session locking:  Requested Lock type = PROCESS, Current LockCount = 0\n"),
            std::string::npos);
  EXPECT_NE(output.find("     Unlock - Releasing Lock Semaphores\n"), std::string::npos);

  // A new first object reads the registry again; the logs move to its settings.
  WriteLogValue("LogLevel", 0x80000040u);
  scanner = NewScanner();
  ASSERT_NE(scanner, nullptr);
  ASSERT_NE(GetLogSettings(GUID{}), nullptr);
  EXPECT_EQ(GetLogSettings(GUID{})->Values().LogLevel, 0x80000040u);
  TakeOutput();
  ASSERT_TRUE(session->lock.Lock(CScannerLock::PROCESS, 0));
  ASSERT_TRUE(session->lock.Unlock());
  EXPECT_EQ(session->lock.Unlock(), false);  // a warning, filtered out now
  EXPECT_EQ(TakeOutput(), "");

  session.reset();
  EXPECT_EQ(scanner->CloseScannerSession(handle, &error), S_OK);
  scanner->Release();
  EXPECT_EQ(GetLogSettings(GUID{}), nullptr);
}

}  // namespace
