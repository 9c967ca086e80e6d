/*
 * Gives the target and texture caches plain entry points; the reset clears transferred ranges and
 * memory textures first, then destroys the render and depth targets.
 */
#include "BriselSeams.h"

#include "BriselCapture.h"
#include "BriselHostLocal.h"
#include "BriselRegisters.h"
#include "FrameOutput.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"

#include "PluginInterface.h"

void ResolveAllTargets()
{
	Brisel::ResolveEveryTarget();
}
void DestroyAllTargets()
{
	Brisel::DestroyAllTargets(Brisel::RenderTargetCache);
	Brisel::DestroyAllTargets(Brisel::DepthTargetCache);
}

void ForgetTargetsAndTextures()
{
	transferredRanges.Clear();
	Brisel::DestroyMemoryTextures();
	DestroyAllTargets();
}
