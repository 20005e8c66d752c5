// Every method called through its raw virtual-table slot, as an outside host
// calls it. With a handle that names no session each answers E_FAIL with
// TERR_INVALID_SESSION, after zeroing exactly its own capability record; a
// null out-pointer in its place gives E_POINTER.
#include "slot_table.h"

namespace {

constexpr uint32_t kBadHandle = 0xDEADBEEF;

class SlotOrderTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    unknown_ = module_.Create<IUnknown>(IID_IUnknown);
    ASSERT_NE(unknown_, nullptr);
  }
  void TearDown() override {
    if (unknown_ != nullptr) unknown_->Release();
  }
  void* Interface(const IID& iid) {
    void* itf = nullptr;
    EXPECT_EQ(unknown_->QueryInterface(iid, &itf), S_OK);
    static_cast<IUnknown*>(itf)->Release();  // the object keeps it alive
    return itf;
  }
  IUnknown* unknown_ = nullptr;
};

TEST_F(SlotOrderTest, EveryMethodAnswersABadHandleFromItsSlot) {
  std::vector<Slot> slots = Slots(kBadHandle);
  EXPECT_EQ(slots.size(), 56u);  // all but OpenScannerSession and CloseScannerSession
  for (const Slot& slot : slots) {
    SCOPED_TRACE(slot.name);
    void* itf = Interface(*slot.iid);
    Outputs out;
    out.Fill();
    uint32_t error = 0xABABABAB;
    EXPECT_EQ(slot.call(itf, out, -1, &error), E_FAIL);
    EXPECT_EQ(error, TERR_INVALID_SESSION);
    for (size_t i = 0; i < sizeof out.record; ++i)
      ASSERT_EQ(out.record[i], i < slot.cleared ? 0 : 0xAB) << "byte " << i;

    // A null error code leaves every other output untouched.
    out.Fill();
    EXPECT_EQ(slot.call(itf, out, -1, nullptr), E_POINTER);
    EXPECT_EQ(out.record[0], 0xAB);
    EXPECT_EQ(out.byte, 0xAB);
    EXPECT_EQ(out.dword, 0xABABABABu);
    for (int n = 0; n < slot.out_pointers; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(slot.call(itf, out, n, &error), E_POINTER);
    }
  }
}

TEST_F(SlotOrderTest, SessionsOpenAndCloseThroughSlotsThreeAndFour) {
  void* scanner = Interface(IID_IScanner);
  uint32_t handle = 0, error = 9;
  EXPECT_EQ(CallSlot(scanner, 3, const_cast<LPWSTR>(u"slots"), 1u, &handle, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(CallSlot(scanner, 4, handle, &error), S_OK);
  EXPECT_EQ(CallSlot(scanner, 4, handle, &error), E_FAIL);
  EXPECT_EQ(error, TERR_INVALID_SESSION);
}

}  // namespace
