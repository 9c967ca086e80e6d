#include "HotKeys.h"

#include "FrameOutput.h"
#include "GsState.h"
#include "TargetCache.h"
#include "VantorDevice.h"

void SetAntiAliasing(u32 level)
{
	ResolveAllTargets();
	EmptyTargetCaches();
	AaShiftX = level ? (level + 1) / 2 : 0;
	AaShiftY = level ? level / 2 : 0;
	ClearAutoResetHistory();
	for (DrawContext& ctx : contexts)
	{
		ctx.renderTarget = nullptr;
		ctx.depthTarget = nullptr;
		ctx.frameChanged = 1;
		ctx.zbufChanged = 1;
	}
	if (DeviceExists())
		gl.PointSize(level ? 2.0f : 1.0f);
}

// The keys' actions come with the settings.
void HandleHotKey(u32, bool) {}
