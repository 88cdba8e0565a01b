#pragma once
// The TX thread's service of the request queue.

// Serves queued packs in order, one at a time, until the queue is empty or
// a stop is requested.
void DriverTxServe();
