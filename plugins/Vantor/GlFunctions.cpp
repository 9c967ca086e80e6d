/*
 * Defines the GL function table and fills it, and turns GL error codes into log lines. The name
 * array and the loader are both expanded from VANTOR_GL_FUNCTIONS, so they keep the order of the
 * struct's members. LoadGlFunctions has to run before ReportGlErrors, which itself calls through
 * the table.
 */
#include "GlFunctions.h"

#include <cstring>

#include "VantorDevice.h"
#include "VantorLog.h"

// Has static storage, so its pointers are null until the first load.
GlFunctionTable gl;
void (*OnGlFunctionsLoaded)() = nullptr;

// The # operator turns the name into a string and the two adjacent literals join, so the entry for
// Enable becomes "glEnable".
const char* const GlFunctionNames[] = {
#define VANTOR_GL_NAME(result, name, params) "gl" #name,
	VANTOR_GL_FUNCTIONS(VANTOR_GL_NAME)
#undef VANTOR_GL_NAME
};
const u32 GlFunctionCount = sizeof(GlFunctionNames) / sizeof(GlFunctionNames[0]);
// Compares bytes, not counts: it holds because each side has one pointer per list entry and both
// kinds of pointer have the same size. An extra member in the struct would stop the build here.
static_assert(sizeof(GlFunctionTable) == sizeof(GlFunctionNames), "one name per entry");

void LoadGlFunctions(GlProcLookup lookup)
{
// For Enable this becomes gl.Enable = reinterpret_cast<void(*)(GLenum cap)>(lookup("glEnable")).
// The cast takes its type from the list, so a wrong parameter list there would compile and fail
// only when called.
#define VANTOR_GL_LOAD(result, name, params) gl.name = reinterpret_cast<result(*) params>(lookup("gl" #name));
	VANTOR_GL_FUNCTIONS(VANTOR_GL_LOAD)
#undef VANTOR_GL_LOAD
	if (OnGlFunctionsLoaded)
		OnGlFunctionsLoaded();
}

const char* GlErrorName(GLenum code)
{
	switch (code)
	{
		case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
		case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
		case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
		case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
		case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
		case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
		// Core GL and the EXT extension share this value, so the name is given without the suffix.
		case GL_INVALID_FRAMEBUFFER_OPERATION_EXT: return "GL_INVALID_FRAMEBUFFER_OPERATION";
		case GL_TABLE_TOO_LARGE: return "GL_TABLE_TOO_LARGE";
		// GL_NO_ERROR also lands here, so callers test for it first.
		default: return "Unknown GL error";
	}
}

// Returns a pointer into the argument and copies nothing, so the result lives as long as the
// string passed in. "/src/plugins/Vantor/GsDraw.cpp" gives "Vantor/GsDraw.cpp". Only '/' counts as
// a separator.
const char* ReportedSourcePath(const char* file)
{
	const char* last = std::strrchr(file, '/');
	if (!last)
		return file;
	// Walks back from the last slash until the character before is another slash or the string
	// starts. "Vantor/GsDraw.cpp" therefore comes back whole.
	const char* folder = last;
	while (folder > file && folder[-1] != '/')
		--folder;
	return folder;
}

// Reads one error per call. glGetError clears the flag it returns, so a caller that needs the code
// must use the return value rather than ask GL again.
GLenum ReportGlErrors(const char* file, int line)
{
	const GLenum code = gl.GetError();
	if (code != GL_NO_ERROR)
	{
		LogError("%s:%d: gl error %s(0x%x)", ReportedSourcePath(file), line, GlErrorName(code), code);
		CheckFramebufferStatus();
	}
	return code;
}
