// Every record of the scan service, and the sequences that hold them.
#pragma once
#include "scan/capability_records.h"
#include "scan/job_records.h"
#include "scan/scan_records.h"
