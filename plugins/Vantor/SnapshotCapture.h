#pragma once

// Screenshots and video capture of the presented frames.

#include <string>

// Ends a running capture (device destruction).
void StopAviCapture();

// Takes a screenshot of the next frame into the folder (GSmakeSnapshot, on the GS worker thread).
void RequestSnapshot(const std::string& folder);

// The frame end's hooks, run on the back buffer before it is presented: a requested screenshot is saved, and a
// running capture takes the frame.
void SaveRequestedSnapshot();
void CaptureAviFrame();
