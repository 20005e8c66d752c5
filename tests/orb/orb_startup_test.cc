// Start-up and shutdown of the broker. Each case runs in a new run of this
// test binary, so that it meets the broker as a process does: loaded, with
// its hooks registered and nothing started.
#include "cindral/error_module.h"
#include "cindral/module_hooks.h"
#include "cindral/object_record.h"
#include "cindral/transport.h"
#include "iop/profile.h"
#include "iiop/profile.h"
#include "sim/ior.h"
#include "os/error_module.h"
#include "vek/broker_modules.h"
#include "vek/initial_references.h"
#include "cindral/vek_orb.h"
#include "fresh_process.h"
#include "transport_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Call {
  _Cindral_ModuleHook hook;
  int32_t mode;
};
std::vector<Call> calls;
void Record(_Cindral_ModuleHook hook, int32_t mode) { calls.push_back({hook, mode}); }

std::vector<_Cindral_ModuleHook> HooksCalled(int32_t mode) {
  std::vector<_Cindral_ModuleHook> hooks;
  for (const Call& call : calls)
    if (call.mode == mode) hooks.push_back(call.hook);
  return hooks;
}

// The broker started with no arguments, as the scanner starts it.
void StartPlain() {
  int32_t count = 0;
  _VEK_ORB::init(&count, nullptr);
}

// Whether each transport's profile tags have a factory: TCP, TCP multiple
// components, USB, IEEE 1284.4.
std::vector<bool> FactoriesFound() {
  std::vector<bool> found;
  for (uint32_t tag : {0u, 0x08104804u, 0xFFFFFFFFu, 0xFFFFFFD4u}) found.push_back(find_profile_factory(tag) != nullptr);
  return found;
}

// Each hook's work is seen in what it sets up and takes down; the order in
// the transport list (newest first) shows TCP's hook ran before USB's.
TEST(OrbStartup, ThirteenHooksSetUpAndTakeDownTheirModules) {
  auto body = [] {
    const std::vector<std::string> expected = {
        "well-known type references", "system exceptions", "object records",
        "profile factories", "profiles", "core", "TCP transport", "TCP profile factories",
        "TCP connection table", "USB transport", "USB profile factories",
        "USB connection table", "IEEE 1284.4 connection table"};
    std::vector<std::string> names;
    for (const _VEK_BrokerModule& module : broker_modules()) names.push_back(module.name);
    EXPECT_EQ(names, expected);
    // Registered while the library loaded, before anything ran.
    EXPECT_EQ(module_callback_count(), 13);
    EXPECT_TRUE(TransportNames().empty());
    EXPECT_EQ(FactoriesFound(), std::vector<bool>(4, false));

    set_module_callback_observer(Record);
    StartPlain();
    EXPECT_EQ(calls.size(), 13u);
    std::string name;
    EXPECT_TRUE(qzErrorModules().name(_Cindral_error_module(), &name));
    EXPECT_EQ(name, "DRU");
    EXPECT_EQ(TransportNames(), (std::vector<std::string>{"USBIOP1.0", "IIOP1.0"}));
    EXPECT_EQ(FactoriesFound(), std::vector<bool>(4, true));

    calls.clear();
    testing::internal::CaptureStdout();
    _VEK_ORB::shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "table = 0\n");
    EXPECT_EQ(calls.size(), 13u);
    EXPECT_TRUE(TransportNames().empty());
    EXPECT_EQ(FactoriesFound(), std::vector<bool>(4, false));
  };
  EXPECT_IN_FRESH_PROCESS(body);
}

TEST(OrbStartup, InitAndShutdownCount) {
  auto body = [] {
    set_module_callback_observer(Record);
    _VEK_ORB::shutdown();  // without an init: nothing
    EXPECT_TRUE(calls.empty());
    StartPlain();
    StartPlain();  // the second returns at once
    EXPECT_EQ(calls.size(), 13u);
    testing::internal::CaptureStdout();
    _VEK_ORB::shutdown();  // one of two: nothing yet
    EXPECT_EQ(calls.size(), 13u);
    _VEK_ORB::shutdown();  // the last tears down
    EXPECT_EQ(HooksCalled(CINDRAL_HOOK_SHUT_DOWN).size(), 13u);
    _VEK_ORB::shutdown();  // one too many: nothing
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls.size(), 26u);
    // Started again after the shutdown, it is not torn down a second time.
    StartPlain();
    EXPECT_EQ(HooksCalled(CINDRAL_HOOK_INITIALISE).size(), 26u);
    _VEK_ORB::shutdown();
    EXPECT_EQ(HooksCalled(CINDRAL_HOOK_SHUT_DOWN).size(), 13u);
  };
  EXPECT_IN_FRESH_PROCESS(body);
}

TEST(OrbStartup, OptionsArePulledOutOfTheArguments) {
  auto body = [] {
    std::string texts[] = {"scanhost", "-Dcolour=blue", "plain", "-Dmono"};
    const std::string originals[] = {texts[0], texts[1], texts[2], texts[3]};
    char* argv[] = {texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data(), nullptr};
    int32_t argc = 4;
    ORB_init(&argc, argv, nullptr);
    EXPECT_EQ(argc, 2);
    EXPECT_STREQ(argv[0], "scanhost");
    EXPECT_STREQ(argv[1], "plain");
    EXPECT_EQ(_VEK_ORB::property("colour"), std::optional<std::string>("blue"));
    EXPECT_EQ(_VEK_ORB::property("mono"), std::optional<std::string>(""));
    EXPECT_EQ(_VEK_ORB::property("absent"), std::nullopt);
    // The caller's strings are never written.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(texts[i], originals[i]);
  };
  EXPECT_IN_FRESH_PROCESS(body);
}

