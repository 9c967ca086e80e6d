/*
 * One list macro, VANTOR_GL_FUNCTIONS, drives the whole interface: it is expanded here into the
 * members of GlFunctionTable and in GlFunctions.cpp into the name strings and the loading
 * assignments. A new entry point therefore needs one new X line and nothing else. Control runs
 * from LoadGlFunctions, which writes the shared table `gl`, to the optional hook, and after that
 * callers go through the table. GL_REPORT_ERRORS can follow such calls to log a pending error with
 * its place in the source.
 */
#pragma once

// Every OpenGL entry point the plug-in calls, resolved by name into one table.
//
// The table is filled each time a device makes its context current (LoadGlFunctions). Nothing in the plug-in
// calls GL through the library's exported symbols: all calls go through `gl`, so a test can put a layer of its
// own over the table (OnGlFunctionsLoaded) and watch or change what the device asks of the driver.
//
// Mesa's get-proc-address answers with a pointer for any name, known or not, so a non-null entry proves
// nothing: whether a function may be used is decided by the extension set of the context (HasGlExtension).

#include <GL/gl.h>
#include <GL/glext.h>

#include "Utilities/Types.h"

// X(result, name without "gl", parameter list)
#define VANTOR_GL_FUNCTIONS(X)                                                                                         \
	/* State */                                                                                                        \
	X(void, Enable, (GLenum cap))                                                                                      \
	X(void, Disable, (GLenum cap))                                                                                     \
	X(GLboolean, IsEnabled, (GLenum cap))                                                                              \
	X(GLenum, GetError, (void))                                                                                        \
	X(const GLubyte*, GetString, (GLenum name))                                                                        \
	X(const GLubyte*, GetStringi, (GLenum name, GLuint index))                                                         \
	X(void, GetIntegerv, (GLenum pname, GLint * data))                                                                 \
	X(void, GetFloatv, (GLenum pname, GLfloat * data))                                                                 \
	X(void, GetBooleanv, (GLenum pname, GLboolean * data))                                                             \
	X(void, Hint, (GLenum target, GLenum mode))                                                                        \
	X(void, Finish, (void))                                                                                            \
	X(void, Flush, (void))                                                                                             \
	X(void, PixelStorei, (GLenum pname, GLint param))                                                                  \
	X(void, PushAttrib, (GLbitfield mask))                                                                             \
	X(void, ClipControl, (GLenum origin, GLenum depth))                                                                \
	X(void, PopAttrib, (void))                                                                                         \
	/* Transform and rasterisation */                                                                                  \
	X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height))                                               \
	X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height))                                                \
	X(void, MatrixMode, (GLenum mode))                                                                                 \
	X(void, LoadIdentity, (void))                                                                                      \
	X(void, ShadeModel, (GLenum mode))                                                                                 \
	X(void, PolygonMode, (GLenum face, GLenum mode))                                                                   \
	X(void, PolygonOffset, (GLfloat factor, GLfloat units))                                                            \
	X(void, PointSize, (GLfloat size))                                                                                 \
	X(void, LineWidth, (GLfloat width))                                                                                \
	/* Clearing and per-fragment operations */                                                                         \
	X(void, ClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                                     \
	X(void, ClearDepth, (GLdouble depth))                                                                              \
	X(void, ClearStencil, (GLint s))                                                                                   \
	X(void, Clear, (GLbitfield mask))                                                                                  \
	X(void, ColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha))                              \
	X(void, DepthFunc, (GLenum func))                                                                                  \
	X(void, DepthMask, (GLboolean flag))                                                                               \
	X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask))                                                        \
	X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass))                                                      \
	X(void, StencilMask, (GLuint mask))                                                                                \
	X(void, AlphaFunc, (GLenum func, GLfloat ref))                                                                     \
	X(void, BlendFunc, (GLenum sfactor, GLenum dfactor))                                                               \
	X(void, BlendColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                                     \
	X(void, BlendEquation, (GLenum mode))                                                                              \
	X(void, BlendEquationSeparateEXT, (GLenum modeRGB, GLenum modeAlpha))                                              \
	X(void, BlendFuncSeparateEXT, (GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha, GLenum dfactorAlpha))    \
	/* Raster text */                                                                                                  \
	X(GLuint, GenLists, (GLsizei range))                                                                               \
	X(void, DeleteLists, (GLuint list, GLsizei range))                                                                 \
	X(void, NewList, (GLuint list, GLenum mode))                                                                       \
	X(void, EndList, (void))                                                                                           \
	X(void, ListBase, (GLuint base))                                                                                   \
	X(void, CallLists, (GLsizei n, GLenum type, const void* lists))                                                    \
	X(void, Bitmap,                                                                                                    \
	  (GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,                      \
	   const GLubyte* bitmap))                                                                                         \
	X(void, RasterPos3d, (GLdouble x, GLdouble y, GLdouble z))                                                         \
	X(void, Color4ub, (GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha))                                       \
	/* Textures */                                                                                                     \
	X(void, GenTextures, (GLsizei n, GLuint * textures))                                                               \
	X(void, DeleteTextures, (GLsizei n, const GLuint* textures))                                                       \
	X(void, BindTexture, (GLenum target, GLuint texture))                                                              \
	X(void, ActiveTexture, (GLenum texture))                                                                           \
	X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                                                 \
	X(void, TexImage2D,                                                                                                \
	  (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format,   \
	   GLenum type, const void* pixels))                                                                               \
	X(void, TexImage3D,                                                                                                \
	  (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border,   \
	   GLenum format, GLenum type, const void* pixels))                                                                \
	X(void, TexSubImage2D,                                                                                             \
	  (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,         \
	   GLenum type, const void* pixels))                                                                               \
	X(void, CopyTexSubImage2D,                                                                                         \
	  (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height))     \
	X(void, GetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, void* pixels))                       \
	X(void, GetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint * params))                        \
	X(void, PrioritizeTextures, (GLsizei n, const GLuint* textures, const GLclampf* priorities))                       \
	X(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels))   \
	X(void, ReadBuffer, (GLenum mode))                                                                                 \
	X(void, DrawBuffer, (GLenum mode))                                                                                 \
	/* Vertex arrays and buffers */                                                                                    \
	X(void, EnableClientState, (GLenum array))                                                                         \
	X(void, DisableClientState, (GLenum array))                                                                        \
	X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))                             \
	X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))                              \
	X(void, SecondaryColorPointerEXT, (GLint size, GLenum type, GLsizei stride, const void* pointer))                  \
	X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))                           \
	X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                                                     \
	X(void, GenBuffers, (GLsizei n, GLuint * buffers))                                                                 \
	X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers))                                                         \
	X(void, BindBuffer, (GLenum target, GLuint buffer))                                                                \
	X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                              \
	X(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data))                        \
	/* Framebuffer objects */                                                                                          \
	X(GLboolean, IsRenderbufferEXT, (GLuint renderbuffer))                                                             \
	X(void, BindRenderbufferEXT, (GLenum target, GLuint renderbuffer))                                                 \
	X(void, DeleteRenderbuffersEXT, (GLsizei n, const GLuint* renderbuffers))                                          \
	X(void, GenRenderbuffersEXT, (GLsizei n, GLuint * renderbuffers))                                                  \
	X(void, RenderbufferStorageEXT, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height))             \
	X(void, GetRenderbufferParameterivEXT, (GLenum target, GLenum pname, GLint * params))                              \
	X(GLboolean, IsFramebufferEXT, (GLuint framebuffer))                                                               \
	X(void, BindFramebufferEXT, (GLenum target, GLuint framebuffer))                                                   \
	X(void, DeleteFramebuffersEXT, (GLsizei n, const GLuint* framebuffers))                                            \
	X(void, GenFramebuffersEXT, (GLsizei n, GLuint * framebuffers))                                                    \
	X(GLenum, CheckFramebufferStatusEXT, (GLenum target))                                                              \
	X(void, FramebufferTexture1DEXT,                                                                                   \
	  (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))                               \
	X(void, FramebufferTexture2DEXT,                                                                                   \
	  (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))                               \
	X(void, FramebufferTexture3DEXT,                                                                                   \
	  (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level, GLint zoffset))                \
	X(void, FramebufferRenderbufferEXT,                                                                                \
	  (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer))                              \
	X(void, GetFramebufferAttachmentParameterivEXT, (GLenum target, GLenum attachment, GLenum pname, GLint * params))  \
	X(void, GenerateMipmapEXT, (GLenum target))                                                                        \
	X(void, DrawBuffers, (GLsizei n, const GLenum* bufs))                                                              \
	X(void, DrawBuffersATI, (GLsizei n, const GLenum* bufs))                                                           \
	/* Programs */                                                                                                     \
	X(GLuint, CreateShaderProgramv, (GLenum type, GLsizei count, const GLchar* const* strings))                        \
	X(void, DeleteProgram, (GLuint program))                                                                           \
	X(void, GetProgramiv, (GLuint program, GLenum pname, GLint * params))                                              \
	X(void, GetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei * length, GLchar * infoLog))                  \
	X(GLint, GetUniformLocation, (GLuint program, const GLchar* name))                                                 \
	X(void, GetActiveUniform,                                                                                          \
	  (GLuint program, GLuint index, GLsizei bufSize, GLsizei * length, GLint * size, GLenum * type, GLchar * name))   \
	X(void, ProgramUniform4fv, (GLuint program, GLint location, GLsizei count, const GLfloat* value))                  \
	X(void, ProgramUniform1i, (GLuint program, GLint location, GLint v0))                                              \
	X(void, GetUniformfv, (GLuint program, GLint location, GLfloat * params))                                          \
	X(void, GetUniformiv, (GLuint program, GLint location, GLint * params))                                            \
	X(void, GenProgramPipelines, (GLsizei n, GLuint * pipelines))                                                      \
	X(void, DeleteProgramPipelines, (GLsizei n, const GLuint* pipelines))                                              \
	X(void, BindProgramPipeline, (GLuint pipeline))                                                                    \
	X(void, UseProgramStages, (GLuint pipeline, GLbitfield stages, GLuint program))                                    \
	X(void, UseProgram, (GLuint program))

