// The OpenGL device: the context of the output window and every GL object the drawing code shares (the
// render framebuffer, the stream vertex buffers, the full-screen quad, the block-data and conversion textures,
// the font), made in one fixed order and released together.

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "AlphaBlend.h"
#include "Cg/ShaderRuntime.h"
#include "FrameOutput.h"
#include "GsMemoryLayout.h"
#include "GsState.h"
#include "HotKeys.h"
#include "OnScreenFont.h"
#include "PluginConfig.h"
#include "RenderTargetChoice.h"
#include "AviCapture.h"
#include "SnapshotCapture.h"
#include "TargetCache.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"
#include "VertexKick.h"
#include "Wgl/GsOutputSurface.h"

// Brings up and tears down the GL side of the plug-in around a single output surface.
// CreateOutputWindow makes the surface and its window first; CreateDevice then makes the context,
// checks the driver, uploads the tables and loads the programs, and each step relies on the ones
// before it. Object names are kept in Device and derived sizes in DeviceLimits, which the uploads
// both read and fill. DestroyDevice undoes this and has to run before DestroyOutputWindow, because
// GL names can be deleted only while the surface still has its context. A new size is left in the
// pending pair and applied by ApplyPendingDeviceSize, which rebuilds the whole device.
OutputWindowRecord OutputWindow = {};
// A negative value means no size is waiting; ApplyPendingDeviceSize acts only when both are 0 or
// more.
s32 PendingDeviceWidth = -1, PendingDeviceHeight = -1;
std::set<std::string> GlExtensions;
DeviceObjects Device = {};
DeviceNumbers DeviceLimits = {};
// Above 0 it replaces the driver's maximum texture size in KeepTextureNumbers, and with it the
// sizes derived from that.
s32 DeviceNumbersOverride = 0;
// Stays null when the context offers neither the ARB nor the ATI entry point, so callers test it
// first.
void (*DrawBuffersFn)(GLsizei n, const GLenum* bufs) = nullptr;
OutputSurfaceFactory MakeOutputSurface = &DefaultOutputSurface;

