// The image log as a host switches it on: "ImgLog" 1 in the scanner's
// DeviceData makes every page's data-channel octets land in a new file of
// the "QZ" folder, and a page the image pipeline cannot decode fails as the
// pipeline's failure whether the log is on or off.
#include "page_host.h"
#include "page_scripts.h"
#include "test_folders.h"

#include "devices.h"

#include "platform/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr uint32_t kWidth = 150, kLength = 120;

std::string LinkName(const ::testing::TestParamInfo<Link>& info) {
  return info.param == Link::kUsb ? "Usb" : "Network";
}

class ImageLogTest : public ModuleTest, public ::testing::WithParamInterface<Link> {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // A common application-data folder of this test's own.
    static std::atomic<int> made{0};
    data_ = TestFolder() + "/image-log-" + std::to_string(++made);
    ASSERT_EQ(mkdir(data_.c_str(), 0700), 0);
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
    qz_ = data_ + "/scanlink/QZ";
  }
  void TearDown() override {
    host_.reset();
    device_.reset();
    unsetenv("SCANLINK_BOOTSTRAP_PORT");
    unsetenv("XDG_DATA_HOME");
  }

  // Starts the scanner, registered with `img_log`, and a locked session on it.
  void Connect(uint32_t img_log, sim::PageData page_data = {}) {
    device_ = std::make_unique<RecordingScanner>(GetParam(), sim::Config{}, std::move(page_data));
    ASSERT_TRUE(device_->Start());
    const std::u16string name = device_->SessionName();
    const std::optional<Device> added = FindDevice(std::string(name.begin(), name.end()));
    ASSERT_TRUE(added.has_value());
    HKEY key = nullptr;
    const std::string data = std::string(kClassKey) + "\\" + added->instance + "\\DeviceData";
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, data.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD value = img_log;
    EXPECT_EQ(RegSetValueExA(key, "ImgLog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(key);
    host_ = std::make_unique<HostSession>(module_, name, device_->IoType());
    ASSERT_TRUE(host_->Ready());
  }

  // The QZ folder, in an application-data folder that is ours alone.
  void MakeQz() {
    ASSERT_EQ(mkdir((data_ + "/scanlink").c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkdir(qz_.c_str(), 0700), 0);
  }

  // The image logs in the QZ folder, by name.
  std::vector<std::vector<uint8_t>> Logs() const {
    std::vector<std::vector<uint8_t>> logs;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(qz_, ignored)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.rfind("Img", 0), 0u) << name;
      std::ifstream in(entry.path(), std::ios::binary);
      logs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return logs;
  }

  std::string data_, qz_;
  std::unique_ptr<RecordingScanner> device_;
  std::unique_ptr<HostSession> host_;
};

// Each page gets a log of its own holding the octets of the page's packets as
// they came, raw or JPEG; no log without the switch or without the folder, and
// the page is whole either way.
TEST_P(ImageLogTest, EachPagesOctetsGoToALogOfItsOwn) {
  struct Row {
    const char* name;
    uint32_t img_log;
    bool folder;
    bool jpeg;
  };
  const Row rows[] = {
      {"raw page, log on", 1, true, false},
      {"JPEG page, log on", 1, true, true},
      {"log on without its folder", 1, false, true},
      {"log off", 0, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.folder) {
      ASSERT_NO_FATAL_FAILURE(MakeQz());
    }
    ASSERT_NO_FATAL_FAILURE(Connect(row.img_log));
    std::vector<SentPage> sent;
    for (int page = 1; page <= 2; ++page) {
      BUFFER_INFO info{};
      uint32_t error = 99;
      ASSERT_EQ(host_->SetUp(kModeColor, 150, row.jpeg, kWidth, kLength, false, &info, &error), S_OK) << error;
      ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
      const HostRead read = host_->ReadEx(4096);
      EXPECT_EQ(read.result, S_OK);
      EXPECT_EQ(read.error, TERR_SCANNER_END_OF_PAGE);
      sent = device_->Sent();
      ASSERT_EQ(sent.size(), static_cast<size_t>(page));
      const std::vector<uint8_t> expected = ExpectedLines(sent.back());
      if (row.jpeg) {
        EXPECT_TRUE(NearLibjpeg(read.bytes, expected, true));
      } else {
        EXPECT_TRUE(read.bytes == expected);
      }
    }
    std::vector<std::vector<uint8_t>> logs = Logs();
    if (row.img_log == 1 && row.folder) {
      ASSERT_EQ(logs.size(), 2u);
      std::vector<std::vector<uint8_t>> payloads = {sent[0].payload, sent[1].payload};
      std::sort(logs.begin(), logs.end());
      std::sort(payloads.begin(), payloads.end());
      EXPECT_TRUE(logs == payloads);
    } else {
      EXPECT_TRUE(logs.empty());
    }
    host_.reset();
    device_.reset();
    std::filesystem::remove_all(qz_);
  }
}

// A JPEG page that does not decode fails as the image pipeline's failure,
// FENNO_E_BDR_IP with TERR 12, through either read, with the image log on as
// with it off: the log records the page, it does not change what the host is
// told.
TEST_P(ImageLogTest, AnUndecodablePageIsThePipelinesFailureWithTheLogOnOrOff) {
  const sim::PageData undecodable = [](const sim::StartedPage&) {
    sim::ScanPacket packet;
    packet.buffer.assign(4096, 0x5A);  // no JPEG stream at all
    return HandMadePage({packet}, kLength / 2, true);
  };
  ASSERT_NO_FATAL_FAILURE(MakeQz());
  for (const uint32_t img_log : {0u, 1u}) {
    for (const bool fixed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "ImgLog " << img_log << (fixed ? ", ReadScan" : ", ReadScanEx"));
      ASSERT_NO_FATAL_FAILURE(Connect(img_log, undecodable));
      BUFFER_INFO info{};
      uint32_t error = 99;
      ASSERT_EQ(host_->SetUp(kModeColor, 150, true, kWidth, kLength, false, &info, &error), S_OK) << error;
      ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
      const HostRead read = fixed ? host_->ReadFixed(4096) : host_->ReadEx(4096);
      EXPECT_EQ(read.result, fixed ? E_FAIL : HRESULT(FENNO_E_BDR_IP));
      EXPECT_EQ(read.error, TERR_SCANNER_COMMUNICATION_FAILED);
      host_.reset();
      device_.reset();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Links, ImageLogTest, ::testing::Values(Link::kNetwork, Link::kUsb), LinkName);

}  // namespace
