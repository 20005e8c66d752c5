// What the scanhost tests share: a private folder for the registry, the
// locks and the pages, scanhost run in it, and a simulated scanner in this
// process that a test can script.
#pragma once
#include "host_process.h"

#include "sim/page_source.h"
#include "sim/scanner.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }

  // The settings scanhost runs with: the private registry and locks, the
  // bootstrap port of `port` when given, short pauses, and `more`.
  std::vector<std::string> Env(uint16_t port = 0, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"SCANLINK_REGISTRY_DIR=" + folder_ + "/registry",
                                    "SCANLINK_LOCK_DIR=" + folder_ + "/locks", "SCANLINK_ONEWAY_PAUSE_MS=5"};
    if (port != 0) env.push_back("SCANLINK_BOOTSTRAP_PORT=" + std::to_string(port));
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  std::unique_ptr<HostProcess> Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return std::make_unique<HostProcess>(SCANHOST_PATH, args, env, folder_);
  }
  HostRun Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return HostProcess(SCANHOST_PATH, args, env, folder_).Wait();
  }
  HostRun Run(const std::vector<std::string>& args, uint16_t port = 0) { return Run(args, Env(port)); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // A simulated network scanner in this process, added as `name`.
  std::unique_ptr<sim::Scanner> StartScanner(sim::Config config, const std::string& name) {
    // Every started page is pushed, as scansim pushes it, unless the test scripts it.
    if (!config.page_data) config.page_data = sim::MakePageData({});
    auto scanner = std::make_unique<sim::Scanner>(std::move(config));
    std::string error;
    EXPECT_TRUE(scanner->start(&error)) << error;
    const HostRun added = Run({"--add-device", name, "--host", "127.0.0.1"}, scanner->bootstrap_port());
    EXPECT_EQ(added.status, 0) << added.err;
    return scanner;
  }

  const test_support::TempFolder private_folder_{"scanhost-test"};
  const std::string folder_ = private_folder_.path();
};

// Standard error as lines, without the component's own lines ("table = 0"
// and the like), which are not scanhost's to word.
inline std::vector<std::string> ScanhostLines(const std::string& err) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < err.size()) {
    const size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind("scanhost: ", 0) == 0) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}