namespace
{
// Lives from CreateOutputWindow to DestroyOutputWindow, so one surface can serve several devices
// in turn.
std::unique_ptr<GsOutputSurface> Surface;
bool DeviceCreated = false;
bool SeparateBlendEquation = false;
bool SeparateBlendFunc = false;

// The device's copies of the block tables, as they went up.
std::vector<u8> BlockData, BilinearBlockData;

bool Fullscreen()
{
	return (config.VTOptions & VTOption_Fullscreen) != 0;
}

void ShowContextFailure(ContextFailure failure)
{
	// Indexed by the value of ContextFailure, so the texts must keep the order of that
	// enumeration; a value added there needs its text at the same position, or the lookup runs
	// past the end.
	static const char* const texts[] = {
		"",
		"(1) Can't Create A GL Device Context.",
		"(2) Can't Find A Suitable PixelFormat.",
		"(3) Can't Set The PixelFormat.",
		"(4) Can't Create A GL Rendering Context.",
		"(5) Can't Activate The GL Rendering Context.",
	};
	ShowCaptionedMessageBox("ERROR", texts[static_cast<int>(failure)]);
}

// The window placed for the mode and the context made current; the back buffer is the screen in full screen
// and the asked size in a window, never below 16 x 16.
bool CreateContext(s32 width, s32 height)
{
	// CreateDevice can be reached without a window having been made; there is then nothing to
	// attach a context to.
	if (!Surface)
	{
		ShowContextFailure(ContextFailure::DrawingSurface);
		return false;
	}
	const bool fullscreen = Fullscreen();
	if (fullscreen)
		Surface->ScreenSize(width, height);
	// Only the back buffer gets the lower limit: a request for 10 x 300 gives a 16 x 300 buffer,
	// while PlaceWindow below still receives 10 x 300.
	OutputWindow.backBufferWidth = std::max(width, 16);
	OutputWindow.backBufferHeight = std::max(height, 16);
	Surface->PlaceWindow(fullscreen, width, height);
	const ContextFailure failure = Surface->CreateContext(OutputWindow.backBufferWidth, OutputWindow.backBufferHeight);
	if (failure != ContextFailure::Ok)
	{
		ShowContextFailure(failure);
		return false;
	}
	// The entry points are looked up only once the context is current, and no gl call of the
	// device may come before this.
	LoadGlFunctions(Surface->ProcLookup());
	return true;
}

void ReleaseContext()
{
	if (Surface && !Surface->DestroyContext())
		ShowCaptionedMessageBox("SHUTDOWN ERROR", "Release Of DC And RC Failed.");
}

// The extension names of the context: by index where the context lists them so, else split from the one string
// of older contexts.
bool ReadExtensions()
{
	// The set may still hold the names of an earlier context, whose extensions need not exist in
	// this one.
	GlExtensions.clear();
	GLint count = 0;
	if (gl.GetStringi)
		gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
	// Without GetStringi the count stays 0, so both a missing entry point and an empty list lead
	// to the single string below.
	if (gl.GetStringi && count > 0)
	{
		std::string joined;
		for (GLint i = 0; i < count; ++i)
		{
			const char* name = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
			if (!name)
				continue;
			GlExtensions.insert(name);
			if (!joined.empty())
				joined += ", ";
			joined += name;
		}
		LogToFile("%d supported OpenGL Extensions: %s\n", static_cast<int>(GlExtensions.size()), joined.c_str());
		return true;
	}
	LogError("glGetStringi opengl 3 interface not supported, fallback to opengl 2");
	const char* all = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
	if (!all)
		return false;
	// Whole words are stored, so HasGlExtension matches exact names; a substring search would find
	// GL_EXT_texture inside GL_EXT_texture3D.
	std::istringstream words(all);
	for (std::string name; words >> name;)
		GlExtensions.insert(name);
	LogToFile("%d supported OpenGL Extensions: %s\n", static_cast<int>(GlExtensions.size()), all);
	return true;
}

// Fails only for what the device cannot do without.
bool CheckRequiredSupport()
{
	// The two extension checks only note a failure, so that one run logs both when both are
	// missing; a missing shader profile ends the check at once.
	bool found = true;
	if (!HasGlExtension("GL_EXT_framebuffer_object"))
	{
		LogError(
			"*********\nVantor: ERROR: Need GL_EXT_framebuffer_object for multiple render targets\nVantor: *********");
		found = false;
	}
	if (!HasGlExtension("GL_EXT_secondary_color"))
	{
		LogError("*********\nVantor: OGL WARNING: Need GL_EXT_secondary_color\nVantor: *********");
		found = false;
	}
	if (!ShaderProfileSupported(ShaderStage::Vertex))
	{
		LogError("arbvp1 not supported.");
		return false;
	}
	if (!ShaderProfileSupported(ShaderStage::Fragment))
	{
		LogError("arbfp1 not supported.");
		return false;
	}
	return found;
}

void CheckOptionalSupport()
{
	// Both the name and the pointer are required, since a driver may hand out a pointer for a
	// function it does not support. BlendEquationSeparate reads the flag on each call and
	// otherwise uses the plain equation.
	SeparateBlendEquation = HasGlExtension("GL_EXT_blend_equation_separate") && gl.BlendEquationSeparateEXT;
	if (!SeparateBlendEquation)
		LogError("*********\nVantor: OGL WARNING: Need GL_EXT_blend_equation_separate\nVantor: *********");
	SeparateBlendFunc = HasGlExtension("GL_EXT_blend_func_separate") && gl.BlendFuncSeparateEXT;
	if (!SeparateBlendFunc)
		LogError("*********\nVantor: OGL WARNING: Need GL_EXT_blend_func_separate\nVantor: *********");

	// The pointer outlives a device, so it is cleared before the new context is asked; the ARB
	// function is preferred to the ATI one.
	DrawBuffersFn = nullptr;
	if (HasGlExtension("GL_ARB_draw_buffers") && gl.DrawBuffers)
		DrawBuffersFn = gl.DrawBuffers;
	else if (HasGlExtension("GL_ATI_draw_buffers") && gl.DrawBuffersATI)
		DrawBuffersFn = gl.DrawBuffersATI;
	else
	{
		LogError("*********\nVantor: OGL WARNING: multiple render targets not supported, some effects might look "
				 "bad\nVantor: *********");
		config.mrtDepth = 0;
	}

	LogError(HasGlExtension("GL_ARB_multitexture") ? "Using multitexturing." : "No multitexturing.");
	GLint maxTexture = 0, maxRectangle = 0;
	gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
	gl.GetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, &maxRectangle);
	LogError("Maximum texture size is %d for Tex_2d and %d for Tex_NV.", maxTexture, maxRectangle);
	if (maxRectangle < 1024)
		LogError("Could not properly make bitmasks, so some textures will be missed.");
	// Frames go out as fast as they come; the host's limiter paces them.
	Surface->SetSwapInterval(0);
}

