// Every slot of the thirteen interfaces called with a valid, locked session
// on a simulated scanner with every optional part: whatever each answers, no
// method may still be unbuilt (E_NOTIMPL with TERR_NOT_IMPLEMENTED).
#include "device_fixture.h"
#include "slot_table.h"

#include <dlfcn.h>

namespace {

using SweepTest = ModuleDeviceTest;

TEST_F(SweepTest, NoMethodIsLeftUnbuilt) {
  // A feeder, a transparency adapter that detects its templates, a profile,
  // a control panel.
  ASSERT_NO_FATAL_FAILURE(StartDevice(sim::FullFeaturedDevice()));
  const uint32_t handle = OpenLocked();
  ASSERT_NE(handle, 0u);
  using FreeFn = void (*)(void*);
  const auto free_block = reinterpret_cast<FreeFn>(dlsym(module_.handle, "CoTaskMemFree"));
  ASSERT_NE(free_block, nullptr);
  for (const Slot& slot : Slots(handle)) {
    SCOPED_TRACE(slot.name);
    void* itf = Get<IUnknown>(*slot.iid);
    ASSERT_NE(itf, nullptr);
    Outputs out;
    out.Fill();
    uint32_t error = 0xABABABAB;
    const HRESULT result = slot.call(itf, out, -1, &error);
    EXPECT_FALSE(result == E_NOTIMPL && error == TERR_NOT_IMPLEMENTED) << "not built";
    EXPECT_NE(error, TERR_INVALID_SESSION);
    EXPECT_NE(error, TERR_SCANNER_NOT_LOCKED);
    if (result == S_OK && out.string != reinterpret_cast<LPWSTR>(&out)) free_block(out.string);
  }
}

}  // namespace
