#pragma once

// Drawing through the plug-in's own path in the tests: GS register writes as a GIF A+D packet would make them,
// values of the registers built from their fields, and a record of the GL state at each draw call.

#include <vector>

#include "GlFunctions.h"
#include "GlRecorder.h"
#include "Utilities/Types.h"

// One A+D write through the register handlers.
void Ad(u32 address, u64 value);

namespace GsReg
{
enum : u32
{
	PRIM = 0x00,
	RGBAQ = 0x01,
	ST = 0x02,
	UV = 0x03,
	XYZ2 = 0x05,
	TEX0_1 = 0x06,
	CLAMP_1 = 0x08,
	TEX1_1 = 0x14,
	XYOFFSET_1 = 0x18,
	TEXA = 0x3B,
	SCISSOR_1 = 0x40,
	ALPHA_1 = 0x42,
	TEST_1 = 0x47,
	PABE = 0x49,
	FBA_1 = 0x4A,
	FRAME_1 = 0x4C,
	ZBUF_1 = 0x4E,
};
} // namespace GsReg

// Register values from their fields.
u64 Prim(u32 type, bool gouraud = false, bool textured = false, bool blend = false, bool fst = true);
u64 Frame(u32 fbp, u32 fbwPixels, u32 psm, u32 fbmsk = 0);
u64 Zbuf(u32 zbp, u32 psm, bool masked);
u64 TestReg(u32 ate, u32 atst, u32 aref, u32 afail, u32 date, u32 datm, u32 zte, u32 ztst);
u64 AlphaReg(u32 a, u32 b, u32 c, u32 d, u32 fix = 0);
u64 Scissor(u32 x0, u32 x1, u32 y0, u32 y1);
u64 Tex0(u32 tbp0, u32 tbwPixels, u32 psm, u32 tw, u32 th, u32 tcc, u32 tfx, u32 cbp = 0, u32 cpsm = 0, u32 csa = 0,
		 u32 cld = 0);
u64 Rgba(u32 rgba);
u64 Uv(u32 u16ths, u32 v16ths);
u64 Xyz(u32 x16ths, u32 y16ths, u32 z);

// A context drawing a width x height PSMCT32 frame at block 0 (no offset, the whole frame in the scissor),
// depth buffer at zbp masked, no tests but ZTE with ALWAYS.
void PlainDrawingState(u32 width, u32 height, u32 zbp = 0x1000);
// A flat sprite of whole pixels [x0, x1) x [y0, y1).
void FlatSprite(u32 x0, u32 y0, u32 x1, u32 y1, u32 rgba, u32 z = 0);
// A textured sprite with texel coordinates u0..u1, v0..v1 (whole texels).
void TexturedSprite(u32 x0, u32 y0, u32 x1, u32 y1, u32 u0, u32 v0, u32 u1, u32 v1, u32 rgba = 0x80808080);

// The GL state at a draw call.
struct DrawState
{
	GLint count;
	bool stencilTest, depthTest, alphaTest, blend;
	GLint stencilFunc, stencilRef, stencilValueMask, stencilWriteMask;
	GLint stencilFail, stencilDepthFail, stencilPass;
	bool depthWrites;
	bool colour[4];
	GLint alphaFunc;
	float alphaRef;
	GLint depthFunc;
	float oneColor[4]; // the watched program's "g_fOneColor"
};

// Puts itself under the recorder's glDrawArrays and keeps the state of each draw of primitives (not of the
// target operations' quads).
class DrawStateLog
{
public:
	explicit DrawStateLog(GlRecorder& recorder);
	~DrawStateLog();
	std::vector<DrawState> draws;
	// Whose "g_fOneColor" the records read (null: none).
	struct ProgramRecord* watched = nullptr;

private:
	GlRecorder& m_recorder;
	void (*m_real)(GLenum, GLint, GLsizei) = nullptr;
};