// Derives the texture sizes from the driver's limit. A limit of 4096 gives a quarter of 1024 and a
// memory texture width of 512; at 16384 an eighth would be 2048, and the width is held at 1024. It
// must run before UploadBlockData, which divides by the width and may replace the block data scale
// set here.
void KeepTextureNumbers()
{
	GLint maxTexture = 0;
	gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
	if (DeviceNumbersOverride > 0)
		maxTexture = DeviceNumbersOverride;
	DeviceLimits.maxTextureSize = maxTexture;
	DeviceLimits.maxTextureSizeQuart = maxTexture / 4;
	DeviceLimits.memoryTextureWidth = std::min(maxTexture / 8, 1024);
	DeviceLimits.invMemoryTextureWidth = 1.0f / static_cast<float>(DeviceLimits.memoryTextureWidth);
	DeviceLimits.blockDataScale = 1.0f;
	MemoryTextureWidth = DeviceLimits.memoryTextureWidth;
}

// The entry points the render targets need; a missing one is reported and the device goes on without it.
void CheckFramebufferEntryPoints()
{
	const std::pair<const char*, const void*> entries[] = {
		{"glIsRenderbufferEXT", reinterpret_cast<const void*>(gl.IsRenderbufferEXT)},
		{"glBindRenderbufferEXT", reinterpret_cast<const void*>(gl.BindRenderbufferEXT)},
		{"glDeleteRenderbuffersEXT", reinterpret_cast<const void*>(gl.DeleteRenderbuffersEXT)},
		{"glGenRenderbuffersEXT", reinterpret_cast<const void*>(gl.GenRenderbuffersEXT)},
		{"glRenderbufferStorageEXT", reinterpret_cast<const void*>(gl.RenderbufferStorageEXT)},
		{"glGetRenderbufferParameterivEXT", reinterpret_cast<const void*>(gl.GetRenderbufferParameterivEXT)},
		{"glIsFramebufferEXT", reinterpret_cast<const void*>(gl.IsFramebufferEXT)},
		{"glBindFramebufferEXT", reinterpret_cast<const void*>(gl.BindFramebufferEXT)},
		{"glDeleteFramebuffersEXT", reinterpret_cast<const void*>(gl.DeleteFramebuffersEXT)},
		{"glGenFramebuffersEXT", reinterpret_cast<const void*>(gl.GenFramebuffersEXT)},
		{"glCheckFramebufferStatusEXT", reinterpret_cast<const void*>(gl.CheckFramebufferStatusEXT)},
		{"glFramebufferTexture1DEXT", reinterpret_cast<const void*>(gl.FramebufferTexture1DEXT)},
		{"glFramebufferTexture2DEXT", reinterpret_cast<const void*>(gl.FramebufferTexture2DEXT)},
		{"glFramebufferTexture3DEXT", reinterpret_cast<const void*>(gl.FramebufferTexture3DEXT)},
		{"glFramebufferRenderbufferEXT", reinterpret_cast<const void*>(gl.FramebufferRenderbufferEXT)},
		{"glGetFramebufferAttachmentParameterivEXT",
		 reinterpret_cast<const void*>(gl.GetFramebufferAttachmentParameterivEXT)},
		{"glGenerateMipmapEXT", reinterpret_cast<const void*>(gl.GenerateMipmapEXT)},
	};
	// Any name gets a pointer from the driver: the functions exist only with the extension.
	const bool extension = HasGlExtension("GL_EXT_framebuffer_object");
	for (const auto& [name, entry] : entries)
		if (!extension || !entry)
			LogError("Failed to find %s, exiting.", name);
}

// One upload attempt into the bound texture: true when the driver took it.
bool TryTexImage2D(GLint internalFormat, GLenum format, GLenum type, const void* data)
{
	// Errors left by earlier calls are drained first; otherwise one of them would be taken for a
	// failure of this upload.
	while (gl.GetError() != GL_NO_ERROR)
	{
	}
	// The size is fixed, so the caller's data must cover 128 x 512 texels: 262144 bytes for one
	// float per texel, 1048576 for four.
	gl.TexImage2D(GL_TEXTURE_2D, 0, internalFormat, 128, 512, 0, format, type, data);
	return gl.GetError() == GL_NO_ERROR;
}

