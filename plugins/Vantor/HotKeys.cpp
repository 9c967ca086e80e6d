/*
 * Applies key presses to the running plug-in's settings and reports each change handled here on
 * screen, apart from the frame rate display. HandleHotKey steps a value in config, shows its name
 * and saves it; the anti-aliasing key also goes through SetAntiAliasing, which rebuilds the target
 * state for the new scale. Key 9 is passed on to StepHack.
 */
#include "HotKeys.h"

#include "FrameOutput.h"
#include "GameHacks.h"
#include "GsState.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "TargetCache.h"
#include "VantorDevice.h"
#include "VantorShaders.h"

void SetAntiAliasing(u32 level)
{
	// Must come before the caches are emptied: what only the targets hold goes back to GS memory
	// first.
	ResolveAllTargets();
	EmptyTargetCaches();
	// Level 3 gives shifts 2 and 1, so 4 x 2 = 8 samples, the "AA 8x" entry.
	AaShiftX = level ? (level + 1) / 2 : 0;
	AaShiftY = level ? level / 2 : 0;
	ClearAutoResetHistory();
	// The emptied caches leave no target to point at, so both contexts must pick up new ones.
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

void HandleHotKey(u32 fkey, bool shift)
{
	static const char* const aaNames[5] = {"AA none |", "AA 2x |", "AA 4x |", "AA 8x |", "AA 16x |"};
	static const char* const bilinearNames[3] = {"off", "normal", "forced"};
	switch (fkey)
	{
		case 5:
			if (shift)
			{
				if (ShaderFlags == ShaderFlag_Reduced)
				{
					config.bilinear = 0;
					ShowOnScreenMessage("reduced shaders don't support bilinear filtering");
				}
				else
				{
					config.bilinear = static_cast<u8>((config.bilinear + 1) % 3);
					ShowOnScreenMessage("bilinear filtering - %s", bilinearNames[config.bilinear]);
				}
			}
			else
			{
				// Steps 0, 1, 2 and back to 0; 2 means off.
				config.interlace = static_cast<u8>(config.interlace >= 2 ? 0 : config.interlace + 1);
				if (config.interlace < 2)
					ShowOnScreenMessage("interlace on - mode %d", config.interlace);
				else
					ShowOnScreenMessage("interlace off");
			}
			WriteIniSettings();
			break;
		case 6:
			if (shift)
				config.antiAlias = static_cast<u8>(config.antiAlias == 0 ? 4 : config.antiAlias - 1);
			else
				config.antiAlias = static_cast<u8>(config.antiAlias >= 4 ? 0 : config.antiAlias + 1);
			ShowOnScreenMessage("anti-aliasing - %s", aaNames[config.antiAlias]);
			SetAntiAliasing(config.antiAlias);
			WriteIniSettings();
			break;
		case 7:
			// Neither switch is saved.
			if (shift)
			{
				config.VTOptions ^= VTOption_Wireframe;
				const bool on = (config.VTOptions & VTOption_Wireframe) != 0;
				if (DeviceExists())
					gl.PolygonMode(GL_FRONT_AND_BACK, on ? GL_LINE : GL_FILL);
				ShowOnScreenMessage("wireframe rendering - %s", on ? "on" : "off");
			}
			else
				FrameRateDisplay = !FrameRateDisplay;
			break;
		case 9: StepHack(shift); break;
		default: break;
	}
}
