// scanhost's own standard output. The component prints to standard output
// itself (its connection table's "table = 0" at exit, a refused bootstrap's
// line), so at start scanhost keeps the real one for pages and listings and
// points descriptor 1 at standard error.
#pragma once
#include <cstdio>
#include <string>

void TakeStandardOutput();
// Where pages, listings and --help go.
std::FILE* Out();
// Flushes it; false with the system's reason when it could not be written.
bool FinishOutput(std::string& error);
