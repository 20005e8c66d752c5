#include "broker_start.h"

// The broker is not part of the component yet; its start (no arguments) and
// its shutdown (module hooks in reverse order) come here when it is.
void StartObjectRequestBroker() {}
void ShutdownObjectRequestBroker() {}
