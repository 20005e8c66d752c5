// Where the component starts and stops the object request broker: once per
// process, with no arguments, at the first scanner object; at unload when it
// was started.
#pragma once

void StartObjectRequestBroker();
void ShutdownObjectRequestBroker();