// Holds nothing but function pointers, one per X line and in the order of the list. That order
// ties the table to GlFunctionNames: the pointer at place k was looked up under the name at index
// k. A member added by hand, outside the list, would get no name and no load, and would fail the
// size check in GlFunctions.cpp. A suffix such as EXT or ATI is part of the member name because it
// is part of the name looked up, so DrawBuffers and DrawBuffersATI are two separate entries with
// separate pointers.
struct GlFunctionTable
{
// Builds one member from each X line: X(void, Enable, (GLenum cap)) becomes void(*Enable)(GLenum
// cap). The parameter list is passed with its own parentheses, so its commas do not split it into
// several macro arguments, and it can be pasted straight after the pointer name. The list puts
// nothing between its entries, so each expanding macro brings its own ending: a semicolon here and
// in the loader, a comma in the name array.
#define VANTOR_GL_MEMBER(result, name, params) result(*name) params;
	// The list is a single logical line joined by backslashes, which sets two rules for editing
	// it. Comments inside it must use the block form, since a line comment would swallow the
	// entries after it. Each line but the last needs its backslash, so an entry added at the end
	// also needs one put on the line before it. The helper macro is undefined right after use, so
	// that it does not leak into the sources that include this header.
	VANTOR_GL_FUNCTIONS(VANTOR_GL_MEMBER)
#undef VANTOR_GL_MEMBER
};

