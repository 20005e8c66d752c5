// The control-panel methods against panels that declare values, strings and
// destinations. No device's record declares them today, so the session's
// device client hands the host the device's own record with a change made.
#include "scanner_device_fixture.h"

#include <functional>
#include <memory>

namespace {

using PanelChange = std::function<void(CONTROL_PANEL_CAPABILITIES&)>;

class DeclaringPanelClient : public CindralScan {
 public:
  using CindralScan::CindralScan;
  CINDRAL_STATUS GetControlPanelCapabilities(CONTROL_PANEL_CAPABILITIES* out) override {
    const CINDRAL_STATUS status = CindralScan::GetControlPanelCapabilities(out);
    if (status == CINDRAL_SUCCESS && change) change(*out);
    return status;
  }
  PanelChange change;
};

class ControlPanelMethodsTest : public ScannerDeviceTest {
 protected:
  // Connects to `device` as LockScanner would, through a client that makes
  // `change` to its panel record, and reads the record as a host does.
  void Connect(const sim::DeviceProfile& device, PanelChange change) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator(device));
    WriteMachine(LoopbackInstance("0000", "net-scanner", "ScanSim"));
    Open(u"net-scanner", 5);
    handle_ = LastHandle();
    SessionRef session = SessionFromHandle(handle_);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->Lock(CScannerLock::PROCESS, 0));
    const SessionState::DeviceIdentity found = session->state.Identity();
    auto client =
        std::make_unique<DeclaringPanelClient>(found.IODevName.c_str(), static_cast<int32_t>(found.dwDevIOType));
    ASSERT_EQ(client->Connect(), CINDRAL_SUCCESS);
    client_ = client.get();
    session->client.Install(std::move(client));
    ASSERT_EQ(scanner_->QueryInterface(IID_IControlPanel, reinterpret_cast<void**>(&panel_)), S_OK);
    panel_->Release();  // the object itself holds it
    ASSERT_NO_FATAL_FAILURE(Declare(std::move(change)));
  }

  // The panel record the session keeps from now on.
  void Declare(PanelChange change) {
    client_->change = std::move(change);
    CONTROL_PANEL_CAPABILITIES caps{};
    uint32_t error = 0;
    ASSERT_EQ(panel_->GetControlPanelCapabilities(handle_, &caps, &error), S_OK);
  }

  uint32_t handle_ = 0;
  IControlPanel* panel_ = nullptr;
  DeclaringPanelClient* client_ = nullptr;  // the session owns it
};

TEST_F(ControlPanelMethodsTest, ValuesOfADeclaringPanel) {
  // The default device names ten destinations.
  Connect(sim::DefaultDevice(), [](CONTROL_PANEL_CAPABILITIES& c) { c.dwSupportedValues = 0x4 | 0x8 | 0x10; });
  const struct {
    uint32_t variable;
    HRESULT result;
    uint32_t error;
    uint32_t value;
  } rows[] = {
      {4, S_OK, TERR_NONE, 0},
      {8, S_OK, TERR_NONE, 10},
      {0x10, E_FAIL, TERR_INVALID_PARAMETER, 0xABABABAB},  // declared, but no such value
      {2, E_FAIL, TERR_INVALID_PARAMETER, 0xABABABAB},     // not declared
      {0, E_FAIL, TERR_INVALID_PARAMETER, 0xABABABAB},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.variable);
    uint32_t value = 0xABABABAB, error = 99;
    EXPECT_EQ(panel_->GetControlPanelValue(handle_, row.variable, &value, &error), row.result);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(value, row.value);
    // Nothing can be set, declared or not.
    EXPECT_EQ(panel_->SetControlPanelValue(handle_, row.variable, 1, &error), E_FAIL);
    EXPECT_EQ(error, TERR_INVALID_PARAMETER);
  }
}

