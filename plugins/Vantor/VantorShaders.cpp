// Stands in for the shader side until it is built: the device is made without programs.

#include "VantorShaders.h"

bool LockShaderPack()
{
	return true;
}

bool LoadEffects()
{
	return true;
}

void DestroyAllPrograms() {}

void ClearBoundProgramCaches() {}
