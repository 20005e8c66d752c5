// A scanner object made through the class's own creator, and short ways to
// call its session methods.
#pragma once
#include "scanner.h"

#include "scanlink/results.h"

#include <gtest/gtest.h>

#include <string>

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CScanner::CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner_)), S_OK); }
  void TearDown() override {
    if (scanner_ != nullptr) scanner_->Release();
  }

  // Opens `name` with I/O type 1 and expects success.
  uint32_t Open(const std::u16string& name) {
    uint32_t handle = 0, error = 99;
    EXPECT_EQ(scanner_->OpenScannerSession(const_cast<char16_t*>(name.c_str()), 1, &handle, &error), S_OK);
    EXPECT_EQ(error, TERR_NONE);
    return handle;
  }
  HRESULT Close(uint32_t handle, uint32_t* error) { return scanner_->CloseScannerSession(handle, error); }

  IScanner* scanner_ = nullptr;
};
