// CLog: lines and their indentation, the entry banner, the formatting limit,
// the switch that turns everything off, the COM sink, and how a log attaches
// to settings made before or after it.
#include "log_fixture.h"
#include "test_folders.h"

#include "platform/folders.h"
#include "platform/shared_section.h"
#include "scanlink/interfaces.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST_F(LogTest, LinesAreIndentedFiveSpacesPerOpenTrace) {
  StartLogging(0x10000040u);
  CLog log;
  // 64 is 0x40, the category bit in the mask 0x10000040. The later level 2 has no bit there and is
  // dropped.
  log.Log(64, "at depth zero");
  EnterTraceDepth();
  EnterTraceDepth();
  LogPrintf(&log, 64, "%s %d", "two deep:", 2);
  // The depth belongs to no log object, so each enter needs its leave or later lines would stay
  // indented.
  LeaveTraceDepth();
  LeaveTraceDepth();
  log.Log(2, "filtered out");
  EXPECT_EQ(TakeEntries(), (std::vector<std::string>{"at depth zero\n", "          two deep: 2\n"}));
}

TEST_F(LogTest, FormattedLinesStopAt16383Characters) {
  StartLogging(0x80000000u);
  CLog log;
  const std::string long_text(20000, 'y');
  LogPrintf(&log, 0x80000000u, "%s", long_text.c_str());
  // The line end is added after the cut: 20000 characters become 16383 plus the newline.
  EXPECT_EQ(TakeOutput(), std::string(16383, 'y') + "\n");
}

TEST_F(LogTest, LogEnabledZeroWritesNothingAnywhere) {
  const std::string file = TestFolder() + "/off.log";
  WriteLogSettings(0xFFFFFFFFu, 7, file);
  // This has to come before GetLogSettings, which reads the switch when it makes the settings.
  // Mask and destinations are all on, so the switch alone keeps the log silent.
  WriteLogValue("LogEnabled", 0u);
  settings_ = GetLogSettings(CLSID_scanner);
  CLog log;
  log.Log(0x80000000u, "error");
  EXPECT_FALSE(log.BeginEntry(0x80000000u));
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LogTest, BannerMarksAChangeOfThreadOrProcess) {
  StartLogging(0x80000000u);
  CLog log;
  log.Log(0x80000000u, "one");
  log.Log(0x80000000u, "two");
  uint32_t other_tid = 0;
  // launch::async forces a real second thread; a deferred call would run on this one and show no
  // change. The get() makes its two entries finish before "back" is logged.
  std::async(std::launch::async, [&] {
    other_tid = GetCurrentThreadId();
    log.Log(0x80000000u, "other thread");
    log.Log(0x80000000u, "again");
  }).get();
  log.Log(0x80000000u, "back");
  const uint32_t tid = GetCurrentThreadId();
  EXPECT_EQ(TakeEntries(), (std::vector<std::string>{"one\n", "two\n", Banner(other_tid) + "other thread\n",
                                                     "again\n", Banner(tid) + "back\n"}));

  // Another process wrote last, from a thread with our thread's id.
  platform::SharedSection(TestSectionName()).Store({static_cast<uint32_t>(getpid()) + 1, tid});
  // The stored pair has our thread id but a process id one higher, so a comparison of thread ids
  // alone would miss the change.
  log.Log(0x80000000u, "after another process");
  EXPECT_EQ(TakeOutput(), Banner(tid, true) + "after another process\n");
}