// The textures set up here and in SetNearestClamp hold table entries, not pictures: a filtered
// read would mix neighbouring entries into a value that is in neither. The minification filter
// must also be one without mipmaps, because only level 0 is uploaded and the texture would
// otherwise be incomplete.
void SetNearestRepeat(GLenum target)
{
	gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	gl.TexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
	gl.TexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

// For lookup tables that are addressed from edge to edge: a coordinate past the end must not wrap
// round to the other end. A 3D texture has a third direction to clamp.
void SetNearestClamp(GLenum target)
{
	gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	gl.TexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP);
	gl.TexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP);
	if (target == GL_TEXTURE_3D)
		gl.TexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP);
}

// The block tables as floats where the driver takes float textures, else as 16-bit values the shaders scale.
bool UploadBlockData(bool& sixteenBit)
{
	// Fills both tables in one go; UploadBilinearBlockData later uploads the second one and so
	// depends on this call.
	InitBlockTables(BlockData, BilinearBlockData, true);
	gl.GenTextures(1, &Device.blockTexture);
	gl.BindTexture(GL_TEXTURE_2D, Device.blockTexture);
	sixteenBit = false;
	const struct
	{
		GLint format;
		const char* message;
	} floatFormats[] = {
		{GL_RGBA32F_ARB, "Use GL_RGBA32F for blockdata."},
		{GL_ALPHA32F_ARB, "Use ATI_texture_float for blockdata."},
		{GL_ALPHA32F_ARB, "Use ARB_texture_float for blockdata."},
	};
	bool uploaded = false;
	// The first format the driver accepts wins. The data has a single component, which GL puts
	// into alpha for each of these formats, so the value is found in the same place whichever one
	// is taken.
	for (const auto& attempt : floatFormats)
		if (TryTexImage2D(attempt.format, GL_ALPHA, GL_FLOAT, BlockData.data()))
		{
			LogError("%s", attempt.message);
			DeviceLimits.blockInternalFormat = attempt.format;
			uploaded = true;
			break;
		}
	if (!uploaded)
	{
		// A normalised 16-bit texel n reads as n / 65535; multiplied by this scale it becomes n /
		// memoryTextureWidth. With a width of 1024, an entry of 512 reads as about 0.0078 and
		// scales to 0.5.
		DeviceLimits.blockDataScale = 65535.0f / static_cast<float>(DeviceLimits.memoryTextureWidth);
		// Rows the tables leave unwritten go up as zeros, not as what the float attempt left in them.
		BlockData.clear();
		InitBlockTables(BlockData, BilinearBlockData, false);
		if (!TryTexImage2D(GL_ALPHA16, GL_ALPHA, GL_UNSIGNED_SHORT, BlockData.data()))
		{
			LogError("Vantor ERROR: could not fill blocks");
			return false;
		}
		DeviceLimits.blockInternalFormat = GL_ALPHA16;
		sixteenBit = true;
		// On this path CreateDevice skips the bilinear table, so the filtered programs would have
		// nothing to read.
		config.bilinear = 0;
		LogError("Using non-bilinear fill, quallity is outdated!");
	}
	SetNearestRepeat(GL_TEXTURE_2D);
	return true;
}

// A failure here is not fatal: the texture name goes back to 0, which CreateDevice tests before it
// counts the texture in. On success the 16-bit float partner of the accepted format is recorded
// with it.
void UploadBilinearBlockData()
{
	gl.GenTextures(1, &Device.bilinearBlockTexture);
	gl.BindTexture(GL_TEXTURE_2D, Device.bilinearBlockTexture);
	const struct
	{
		GLint format, partner;
		const char* message;
	} formats[] = {
		{GL_RGBA32F_ARB, GL_RGBA16F_ARB, "Fill bilinear blocks OK.!"},
		{GL_RGBA32F_ARB, GL_RGBA16F_ARB, "Fill bilinear blocks with ATI_texture_float."},
		{GL_FLOAT_RGBA32_NV, GL_FLOAT_RGBA16_NV, "Vantor Fill bilinear blocks with NVidia_float."},
	};
	DeviceLimits.bilinearInternalFormat = 0;
	DeviceLimits.bilinearInternalFormat16 = 0;
	for (const auto& attempt : formats)
		if (TryTexImage2D(attempt.format, GL_RGBA, GL_FLOAT, BilinearBlockData.data()))
		{
			LogError("%s", attempt.message);
			DeviceLimits.bilinearInternalFormat = attempt.format;
			DeviceLimits.bilinearInternalFormat16 = attempt.partner;
			SetNearestRepeat(GL_TEXTURE_2D);
			return;
		}
	LogError("Fill bilinear blocks failed.");
	gl.DeleteTextures(1, &Device.bilinearBlockTexture);
	Device.bilinearBlockTexture = 0;
}

