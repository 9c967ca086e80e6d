#pragma once

// The shader runtime of the plug-in: programs per pipeline stage, their parameters and their binding, on GLSL
// through the GL function table.

#include "Utilities/Types.h"

enum class ShaderStage
{
	Vertex,
	Fragment,
};

// Whether the context can run the stage's programs: GLSL 1.20 shaders of that stage, each compiled as a
// separable program. The device's checks for the vertex and the fragment profile.
bool ShaderProfileSupported(ShaderStage stage);