TEST(OrbStartup, DashesEndTheOptions) {
  auto body = [] {
    std::string texts[] = {"prog", "-Da=1", "--", "-Db=2", "x"};
    char* argv[] = {texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data(),
                    texts[4].data()};
    int32_t argc = 5;
    set_module_callback_observer(Record);
    ORB_init(&argc, argv, nullptr);
    ASSERT_EQ(argc, 4);
    EXPECT_STREQ(argv[1], "--");
    EXPECT_STREQ(argv[2], "-Db=2");
    EXPECT_STREQ(argv[3], "x");
    EXPECT_EQ(_VEK_ORB::property("a"), std::optional<std::string>("1"));
    EXPECT_EQ(_VEK_ORB::property("b"), std::nullopt);
    EXPECT_EQ(calls.size(), 13u);  // the modules start all the same
  };
  EXPECT_IN_FRESH_PROCESS(body);
}

TEST(OrbStartup, NoArgumentsAreInvented) {
  auto body = [] {
    int32_t argc = 0;
    _VEK_ORB::init(&argc, nullptr);
    EXPECT_EQ(argc, 0);
    _VEK_ORB::shutdown();
    ORB_init(nullptr, nullptr, "");  // a null count is accepted
  };
  EXPECT_IN_FRESH_PROCESS(body);
}

TEST(OrbStartup, InitialReferences) {
  auto body = [] {
    // A scanner's reference: its TCP profile is read by the TCP factory,
    // which exists only once the modules have started.
    const std::string ior = sim::IorToText(sim::MakeIor("IDL:Device:1.0", "127.0.0.1", 9500, "scansim", "Device"));
    const std::string named = "scanner=" + ior;
    std::string texts[] = {"prog", "-initialIOR", named, "-initialIORFile",
                           "noequals", "-initialIORFile", "scanner=/tmp/scanner.ior", "-initialIOR"};
    char* argv[8];
    for (int i = 0; i < 8; ++i) argv[i] = texts[i].data();
    int32_t argc = 8;
    testing::internal::CaptureStdout();
    ORB_init(&argc, argv, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR - Module DRU, SubID 0, Invalid Parameter: Improper -initialIORFile arg: 'noequals'\n"
              "ERROR - Module DRU, SubID 0, Invalid Parameter: Improper -initialIOR arg: ''\n");
    EXPECT_EQ(argc, 1);
    const std::optional<_VEK_InitialReference> scanner = find_initial_reference("scanner");
    ASSERT_TRUE(scanner.has_value());
    EXPECT_EQ(scanner->ior_text, ior);
    EXPECT_EQ(scanner->file_name, "/tmp/scanner.ior");
    ASSERT_FALSE(scanner->object.is_null());
    _IOP_Profile first;
    ASSERT_TRUE(scanner->object.record()->profiles().first(&first));
    EXPECT_NE(first->cast(_IIOP_Profile::class_id()), nullptr);
    EXPECT_FALSE(find_initial_reference("noequals").has_value());
    EXPECT_EQ(texts[2], named);
  };
  EXPECT_IN_FRESH_PROCESS(body);
}

TEST(OrbStartup, InstanceIdAndDomain) {
  auto named = [] {
    std::string texts[] = {"prog", "-DNX_DOMAIN=lab"};
    char* argv[] = {texts[0].data(), texts[1].data()};
    int32_t argc = 2;
    ORB_init(&argc, argv, "scanorb");
    EXPECT_STREQ(_VEK_ORB::default_domain().c_str(), "lab");
    EXPECT_STREQ(_VEK_ORB::instance_id().c_str(), "scanorb");
  };
  EXPECT_IN_FRESH_PROCESS(named);
  auto made = [] {
    StartPlain();
    const _Cindral_String id = _VEK_ORB::instance_id();
    const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    ASSERT_EQ(id.length(), 36);
    EXPECT_TRUE(std::regex_match(id.c_str(), uuid4)) << id.c_str();
    EXPECT_TRUE(_VEK_ORB::instance_id() == id);  // made once
    EXPECT_EQ(_VEK_ORB::default_domain().length(), 36);
    EXPECT_FALSE(_VEK_ORB::default_domain() == id);
  };
  EXPECT_IN_FRESH_PROCESS(made);
}

void AskForUsage() {
  dup2(2, 1);  // the usage lines go to standard output; the check reads standard error
  std::string texts[] = {"prog", "-?"};
  char* argv[] = {texts[0].data(), texts[1].data()};
  int32_t argc = 2;
  ORB_init(&argc, argv, nullptr);
  std::exit(3);
}

TEST(OrbStartup, UsageAndItsExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AskForUsage(), ::testing::ExitedWithCode(0),
              "\n  Tiber Core options\n    -\\?            to display this usage information\n"
              "    -DIOR_DIRECTORY=<shared directory>\n"
              "                  to specify the shared directory for storing IORs\n\n"
              "  IIOP Transport options\n    -DBidirectionalPolicy=\\[NORMAL \\| BOTH\\]\n"
              "                  select BOTH to allow callbacks on the same port\n");
}

void InterruptAfterStart() {
  StartPlain();
  std::raise(SIGINT);
  std::exit(3);
}

TEST(OrbStartup, InterruptHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Installed where the process has none: an interrupt ends it with 0.
  EXPECT_EXIT(InterruptAfterStart(), ::testing::ExitedWithCode(0), "");
  auto removed_at_shutdown = [] {
    StartPlain();
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    _VEK_ORB::shutdown();
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  };
  EXPECT_IN_FRESH_PROCESS(removed_at_shutdown);
  // A process with a handler of its own keeps it.
  auto kept = [] {
    std::signal(SIGINT, SIG_IGN);
    StartPlain();
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
  };
  EXPECT_IN_FRESH_PROCESS(kept);
}

}  // namespace
