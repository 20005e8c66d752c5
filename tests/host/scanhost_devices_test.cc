// Devices as a person adds, lists and removes them: the port the component
// really dials, and a registry hive that cannot be read named with why.
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using ScanhostDevices = HostTest;

// One command line after the other, each with the bootstrap port setting
// it runs with (0: none, so 9500).
TEST_F(ScanhostDevices, AddListAndRemoveUseThePortTheComponentDials) {
  struct Row {
    std::vector<std::string> args;
    uint16_t port;
    int status;
    std::string out, err;
  };
  // The rows share one registry and run in order, so each depends on what the earlier ones left.
  // The refused first add uses up no number, so Office still becomes 0000, and removing Lab does
  // not renumber Desk, which stays 0002. A listing shows the port in effect for that run: the same
  // Office appears at 9500 and then at 9611. Names match without regard to case, so office
  // collides with Office and LAB removes Lab.
  const Row rows[] = {
      {{"-L"}, 0, 0, "no scanners; add one with --add-device\n", ""},
      {{"--add-device", "Office", "--host", "127.0.0.1", "--port", "9611"}, 0, 2, "",
       "scanhost: --port 9611 is not the port the component reaches scanners on (9500, from SCANLINK_BOOTSTRAP_PORT "
       "or else 9500)\n"},
      {{"--add-device", "Office", "--host", "127.0.0.1", "--port", "9611"}, 9611, 0, "added `Office' as instance 0000\n", ""},
      {{"--add-device", "Lab", "--host", "192.0.2.7", "--port", "9500"}, 0, 0, "added `Lab' as instance 0001\n", ""},
      {{"--add-device", "Desk", "--usb", "/dev/usb/scanner0"}, 0, 0, "added `Desk' as instance 0002\n", ""},
      {{"--add-device", "office", "--host", "h"}, 0, 1, "", "scanhost: a device named office is already added (instance 0000)\n"},
      {{"-L"}, 0, 0,
       "device `Office' is a network scanner at 127.0.0.1:9500 (instance 0000)\n"
       "device `Lab' is a network scanner at 192.0.2.7:9500 (instance 0001)\n"
       "device `Desk' is a USB scanner at /dev/usb/scanner0 (instance 0002)\n",
       ""},
      {{"--list-devices"}, 9611, 0,
       "device `Office' is a network scanner at 127.0.0.1:9611 (instance 0000)\n"
       "device `Lab' is a network scanner at 192.0.2.7:9611 (instance 0001)\n"
       "device `Desk' is a USB scanner at /dev/usb/scanner0 (instance 0002)\n",
       ""},
      {{"--remove-device", "LAB"}, 0, 0, "removed `Lab' (instance 0001)\n", ""},
      {{"--remove-device", "Lab"}, 0, 2, "", "scanhost: no such device: Lab (scanhost -L lists them)\n"},
      {{"-L"}, 0, 0,
       "device `Office' is a network scanner at 127.0.0.1:9500 (instance 0000)\n"
       "device `Desk' is a USB scanner at /dev/usb/scanner0 (instance 0002)\n",
       ""},
  };
  for (const Row& row : rows) {
    // Rows such as -L have a single argument, hence the size check.
    SCOPED_TRACE(row.args[0] + " " + (row.args.size() > 1 ? row.args[1] : ""));
    const HostRun run = Run(row.args, row.port);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }
}

// Every command that reads the devices says which file it could not read
// and why, instead of finding no scanners.
TEST_F(ScanhostDevices, AHiveThatCannotBeReadIsNamedWithTheReason) {
  // This must be the folder that Env passes as SCANLINK_REGISTRY_DIR, or scanhost would look
  // elsewhere and simply find no devices.
  const std::string registry = Path("registry");
  const std::string hive = registry + "/HKLM.reg";
  struct Row {
    const char* name;
    // ASSERT_EQ needs a function returning void; when it fails inside one of these, it leaves only
    // that function, not the test.
    void (*make)(const std::string& hive);
    const char* why;
  };
  const Row rows[] = {
      {"a folder where the file should be", [](const std::string& h) { ASSERT_EQ(mkdir(h.c_str(), 0700), 0); },
       "not a registry hive file"},
      {"a symbolic link", [](const std::string& h) { ASSERT_EQ(symlink("/dev/null", h.c_str()), 0); }, "access denied"},
  };
  ASSERT_EQ(mkdir(registry.c_str(), 0700), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.make(hive);
    const std::string said = "scanhost: cannot read the registry hive " + hive + " (" + row.why + ")\n";
    // The broken hive stays in place for all five commands, so each must fail on its own read.
    // Office was never added, yet its removal reports the hive with status 1, not an unknown
    // device with status 2.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-L"}, {"--add-device", "Office", "--host", "h"}, {"--remove-device", "Office"}, {"-d", "Office"}, {"-A"}}) {
      SCOPED_TRACE(args[0]);
      const HostRun run = Run(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, said);
    }
    // Clears the path for the next row, whose make would fail if anything were still there. rmdir
    // removes the folder but fails on the symbolic link, and unlink then removes the link itself,
    // not /dev/null.
    if (rmdir(hive.c_str()) != 0) unlink(hive.c_str());
  }
}

}  // namespace
