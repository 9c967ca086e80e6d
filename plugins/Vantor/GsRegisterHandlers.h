#pragma once

// The GS register handlers of both tables and the drawing-context state they keep.
//
// A handler that changes state on which already gathered primitives depend flushes those primitives
// first, so that every primitive is drawn with the state in force when its vertices arrived. Vertex
// registers assemble vertices and kick primitives (VertexKick.h). The transfer registers open or perform
// image transfers (ImageTransfer.h); SIGNAL, FINISH and LABEL raise events in the host's register block.

#include "GsRegisterTables.h"
#include "GsState.h"

// Fills both handler tables (GSopen, after the path states are reset). SIGNAL, FINISH and LABEL get the
// null handler when the host runs the GS on a thread of its own (thread mode not 0): it handles them.
void InstallRegisterHandlers();

// GSsetFrameSkip: the drawing handlers do nothing while frames are skipped and come back when skipping
// stops.
void SetFrameSkip(s32 skip);

// The CLAMP low words remembered per context; a savestate load clears them.
void ForgetClampWords();

// FOGCOL: the shaders' fog colour from its red, green and blue bytes; also after a savestate load.
void SetFogColor(u32 fogcol);

// The CLUT fields of a TEX0 high word into the context's texture record, then the CLD handling.
void DecodeTex0Clut(u32 hi, DrawContext& ctx);
