// The file services are not built yet: closing their file is noted.
#include "plclink/online/online_peers.h"
#include "plclink/online/standin_calls.h"

void TransferFileClose() {
  StandinCallNote("TransferFileClose");
}