// The one shared table, defined in GlFunctions.cpp. Calls read like the GL names with a dot, as in
// gl.Enable(cap), and go through whatever pointer is stored at that moment. Before the first
// LoadGlFunctions the entries are null, and calling one is undefined. Each load overwrites every
// entry, including any that a test has replaced, which is why the hook runs after each load and
// not just once. A copied pointer would keep its old target after a reload, so call through the
// table instead of saving entries elsewhere.
extern GlFunctionTable gl;

// The table's function names ("glEnable", ...), in table order, and their number.
extern const char* const GlFunctionNames[];
// Other sources need this number because the array above is declared without a size, so sizeof
// cannot be applied to it outside GlFunctions.cpp. The value is worked out there from the array
// itself and follows the list without being edited. It is a constant at run time but not a
// compile-time constant for code that sees only this declaration, so it cannot size an array or
// serve in a static_assert elsewhere. Valid indices into GlFunctionNames run from 0 to
// GlFunctionCount - 1.
extern const u32 GlFunctionCount;

using GlProcLookup = void* (*)(const char* name);

// Fills every entry of `gl` through the lookup (a name it does not know leaves the entry null), then runs
// OnGlFunctionsLoaded.
void LoadGlFunctions(GlProcLookup lookup);

// Run after every LoadGlFunctions; null in the plug-in. Tests put their layers over the table here.
extern void (*OnGlFunctionsLoaded)();

// The name of a GL error code ("GL_INVALID_ENUM", ... "Unknown GL error").
const char* GlErrorName(GLenum code);

// The source path of a unit as the GL error report shows it: the file and the folder it lies in.
const char* ReportedSourcePath(const char* file);

// When glGetError has a code: LogError "%s:%d: gl error %s(0x%x)" with the file and line, then
// CheckFramebufferStatus. Returns the code (0 for none).
GLenum ReportGlErrors(const char* file, int line);
// Has to be a macro, because __FILE__ and __LINE__ must expand at the place of use; inside a
// function they would name the function's own line. It is an expression with the value of
// ReportGlErrors, so it can stand alone as a statement or be tested, as in if (GL_REPORT_ERRORS()
// != GL_NO_ERROR). GL keeps an error flag until it is read, so the logged line is where the error
// was noticed, and the call that raised it may lie anywhere since the last check. Placing the
// macro more often narrows that range. It needs a loaded table and a current context.
#define GL_REPORT_ERRORS() ReportGlErrors(__FILE__, __LINE__)
