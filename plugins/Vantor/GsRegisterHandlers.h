#pragma once

#include "GsRegisterTables.h"

// Fills both handler tables (GSopen, after the path states are reset).
void InstallRegisterHandlers();

// GSsetFrameSkip: drawing handlers off while frames are skipped.
void SetFrameSkip(s32 skip);

// The CLAMP low words remembered per context are cleared by a savestate load.
void ForgetClampWords();

// FOGCOL: the shaders' fog colour from its red, green and blue bytes; also after a savestate load.
void SetFogColor(u32 fogcol);