// Four corners of the window in the vertex layout of the draws: position, colours 0, s and t.
void CreateQuad()
{
	// Zero initialisation supplies the colours and every field the loop does not set.
	GpuVertex quad[4] = {};
	const s16 xs[4] = {-32767, 32767, -32767, 32767};
	const s16 ys[4] = {32767, 32767, -32767, -32767};
	for (int i = 0; i < 4; ++i)
	{
		quad[i].x = xs[i];
		quad[i].y = ys[i];
		// Bit 0 of the index gives s and bit 1 gives t, matching the order of xs and ys: corner 2
		// is (-32767, -32767) with s = 0 and t = 1. In this order the four corners form a triangle
		// strip.
		quad[i].s = static_cast<float>(i & 1);
		quad[i].t = static_cast<float>(i >> 1);
	}
	gl.GenBuffers(1, &Device.quadVertexBuffer);
	gl.BindBuffer(GL_ARRAY_BUFFER, Device.quadVertexBuffer);
	gl.BufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
	// These arrays stay enabled after the return.
	gl.EnableClientState(GL_VERTEX_ARRAY);
	gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
	gl.EnableClientState(GL_SECONDARY_COLOR_ARRAY);
	gl.EnableClientState(GL_COLOR_ARRAY);
}

// Every 16-bit colour as a 32-bit texel: the texel at (v mod 256, v / 256) holds v's fields scaled by 8.
void CreateConversion16to32()
{
	std::vector<u8> texels(256 * 256 * 4);
	for (u32 v = 0; v < 0x10000; ++v)
	{
		u8* t = &texels[v * 4];
		// Bits 10 to 14 go to red and the lowest five to blue; bit 15 becomes an alpha of 0 or
		// 255. For v = 0xFC00 the texel at (0, 252) is 248, 0, 0, 255: the largest field value
		// gives 248, not 255.
		t[0] = static_cast<u8>(((v >> 10) & 31) << 3);
		t[1] = static_cast<u8>(((v >> 5) & 31) << 3);
		t[2] = static_cast<u8>((v & 31) << 3);
		t[3] = (v & 0x8000) ? 255 : 0;
	}
	gl.GenTextures(1, &Device.conv16to32Texture);
	gl.BindTexture(GL_TEXTURE_2D, Device.conv16to32Texture);
	gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
	SetNearestClamp(GL_TEXTURE_2D);
}

// Every 15-bit colour (x, y, z) as the 16-bit value V = x | y << 5 | z << 10, high byte in green, low in blue.
void CreateConversion32to16()
{
	std::vector<u8> texels(32 * 32 * 32 * 4);
	for (u32 v = 0; v < 0x8000; ++v)
	{
		// A 3D upload runs through x first, then y, then z, so the linear index v is already the
		// packed colour. For (1, 2, 3), v = 1 + 64 + 3072 = 3137 = 0x0C41, stored as green 12 and
		// blue 65.
		u8* t = &texels[v * 4];
		t[0] = 0;
		t[1] = static_cast<u8>(v >> 8);
		t[2] = static_cast<u8>(v & 255);
		t[3] = 0;
	}
	gl.GenTextures(1, &Device.conv32to16Texture);
	gl.BindTexture(GL_TEXTURE_3D, Device.conv32to16Texture);
	gl.TexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 32, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
	SetNearestClamp(GL_TEXTURE_3D);
}

// Setting the name to 0 lets DestroyDevice run again without deleting a name that GL may have
// given out anew.
void DeleteTexture(GLuint& texture)
{
	if (texture)
		gl.DeleteTextures(1, &texture);
	texture = 0;
}

