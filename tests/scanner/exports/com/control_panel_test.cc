// IControlPanel through the exports against the simulated scanner. The
// device's record names its destination count and no settable values or
// strings, so every call that would reach the panel is refused.
#include "device_fixture.h"

#include <cstring>
#include <functional>

namespace {

// Runs each test on a locked session with a simulated network scanner, reached through the panel
// interface. SetUp starts the device first, because the session and the interface both come from
// the scanner object that StartDevice creates. One test reads the capability record field by
// field; the other walks a table of calls, comparing each result and error code. The base
// fixture's TearDown closes the session and releases the interfaces.
class ControlPanelTest : public ModuleDeviceTest {
 protected:
  void SetUp() override {
    ModuleDeviceTest::SetUp();
    // A fatal assertion inside StartDevice returns only from that function; this wrapper ends
    // SetUp too, before OpenLocked uses a null scanner_.
    ASSERT_NO_FATAL_FAILURE(StartDevice(sim::FullFeaturedDevice()));  // four destinations
    handle_ = OpenLocked();
    panel_ = Get<IControlPanel>(IID_IControlPanel);
    ASSERT_NE(panel_, nullptr);
  }
  // Borrowed: Get keeps the reference and TearDown releases it, so tests must not.
  IControlPanel* panel_ = nullptr;
};

TEST_F(ControlPanelTest, CapabilitiesComeFromTheDevice) {
  CONTROL_PANEL_CAPABILITIES caps;
  // With every byte preset to 0xAB, a field that reads 0 below must have been written by the call.
  std::memset(&caps, 0xAB, sizeof caps);
  uint32_t error = 99;
  ASSERT_EQ(panel_->GetControlPanelCapabilities(handle_, &caps, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  EXPECT_EQ(caps.byHasControlPanel, 1);
  EXPECT_EQ(caps.dwSupportedValues, 0u);
  EXPECT_EQ(caps.dwSupportedStrings, 0u);
  EXPECT_EQ(caps.dwDestinationListEntries, 4u);
  EXPECT_EQ(caps.dwSupportedCodePages[0], 1252u);
  EXPECT_EQ(caps.dwSupportedCodePages[1], 0u);
  EXPECT_EQ(caps.dwMaxDestinationListEntryLength, 0u);
  EXPECT_EQ(caps.dwReserved[8], 0u);  // the whole record was cleared first
}

TEST_F(ControlPanelTest, EachMethodAgainstThePanelTheDeviceDeclares) {
  uint32_t value = 0x5A5A5A5A;
  LPWSTR text = nullptr;
  uint32_t bytes = 0;
  // Ten characters and a terminator, so sizeof line passes 22 bytes, not a character count.
  char16_t line[] = u"Scan to PC";
  struct Row {
    const char* name;
    std::function<HRESULT(uint32_t*)> call;
    HRESULT result;
    uint32_t error;
  } rows[] = {
      {"code page 1252", [&](uint32_t* e) { return panel_->SetCodePage(handle_, 1252, e); }, S_OK, TERR_NONE},
      {"code page 437", [&](uint32_t* e) { return panel_->SetCodePage(handle_, 437, e); }, E_FAIL,
       TERR_INVALID_PARAMETER},
      {"value 4", [&](uint32_t* e) { return panel_->GetControlPanelValue(handle_, 4, &value, e); }, E_FAIL,
       TERR_INVALID_PARAMETER},
      {"value 8", [&](uint32_t* e) { return panel_->GetControlPanelValue(handle_, 8, &value, e); }, E_FAIL,
       TERR_INVALID_PARAMETER},
      {"set value 8", [&](uint32_t* e) { return panel_->SetControlPanelValue(handle_, 8, 1, e); }, E_FAIL,
       TERR_INVALID_PARAMETER},
      {"get LCD line", [&](uint32_t* e) { return panel_->GetControlPanelString(handle_, 1, &text, &bytes, e); },
       E_FAIL, TERR_INVALID_PARAMETER},
      {"set LCD line", [&](uint32_t* e) { return panel_->SetControlPanelString(handle_, 1, line, sizeof line, e); },
       E_FAIL, TERR_INVALID_PARAMETER},
      {"destination 0", [&](uint32_t* e) { return panel_->SetControlPanelDestinationString(handle_, 0, line, e); },
       E_FAIL, TERR_INVALID_PARAMETER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset for each row, so a code left by the previous call cannot pass for this one's.
    uint32_t error = 99;
    EXPECT_EQ(row.call(&error), row.result);
    EXPECT_EQ(error, row.error);
  }
  EXPECT_EQ(value, 0x5A5A5A5Au);  // a refused value is not written
  EXPECT_EQ(text, nullptr);
}

}  // namespace
