#pragma once

// The shader runtime of the plug-in: the small set of services the GS programs need from a shader system.
//
// A runtime holds programs, each for one pipeline stage (vertex or fragment) and made from one program text;
// the stages are bound independently and switched on or off together. A program's parameters are found by name;
// a name the program does not use has no parameter (null), so a caller never sets what the program ignores.
// Parameters are four-float vectors or samplers: a sampler has a fixed texture unit, set once when the program
// is loaded, and setting a sampler puts a texture on that unit. Shared parameters belong to the runtime and are
// connected to any number of programs' parameters of the same name: setting the shared one sets them all.
//
// Errors go to one handler with a short text; the last error and the compiler's last listing stay readable.
//
// The interface knows no shading language. The implementation here (GlslShaderRuntime.cpp) runs GLSL 1.20 texts
// through the GL function table: each program is one separable GL program, all bound into one program pipeline.

#include <memory>
#include <string>

#include "Utilities/Types.h"

enum class ShaderStage
{
	Vertex,
	Fragment,
};

// Whether the context can run the stage's programs: GLSL 1.20 shaders of that stage, each compiled as a
// separable program. The device's checks for the vertex and the fragment profile.
bool ShaderProfileSupported(ShaderStage stage);

struct ShaderProgram;
struct ShaderParameter;

class ShaderRuntime
{
public:
	using ErrorHandler = void (*)(const char* error);

	virtual ~ShaderRuntime() = default;

	// Called with each error's text, after LastError is set.
	virtual void SetErrorHandler(ErrorHandler handler) = 0;
	virtual const std::string& LastError() const = 0;
	// What the compiler said about the last program made (empty when it said nothing).
	virtual const std::string& LastListing() const = 0;

	// A program of the stage from its text; null (with an error and the listing) when it does not compile.
	virtual ShaderProgram* CreateProgram(ShaderStage stage, const char* text) = 0;
	// Safe with null. Parameters of the program are gone with it.
	virtual void DestroyProgram(ShaderProgram* program) = 0;
	virtual ShaderStage StageOf(const ShaderProgram* program) const = 0;
	virtual bool IsProgram(const ShaderProgram* program) const = 0;

	// The program's parameter of that name; null when the program does not use it.
	virtual ShaderParameter* Parameter(ShaderProgram* program, const char* name) = 0;
	virtual void SetFloat4(ShaderParameter* parameter, const float value[4]) = 0;
	// Reads a vector parameter back (for checks); false when it is not one.
	virtual bool GetFloat4(ShaderParameter* parameter, float value[4]) = 0;
	// The texture unit of a sampler parameter, fixed for the program's life.
	virtual void SetSamplerUnit(ShaderParameter* sampler, u32 unit) = 0;
	// Reads a sampler's unit back from the program (for checks); false when it is not a sampler.
	virtual bool GetSamplerUnit(ShaderParameter* sampler, s32& unit) = 0;
	// Puts the texture (a GL name; its target follows the sampler's kind) on the sampler's unit.
	virtual void SetTexture(ShaderParameter* sampler, u32 texture) = 0;

	// A parameter of the runtime that programs' parameters of the same kind connect to.
	virtual ShaderParameter* CreateSharedParameter(const char* name) = 0;
	// From now on the program's parameter takes every value of the shared one, the present one first.
	virtual void Connect(ShaderParameter* shared, ShaderParameter* parameter) = 0;

	// Makes the program the bound one of its stage.
	virtual void BindProgram(ShaderProgram* program) = 0;
	// Both stages on (the bound programs draw) or off (the fixed-function pipeline draws).
	virtual void EnableStages() = 0;
	virtual void DisableStages() = 0;
};

// The GLSL runtime over the current context; one per device.
std::unique_ptr<ShaderRuntime> MakeGlslShaderRuntime();
