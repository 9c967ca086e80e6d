#pragma once

// The shader pack and the programs made from it.

// Finds the shader pack linked into the plug-in.
bool LockShaderPack();
// Starts the shader side of a new device: the runtime, the pack, the basic shader test, the fixed programs.
bool LoadEffects();
// Destroys every program (device destruction).
void DestroyAllPrograms();
// Forgets the bound vertex and pixel programs, so the next bind of each happens.
void ClearBoundProgramCaches();