TEST_F(ControlPanelMethodsTest, ADeviceCountOfNoDestinationsFallsBackToTheRecord) {
  sim::DeviceProfile device = sim::DefaultDevice();
  device.capabilities.maxFrontPanelEntries = 0;
  Connect(device, [](CONTROL_PANEL_CAPABILITIES& c) {
    c.dwSupportedValues = 0x8;
    c.dwDestinationListEntries = 6;
  });
  uint32_t value = 0, error = 99;
  EXPECT_EQ(panel_->GetControlPanelValue(handle_, 8, &value, &error), S_OK);
  EXPECT_EQ(value, 6u);
}

TEST_F(ControlPanelMethodsTest, TheLcdLineIsCheckedAndDropped) {
  Connect(sim::DefaultDevice(), [](CONTROL_PANEL_CAPABILITIES& c) {
    c.dwSupportedStrings = 0x1 | 0x2;
    c.wMaxStringCharacters[0] = 16;
  });
  // Three characters and no NUL: only the caller's bytes may be read.
  std::unique_ptr<char16_t[]> unterminated(new char16_t[3]{u'a', u'b', u'c'});
  const struct {
    uint32_t variable;
    uint32_t error;
  } rows[] = {{1, TERR_NONE}, {2, TERR_INVALID_PARAMETER}, {4, TERR_INVALID_PARAMETER}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.variable);
    LPWSTR text = nullptr;
    uint32_t bytes = 0, error = 99;
    EXPECT_EQ(panel_->GetControlPanelString(handle_, row.variable, &text, &bytes, &error), E_FAIL);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(text, nullptr);
    error = 99;
    EXPECT_EQ(panel_->SetControlPanelString(handle_, row.variable, unterminated.get(), 3 * sizeof(char16_t), &error),
              E_FAIL);
    EXPECT_EQ(error, row.error);
  }
}

TEST_F(ControlPanelMethodsTest, ALineOfNoCharactersIsRefused) {
  Connect(sim::DefaultDevice(), [](CONTROL_PANEL_CAPABILITIES& c) { c.dwSupportedStrings = 0x1; });
  uint32_t error = 99;
  EXPECT_EQ(panel_->SetControlPanelString(handle_, 1, const_cast<LPWSTR>(u"text"), 10, &error), E_FAIL);
  EXPECT_EQ(error, TERR_INVALID_PARAMETER);
}

TEST_F(ControlPanelMethodsTest, DestinationEntries) {
  struct Row {
    const char* name;
    uint32_t values, entries, length, index;
    uint32_t error;
    const char16_t* text = nullptr;  // null: seven characters without a NUL
  };
  const Row rows[] = {
      {"last entry", 0x8, 4, 8, 3, TERR_NONE},
      {"first entry", 0x8, 4, 8, 0, TERR_NONE},
      {"past the list", 0x8, 4, 8, 4, TERR_INVALID_PARAMETER},
      {"far past the list", 0x8, 4, 8, 0xFFFFFFFF, TERR_INVALID_PARAMETER},
      {"no destinations declared", 0x4, 4, 8, 0, TERR_INVALID_PARAMETER, u"logged"},
      {"an empty list", 0x8, 0, 8, 0, TERR_INVALID_PARAMETER},
      {"entries of no characters", 0x8, 4, 0, 0, TERR_INVALID_PARAMETER},
  };
  Connect(sim::DefaultDevice(), [](CONTROL_PANEL_CAPABILITIES&) {});
  // Longer than an entry, and no NUL: the entry's length bounds the read.
  std::unique_ptr<char16_t[]> unterminated(new char16_t[7]{u'a', u'b', u'c', u'd', u'e', u'f', u'g'});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(Declare([&row](CONTROL_PANEL_CAPABILITIES& caps) {
      caps.dwSupportedValues = row.values;
      caps.dwDestinationListEntries = row.entries;
      caps.dwMaxDestinationListEntryLength = static_cast<uint16_t>(row.length);
    }));
    uint32_t error = 99;
    LPWSTR text = row.text != nullptr ? const_cast<LPWSTR>(row.text) : unterminated.get();
    EXPECT_EQ(panel_->SetControlPanelDestinationString(handle_, row.index, text, &error), E_FAIL);
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