void DeleteBuffer(GLuint& buffer)
{
	if (buffer)
		gl.DeleteBuffers(1, &buffer);
	buffer = 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Window

std::unique_ptr<GsOutputSurface> DefaultOutputSurface()
{
	// The variable wins only when it is exactly "egl" or "glx" in lower case; with any other
	// value, or none, a set DISPLAY selects GLX and its absence EGL.
	const char* chosen = std::getenv("VANTOR_OUTPUT");
	if (chosen && std::strcmp(chosen, "egl") == 0)
		return MakeEglOutputSurface();
	if (chosen && std::strcmp(chosen, "glx") == 0)
		return MakeGlxOutputSurface();
	return std::getenv("DISPLAY") ? MakeGlxOutputSurface() : MakeEglOutputSurface();
}

bool CreateOutputWindow(s32 width, s32 height)
{
	// An existing window is kept as it is, and the size asked for is neither applied nor stored.
	if (Surface && Surface->WindowHandle())
		return true;
	if (!Surface)
		Surface = MakeOutputSurface();
	OutputWindow.clientWidth = width;
	OutputWindow.clientHeight = height;
	return Surface && Surface->CreateWindow(width, height, Fullscreen());
}

// Any device must be gone by now: once the surface is reset, DestroyDevice finds no context and
// can only forget its GL names.
void DestroyOutputWindow()
{
	if (Surface)
		Surface->DestroyWindow();
	Surface.reset();
}

void CloseDisplay()
{
	DestroyOutputWindow();
	// The surface has just been released, so a temporary one is made for this call alone; it goes
	// at the end of the statement.
	MakeGlxOutputSurface()->CloseConnection();
}

uintptr_t OutputWindowHandle()
{
	return Surface ? Surface->WindowHandle() : 0;
}

GsOutputSurface* OutputSurface()
{
	return Surface.get();
}

// ---------------------------------------------------------------------------------------------------------
// Device

bool HasGlExtension(const char* name)
{
	return GlExtensions.count(name) != 0;
}

// True from the moment the context is current until DestroyDevice, and so also after a
// CreateDevice that failed at a later step.
bool DeviceExists()
{
	return DeviceCreated;
}

// Without the extension the alpha equation is dropped and alpha is combined by the colour
// equation. BlendFuncSeparate falls back in the same way with its factors.
void BlendEquationSeparate(GLenum colour, GLenum alpha)
{
	if (SeparateBlendEquation)
		gl.BlendEquationSeparateEXT(colour, alpha);
	else
		gl.BlendEquation(colour);
}

void BlendFuncSeparate(GLenum srcColour, GLenum dstColour, GLenum srcAlpha, GLenum dstAlpha)
{
	if (SeparateBlendFunc)
		gl.BlendFuncSeparateEXT(srcColour, dstColour, srcAlpha, dstAlpha);
	else
		gl.BlendFunc(srcColour, dstColour);
}

// Reports on the framebuffer bound at the moment and changes nothing; the caller gets no result
// and carries on.
void CheckFramebufferStatus()
{
	if (!gl.CheckFramebufferStatusEXT)
		return;
	const GLenum status = gl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
	switch (status)
	{
		case GL_FRAMEBUFFER_COMPLETE_EXT: return;
		case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT:
			LogError("Error! missing a required image/buffer attachment!");
			break;
		case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
			LogError("Error! has no images/buffers attached!");
			break;
		case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
			LogError("Error! has mismatched image/buffer dimensions!");
			break;
		case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
			LogError("Error! colorbuffer attachments have different types!");
			break;
		case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT:
			LogError("Error! trying to draw to non-attached color buffer!");
			break;
		case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT:
			LogError("Error! trying to read from a non-attached color buffer!");
			break;
		case GL_FRAMEBUFFER_UNSUPPORTED_EXT:
			LogError("Error! format is not supported by current graphics card/driver!");
			break;
		default: LogError("*UNKNOWN ERROR* reported from glCheckFramebufferStatusEXT(0x%x)!", status); break;
	}
}

bool CreateDevice(s32 width, s32 height)
{
	// This order matters: DestroyDevice frees the contexts' vertex buffers and nulls the pointers,
	// then the reset frees null harmlessly and allocates new ones.
	DestroyDevice();
	ResetTargetsAndContexts();
	if (!CreateContext(width, height))
		return false;
	// Set before the remaining steps, so that when one of them fails the next DestroyDevice still
	// deletes the objects made so far. The failing returns below clean up nothing themselves.
	DeviceCreated = true;
	config.mrtDepth = 0;

	if (!ReadExtensions())
		return false;
	if (!CheckRequiredSupport())
		return false;
	CheckOptionalSupport();
	KeepTextureNumbers();

	LockShaderPack();
	GL_REPORT_ERRORS();

	// The same factors that BlendFuncSeparate passes to GL further down, so the record and the
	// context start out equal.
	BlendState.srcColor = BlendState.dstColor = BlendState.srcAlpha = BlendState.dstAlpha = GL_ONE;
	CheckFramebufferEntryPoints();
	gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
	GL_REPORT_ERRORS();

	gl.GenFramebuffersEXT(1, &Device.renderFramebuffer);
	if (Device.renderFramebuffer == 0)
		LogError("Failed to create the renderbuffer.");
	// The binding comes before the draw buffer choice, because GL keeps that choice per
	// framebuffer object.
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, Device.renderFramebuffer);
	if (DrawBuffersFn)
	{
		const GLenum first = GL_COLOR_ATTACHMENT0_EXT;
		DrawBuffersFn(1, &first);
	}
	GL_REPORT_ERRORS();

	Device.fontHandle = InitFontLists(new int(0));
	GL_REPORT_ERRORS();
	stripContinues = 0;

	SetAntiAliasing(config.antiAlias);
	GSsetGameCRC(GameCrc, 0);

	gl.StencilFunc(GL_ALWAYS, 0, 0);
	BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
	gl.Viewport(0, 0, OutputWindow.backBufferWidth, OutputWindow.backBufferHeight);
	gl.MatrixMode(GL_PROJECTION);
	gl.LoadIdentity();
	gl.MatrixMode(GL_MODELVIEW);
	gl.LoadIdentity();
	gl.ShadeModel(GL_SMOOTH);
	gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
	gl.ClearDepth(1.0);
	gl.Enable(GL_DEPTH_TEST);
	gl.DepthFunc(GL_LEQUAL);
	gl.Disable(GL_LIGHTING);
	gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
	// The programs put depth in 0..1 and the depth blit writes fragment depth in the same range: clip space keeps
	// that range as window depth, as the programs expect.
	if (HasGlExtension("GL_ARB_clip_control") && gl.ClipControl)
		gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
	else
		LogError("No clip control: depth from GS memory will not match the depth of draws.");

	gl.GenBuffers(StreamVertexBufferCount, Device.streamVertexBuffers);
	for (GLuint buffer : Device.streamVertexBuffers)
	{
		gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
		// Null data reserves the storage only; its contents are undefined until something is
		// written.
		gl.BufferData(GL_ARRAY_BUFFER, StreamVertexBufferBytes, nullptr, GL_STREAM_DRAW);
	}
	Device.nextStreamVertexBuffer = 0;
	GL_REPORT_ERRORS();

	bool sixteenBit = false;
	if (!UploadBlockData(sixteenBit))
		return false;
	if (!sixteenBit)
		UploadBilinearBlockData();
	const GLuint blockTextures[2] = {Device.blockTexture, Device.bilinearBlockTexture};
	const GLclampf priorities[2] = {1.0f, 1.0f};
	// The bilinear texture is second in the array, so a count of 1 leaves it out when its name is
	// 0.
	gl.PrioritizeTextures(Device.bilinearBlockTexture ? 2 : 1, blockTextures, priorities);
	GL_REPORT_ERRORS();

	CreateQuad();
	CreateConversion16to32();
	GL_REPORT_ERRORS();
	CreateConversion32to16();
	GL_REPORT_ERRORS();

	// The result is kept until the end, so the remaining GL state is set even when the effects did
	// not load.
	const bool loaded = LoadEffects();
	GL_REPORT_ERRORS();

	gl.Disable(GL_STENCIL_TEST);
	gl.Enable(GL_SCISSOR_TEST);
	gl.BlendColor(0.0f, 0.0f, 0.0f, 0.5f);
	gl.Disable(GL_CULL_FACE);
	gl.PointSize(1.0f);
	gl.Enable(GL_POLYGON_OFFSET_FILL);
	gl.Enable(GL_POLYGON_OFFSET_LINE);
	gl.PolygonOffset(0.0f, 1.0f);
	for (DrawContext& ctx : contexts)
	{
		if (!ctx.vertexBuffer)
		{
			ctx.vertexBuffer = static_cast<GpuVertex*>(std::aligned_alloc(256, DrawContextVertexBufferBytes));
			ctx.vertexCapacity = DrawContextVertexCapacity;
		}
		ctx.vertexCount = 0;
	}
	ClearBoundProgramCaches();

	// An error reported here fails the device even if LoadEffects succeeded.
	if (ReportGlErrors(__FILE__, __LINE__) != GL_NO_ERROR)
		return false;
	return loaded;
}

