/*
 * Decides whether the context can run a stage's programs: the stage's shader extension, separate
 * shader objects and a GLSL version of at least 1.20 must all be there.
 */
#include "ShaderRuntime.h"

#include <cstdio>

#include "GlFunctions.h"
#include "VantorDevice.h"

namespace
{
// GLSL 1.20 or later, from the "major.minor ..." text of the context.
bool ShadingLanguage120()
{
	const char* version = reinterpret_cast<const char*>(gl.GetString(GL_SHADING_LANGUAGE_VERSION));
	int major = 0, minor = 0;
	// Both numbers must parse: "1.20" gives 1 and 20.
	if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2)
		return false;
	return major > 1 || (major == 1 && minor >= 20);
}
} // namespace

bool ShaderProfileSupported(ShaderStage stage)
{
	const char* shader = stage == ShaderStage::Vertex ? "GL_ARB_vertex_shader" : "GL_ARB_fragment_shader";
	return HasGlExtension(shader) && HasGlExtension("GL_ARB_separate_shader_objects") && ShadingLanguage120();
}
