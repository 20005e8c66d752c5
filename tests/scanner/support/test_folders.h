// Every test process gets its own registry, lock and runtime folders, so tests
// run in parallel without meeting each other's hives or scanner locks.
#pragma once
#include <string>

// The folder made for this process; its registry/ subfolder holds the hives.
const std::string& TestFolder();
std::string RegistryFolder();
