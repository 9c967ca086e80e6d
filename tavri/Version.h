#pragma once

// The program's version, as the start-up log and the about texts show it.

constexpr unsigned TavriVersionHi = 0;
constexpr unsigned TavriVersionMid = 9;
constexpr unsigned TavriVersionLo = 9;
constexpr int TavriRevision = 4891;
// Empty in a release build.
constexpr const char TavriBuildSuffix[] = "";
// The day this copy was built. One translation unit holds it, so the title bar, the start-up log and anything
// comparing against them agree even when the build runs across midnight.
extern const char TavriBuildDate[];
