#include "PluginConfig.h"

PluginConfig config = {1, 0, 0, 1, 0, 0, 0, 640, 480, false, 0, false};

void PluginConfig::SetDefaults()
{
	*this = PluginConfig{};
	mrtDepth = 1;
	bilinear = 1;
	width = 640;
	height = 480;
}

void ReadIniSettings()
{
	config.SetDefaults();
	config.VTOptions |= VTOption_Loaded;
}
