// IHWProperty through the exports against the simulated scanner: the tags
// that answer numbers, and the CCD type letter a host frees with the
// module's own CoTaskMemFree.
#include "device_fixture.h"

#include <dlfcn.h>

#include <string>

namespace {

// Unlike a fixture that starts a device in SetUp, this one leaves that to the tests, since each
// needs its own device profile. They start the device, open a session and only then ask for the
// interface through Properties.
class HWPropertyTest : public ModuleDeviceTest {
 protected:
  IHWProperty* Properties() { return Get<IHWProperty>(IID_IHWProperty); }
};

// Tags are matched exactly, case included: "ADF" answers 1 while "adf" is an invalid property, as
// are an empty and a null tag. "CCD Type" is accepted here but gives only 0; its letter comes from
// GetHWPropString.
TEST_F(HWPropertyTest, ValuesByTag) {
  // A feeder and a transparency adapter.
  ASSERT_NO_FATAL_FAILURE(StartDevice(sim::FullFeaturedDevice()));
  const uint32_t handle = OpenLocked();
  IHWProperty* properties = Properties();
  struct Row {
    const char16_t* tag;
    HRESULT result;
    uint32_t error;
    uint32_t value;
  } rows[] = {
      {u"HardwareProperty", S_OK, TERR_NONE, 0}, {u"ADF", S_OK, TERR_NONE, 1},
      {u"XPA", S_OK, TERR_NONE, 1},              {u"CCD Type", S_OK, TERR_NONE, 0},
      {u"adf", E_FAIL, TERR_INVALID_PROPERTY, 0}, {u"Lamp", E_FAIL, TERR_INVALID_PROPERTY, 0},
      {u"", E_FAIL, TERR_INVALID_PROPERTY, 0},    {nullptr, E_FAIL, TERR_INVALID_PROPERTY, 0},
  };
  for (const Row& row : rows) {
    // Null is tested first because taking its length would read through it. The tags are plain
    // ASCII, so narrowing each character loses nothing.
    SCOPED_TRACE(row.tag != nullptr ? std::string(row.tag, row.tag + std::char_traits<char16_t>::length(row.tag))
                                    : "null");
    // Neither start value is an expected result, so a 0 or TERR_NONE must have been written by the
    // call.
    uint32_t value = 0xABABABAB, error = 99;
    EXPECT_EQ(properties->GetHWPropValue(handle, const_cast<LPWSTR>(row.tag), &value, &error), row.result);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(value, row.value);  // cleared before anything else
  }
}

TEST_F(HWPropertyTest, PresenceFollowsTheDevice) {
  // The default device has a feeder and no adapter.
  ASSERT_NO_FATAL_FAILURE(StartDevice(sim::DefaultDevice()));
  const uint32_t handle = OpenLocked();
  // Each output starts at something other than its expected value: adf goes from 0 to 1 and xpa
  // from 9 to 0. A missing adapter is thus a successful answer of 0, not an error.
  uint32_t adf = 0, xpa = 9, error = 99;
  EXPECT_EQ(Properties()->GetHWPropValue(handle, const_cast<LPWSTR>(u"ADF"), &adf, &error), S_OK);
  EXPECT_EQ(adf, 1u);
  EXPECT_EQ(Properties()->GetHWPropValue(handle, const_cast<LPWSTR>(u"XPA"), &xpa, &error), S_OK);
  EXPECT_EQ(xpa, 0u);
  EXPECT_EQ(error, TERR_NONE);
}

TEST_F(HWPropertyTest, CcdTypeIsTheVendorsLetterInTaskMemory) {
  using FreeFn = void (*)(void*);
  // The string must go back to the allocator it came from, so the free function is taken from the
  // loaded module and not from the test's own runtime.
  const auto free_block = reinterpret_cast<FreeFn>(dlsym(module_.handle, "CoTaskMemFree"));
  ASSERT_NE(free_block, nullptr);
  // Vendors 2 to 5 have their own letters. The values 0, 1 and 6, on either side of that range,
  // all give 't'.
  const struct {
    uint32_t vendor;
    char16_t letter;
  } rows[] = {{2, u'n'}, {3, u's'}, {4, u'l'}, {5, u'c'}, {1, u't'}, {0, u't'}, {6, u't'}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.vendor);
    sim::DeviceProfile device = sim::DefaultDevice();
    device.capabilities.scanVendor = row.vendor;
    ASSERT_NO_FATAL_FAILURE(StartDevice(device));
    const uint32_t handle = OpenLocked();
    LPWSTR text = nullptr;
    uint32_t error = 99;
    ASSERT_EQ(Properties()->GetHWPropString(handle, const_cast<LPWSTR>(u"CCD Type"), &text, &error), S_OK);
    EXPECT_EQ(error, TERR_NONE);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), std::u16string(1, row.letter));
    free_block(text);
    // Ends this vendor's session and device so that the next row can start afresh. The test
    // framework calls TearDown once more after the last row, so it must tolerate a repeat.
    TearDown();
  }
}

TEST_F(HWPropertyTest, OtherTagsGiveNoString) {
  ASSERT_NO_FATAL_FAILURE(StartDevice(sim::FullFeaturedDevice()));
  const uint32_t handle = OpenLocked();
  for (const char16_t* tag : {u"ADF", u"ccd type", u""}) {
    // Any non-null pointer serves as the start value; it is never followed, and shows that a
    // refusal sets the output to null.
    LPWSTR text = reinterpret_cast<LPWSTR>(this);
    uint32_t error = 99;
    EXPECT_EQ(Properties()->GetHWPropString(handle, const_cast<LPWSTR>(tag), &text, &error), E_FAIL);
    EXPECT_EQ(error, TERR_INVALID_PROPERTY);
    EXPECT_EQ(text, nullptr);
  }
}

// The session is opened but not locked, and both tags are valid for their calls, so only the
// missing lock can cause the refusal. The outputs must be cleared even so.
TEST_F(HWPropertyTest, AnUnlockedSessionIsRefusedBeforeTheTag) {
  ASSERT_NO_FATAL_FAILURE(StartDevice(sim::FullFeaturedDevice()));
  uint32_t handle = 0, error = 99;
  ASSERT_EQ(scanner_->OpenScannerSession(name_.data(), io_type_, &handle, &error), S_OK);
  // Hands the session to the fixture, since this test opens it without OpenLocked.
  handle_ = handle;
  LPWSTR text = reinterpret_cast<LPWSTR>(this);
  EXPECT_EQ(Properties()->GetHWPropString(handle, const_cast<LPWSTR>(u"CCD Type"), &text, &error), E_FAIL);
  EXPECT_EQ(error, TERR_SCANNER_NOT_LOCKED);
  EXPECT_EQ(text, nullptr);
  uint32_t value = 7;
  EXPECT_EQ(Properties()->GetHWPropValue(handle, const_cast<LPWSTR>(u"ADF"), &value, &error), E_FAIL);
  EXPECT_EQ(error, TERR_SCANNER_NOT_LOCKED);
  EXPECT_EQ(value, 0u);
}

}  // namespace
