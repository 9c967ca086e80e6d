#pragma once

// The SSE unpack routines shared by both VIFs.

// Builds UnpackSseRoutineTable the first time; later calls return at once.
void VifUnpackSSE_GenerateAll();
