/*
 * Checks the table that hands out error module ids and the lines printed for an error. An id is a
 * position in the table, counted from 0, and printing uses it to find the module's name. The lines
 * go to standard output, which the tests capture and compare whole.
 */
#include "cindral/error_module.h"
#include "os/error_module.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ErrorModuleTable, The513thRegistrationGetsMinusOne) {
  qzErrorModuleTable table;
  // The same name is added each time: a duplicate gets a slot and an id of its own.
  for (int32_t i = 0; i < qzErrorModuleTable::kCapacity; ++i) ASSERT_EQ(table.add("M", i), i);
  EXPECT_EQ(table.add("one too many", 0), -1);
  std::string name;
  EXPECT_TRUE(table.name(511, &name));
  EXPECT_FALSE(table.name(512, &name));
  EXPECT_FALSE(table.name(-1, &name));
}

TEST(ErrorModule, PrintsComposedLinesAndChecksTheModuleId) {
  int32_t id = -1;
  register_error_module(&id, "TST", 4);
  ASSERT_GE(id, 0);

  testing::internal::CaptureStdout();
  print_error(id, 3, QZ_USER_SPECIFIED, "bad %s %d arg");  // the message is not a format
  print_error(id, 0, 20, "x");
  // An assertion that holds prints nothing, nor does an id without a module, so these six calls
  // leave three lines. id + 1000 is past the table's 512 slots whatever id is.
  assert_error(1, id, 0, QZ_GENERIC_ERROR, "holds");
  assert_error(0, id, 7, QZ_INVALID_PARAMETER, "broken");
  print_error(id + 1000, 0, QZ_GENERIC_ERROR, "no such module");
  print_error(-1, 0, QZ_GENERIC_ERROR, "no such module");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR - Module TST, SubID 3, User Specified: bad %s %d arg\n"
            "ERROR - Module TST, SubID 0, Unknown Error: x\n"
            "ASSERT ERROR - Module TST, SubID 7, Invalid Parameter: broken\n");
}

TEST(ErrorModule, TheCoreModuleExistsFromItsFirstUse) {
  const int32_t id = _Cindral_error_module();
  ASSERT_GE(id, 0);
  EXPECT_EQ(_Cindral_error_module(), id);
  testing::internal::CaptureStdout();
  print_error(id, 0, QZ_INVALID_PARAMETER, "Improper -initialIOR arg: 'x'");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR - Module DRU, SubID 0, Invalid Parameter: Improper -initialIOR arg: 'x'\n");
}

TEST(ErrorModule, TypeNames) {
  EXPECT_STREQ(qzErrorTypeName(0), "Generic Error");
  EXPECT_STREQ(qzErrorTypeName(19), "Service Missing");
  EXPECT_STREQ(qzErrorTypeName(128), "User Specified");
  EXPECT_STREQ(qzErrorTypeName(-1), "Unknown Error");
}

}  // namespace
