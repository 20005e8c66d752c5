#include "trace.h"

// The entry and exit lines are written once the logging facility exists.
CHRESULT::CHRESULT(const char* name, uint32_t session, const uint32_t* error_code, uint32_t level)
    : name_(name), session_(session), error_code_(error_code), level_(level) {}

CHRESULT::~CHRESULT() = default;
