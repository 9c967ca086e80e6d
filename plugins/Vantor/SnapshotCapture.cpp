// Stands in for the capture until it is built: nothing is ever recorded.

#include "SnapshotCapture.h"

void StopAviCapture() {}

void RequestSnapshot(const std::string&) {}

void SaveRequestedSnapshot() {}

void CaptureAviFrame() {}