void DestroyDevice()
{
	StopAviCapture();
	// The cached targets go while the context is still there, and before the contexts' pointers to
	// them are nulled below.
	ResetRenderCaches();
	// GL names mean something only in their own context. Without one the deletions are skipped and
	// the names are just dropped when Device is cleared; the vertex buffers are ordinary memory
	// and are freed either way.
	const bool context = Surface && Surface->HasContext() && DeviceCreated;
	if (context)
	{
		DeleteTexture(Device.interlaceTexture);
		DeleteTexture(Device.blockTexture);
		DeleteTexture(Device.bilinearBlockTexture);
		DeleteTexture(Device.conv16to32Texture);
		DeleteTexture(Device.conv32to16Texture);
	}
	for (DrawContext& ctx : contexts)
	{
		std::free(ctx.vertexBuffer);
		ctx.vertexBuffer = nullptr;
		ctx.vertexCapacity = 0;
		ctx.vertexCount = 0;
		ctx.renderTarget = nullptr;
		ctx.depthTarget = nullptr;
	}
	if (context)
	{
		// One call generated all the names, so the first stands for the whole array.
		if (Device.streamVertexBuffers[0])
			gl.DeleteBuffers(StreamVertexBufferCount, Device.streamVertexBuffers);
		DeleteBuffer(Device.quadVertexBuffer);
		if (Device.renderFramebuffer)
		{
			gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
			gl.DeleteFramebuffersEXT(1, &Device.renderFramebuffer);
		}
		DestroyAllPrograms();
		// Deleting the lists needs the context; the other branch releases only the handle's own
		// memory, which does nothing for a null handle.
		DeleteFontLists(Device.fontHandle);
	}
	else
		delete Device.fontHandle;
	Device = {};
	// Comes after every deletion, since those need the context that ends here.
	ReleaseContext();
	DeviceCreated = false;
	GlExtensions.clear();
}