TEST_F(LogTest, LogsBuiltBeforeTheSettingsAttachAtTheirFirstEntry) {
  CLog early;  // no settings yet
  // An entry without settings is dropped, not kept for later: after StartLogging the output holds
  // "kept" alone.
  early.Log(0x80000000u, "lost");
  EXPECT_FALSE(early.BeginEntry(0x80000000u));
  StartLogging(0x80000000u);
  early.Log(0x80000000u, "kept");
  EXPECT_EQ(TakeOutput(), "kept\n");

  // New settings replace the old at the next entry; without any, the old stay.
  StopLogging();
  early.Log(0x80000000u, "old settings");
  EXPECT_EQ(TakeOutput(), "old settings\n");
  StartLogging(0x10000040u);
  // The new mask lacks bit 31 and has 0x40, the reverse of the old one, so both lines together
  // prove that the log switched settings.
  early.Log(0x80000000u, "error, now filtered");
  early.Log(64, "level 64, now logged");
  EXPECT_EQ(TakeOutput(), "level 64, now logged\n");
}

// A sink that records what it is given and notices overlapping calls.
class RecordingSink final : public IFennoLogSink, public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Both base interfaces derive from IUnknown, so the cast picks one of them, and IUnknown gives
    // the same pointer on every call.
    if (riid == IID_IUnknown || riid == IID_IFennoLogSink) {
      *ppv = static_cast<IFennoLogSink*>(this);
    } else if (riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  // The count is just recorded and nothing is deleted at zero, because the sink lives on the
  // test's stack.
  ULONG Release() override { return --references; }
  // The factory hands out the sink itself, so all callers write to one record.
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
  HRESULT LockServer(BOOL) override { return S_OK; }
  HRESULT Reserved() override { return E_NOTIMPL; }
  HRESULT LogEntry(DWORD process_id, char* text, DWORD length) override {
    // exchange returns the old value: true means that another call is still inside. The sleep
    // below widens the window in which an overlap would show.
    if (in_call.exchange(true)) overlapped = true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    // The length includes the terminating zero: "own 0 0" has 7 characters and comes with length
    // 8.
    if (process_id != static_cast<DWORD>(getpid()) || length != std::strlen(text) + 1) malformed = true;
    {
      // Guards the vector even when calls do overlap, so that failure is reported by the flag and
      // not by a corrupted list.
      std::lock_guard<std::mutex> hold(lock);
      texts.emplace_back(text);
    }
    in_call = false;
    return S_OK;
  }

  // Starts at 1 for the test's own reference.
  std::atomic<ULONG> references{1};
  std::atomic<bool> in_call{false}, overlapped{false}, malformed{false};
  std::mutex lock;
  std::vector<std::string> texts;
};

TEST_F(LogTest, SinkGetsEveryEntryOneCallAtATime) {
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_FennoLogSink, static_cast<IClassFactory*>(&sink), CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  // Destination 6 is 2 for the debugger output plus 4 for the sink.
  StartLogging(0x80000000u, 6);
  {
    CLog log;
    std::vector<std::future<void>> writers;
    for (int t = 0; t < 4; ++t)
      writers.push_back(std::async(std::launch::async, [&log, t] {
        CLog own;  // built on this thread: it reaches the sink through the interface table
        for (int i = 0; i < 25; ++i) {
          LogPrintf(&log, 0x80000000u, "shared %d %d", t, i);
          LogPrintf(&own, 0x80000000u, "own %d %d", t, i);
        }
      }));
    for (auto& writer : writers) writer.get();
  }
  EXPECT_FALSE(sink.overlapped);
  EXPECT_FALSE(sink.malformed);
  // 4 threads * 25 rounds * 2 logs = 200 entries.
  EXPECT_EQ(sink.texts.size(), 200u);
  EXPECT_EQ(TakeEntries().size(), 200u);  // the debugger got them too

  StopLogging();
  EXPECT_EQ(sink.references, 2u);  // the settings are gone: only ours and the class table's
  CoRevokeClassObject(cookie);
  EXPECT_EQ(sink.references, 1u);
}

TEST_F(LogTest, MissingSinkLeavesTheOtherDestinationsWorking) {
  // No class object is registered here, so the sink half of destination 6 finds nobody to call.
  StartLogging(0x80000000u, 6);
  CLog log;
  log.Log(0x80000000u, "still here");
  EXPECT_EQ(TakeOutput(), "still here\n");
}

}  // namespace
