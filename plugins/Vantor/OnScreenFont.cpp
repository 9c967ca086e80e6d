/*
 * Compiles each printable character into a GL display list, so that a string is drawn by using its
 * bytes as list numbers above the base kept in the handle.
 */
#include "OnScreenFont.h"

#include <cstring>

#include "GlFunctions.h"
#include "VantorDevice.h"

int* InitFontLists(int* handle)
{
	gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
	const GLuint base = gl.GenLists(128);
	*handle = static_cast<int>(base);
	// 'A' is 65: its list is base + 65, its glyph entry 33.
	for (u32 c = 32; c < 127; ++c)
	{
		gl.NewList(base + c, GL_COMPILE);
		gl.Bitmap(FontGlyphWidth, FontGlyphHeight, 0.0f, static_cast<GLfloat>(FontOriginY),
				  static_cast<GLfloat>(FontAdvance), 0.0f, FontGlyphs[c - 32]);
		gl.EndList();
	}
	return handle;
}

void DeleteFontLists(int* handle)
{
	if (!handle)
		return;
	gl.DeleteLists(static_cast<GLuint>(*handle), 128);
	delete handle;
}

void DrawString(const char* text, double x, double y, double z)
{
	if (!Device.fontHandle)
		return;
	gl.RasterPos3d(x, y, z);
	// ListBase is part of the pushed state, so the caller's list base comes back with PopAttrib.
	gl.PushAttrib(GL_LIST_BIT);
	gl.ListBase(static_cast<GLuint>(*Device.fontHandle));
	gl.CallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
	gl.PopAttrib();
}