void RecreateDevice(s32 width, s32 height)
{
	// Taken before the attempt, because CreateContext overwrites the recorded size even when it
	// then fails.
	const s32 oldWidth = OutputWindow.backBufferWidth, oldHeight = OutputWindow.backBufferHeight;
	// Rounds down to a multiple of 8, so 1023 becomes 1016; a result below 16 is raised again in
	// CreateContext. The old size is used as it stands in the second attempt, which first clears
	// away what the failed one left.
	if (!CreateDevice(width & ~7, height & ~7))
	{
		LogError("Failed to recreate, changing to old device.");
		if (!CreateDevice(oldWidth, oldHeight))
		{
			ShowMessageBox("Failed to create device, exiting...");
			// Nothing can be drawn any more; whatever started the program must learn that it failed.
			std::fflush(nullptr);
			// Ends the process without running destructors or exit handlers, so the streams are
			// flushed by hand just before.
			_exit(1);
		}
	}
	for (u32 i = 0; i < 2; ++i)
	{
		// The new device has no targets attached; both change marks are set ahead of CheckFrame so
		// that it looks at the frame and depth buffers again. The texture base is passed only when
		// the context draws with textures, otherwise 0.
		contexts[i].frameChanged = 1;
		contexts[i].zbufChanged = 1;
		CheckFrame(contexts[i], (contexts[i].drawPrimAttrs & GsPrim_TME) ? contexts[i].tex0.tbp0 : 0);
	}
}

void ApplyPendingDeviceSize()
{
	if (PendingDeviceWidth < 0 || PendingDeviceHeight < 0)
		return;
	// Must come first: the reset below drops the render targets, and what they hold would be lost
	// if it were not yet written back to GS memory.
	ResolveAllTargets();
	contexts[0].vertexCount = 0;
	contexts[1].vertexCount = 0;
	ClearAutoResetHistory();
	CurrentContext = -1;
	ClearBoundProgramCaches();
	ResetTargetsAndContexts();
	DestroyDevice();
	const s32 width = PendingDeviceWidth, height = PendingDeviceHeight;
	// The request is used up before the rebuild, so each one is applied once, even if the rebuild
	// has to return to the old size.
	PendingDeviceWidth = PendingDeviceHeight = -1;
	RecreateDevice(width, height);
}
