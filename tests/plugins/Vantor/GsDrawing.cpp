/*
 * Packs fields into 64-bit GS register values and sends them through the plug-in's handlers, with
 * Ad as the one way in for the state and sprite helpers. The packers do not range-check, so a
 * field that is too large spills into its neighbours. DrawStateLog sits one level below the
 * recorder: a draw goes from the recorder's hook to LoggedDrawArrays, which queries the state and
 * then calls the saved driver entry.
 */
#include "GsDrawing.h"

#include <cstring>

#include "GsRegisterTables.h"
#include "VantorShaders.h"

void Ad(u32 address, u64 value)
{
	// Handlers take the value as two 32-bit words, low word first.
	const u32 d[2] = {static_cast<u32>(value), static_cast<u32>(value >> 32)};
	AdRegHandlers[address](d);
}

u64 Prim(u32 type, bool gouraud, bool textured, bool blend, bool fst)
{
	// Bits 5 and 7 stay zero. Prim(6, false, true) gives 6 + 0x10 + 0x100 = 0x116, the last bit
	// coming from the default `fst`.
	return type | (gouraud ? 1u : 0u) << 3 | (textured ? 1u : 0u) << 4 | (blend ? 1u : 0u) << 6 | (fst ? 1u : 0u) << 8;
}

u64 Frame(u32 fbp, u32 fbwPixels, u32 psm, u32 fbmsk)
{
	// The base is stored in units of 32 blocks and the width in units of 64 pixels, both rounded
	// down: Frame(0, 640, 0) is 10 << 16 = 0xA0000.
	return (fbp / 32) | (fbwPixels / 64) << 16 | psm << 24 | static_cast<u64>(fbmsk) << 32;
}

u64 Zbuf(u32 zbp, u32 psm, bool masked)
{
	// Only the low four bits of the format are stored, so 0x3A becomes 0xA.
	return (zbp / 32) | (psm & 0xF) << 24 | static_cast<u64>(masked ? 1 : 0) << 32;
}

u64 TestReg(u32 ate, u32 atst, u32 aref, u32 afail, u32 date, u32 datm, u32 zte, u32 ztst)
{
	return ate | atst << 1 | aref << 4 | afail << 12 | date << 14 | datm << 15 | zte << 16 | ztst << 17;
}

u64 AlphaReg(u32 a, u32 b, u32 c, u32 d, u32 fix)
{
	return a | b << 2 | c << 4 | d << 6 | static_cast<u64>(fix) << 32;
}

u64 Scissor(u32 x0, u32 x1, u32 y0, u32 y1)
{
	return x0 | x1 << 16 | static_cast<u64>(y0) << 32 | static_cast<u64>(y1) << 48;
}

u64 Tex0(u32 tbp0, u32 tbwPixels, u32 psm, u32 tw, u32 th, u32 tcc, u32 tfx, u32 cbp, u32 cpsm, u32 csa, u32 cld)
{
	// `tbp0` goes in undivided, unlike the base in Frame. `th` starts at bit 30 and crosses into
	// the high word, so it is widened before the shift.
	return tbp0 | (tbwPixels / 64) << 14 | psm << 20 | tw << 26 | static_cast<u64>(th) << 30 |
		   static_cast<u64>(tcc) << 34 | static_cast<u64>(tfx) << 35 | static_cast<u64>(cbp) << 37 |
		   static_cast<u64>(cpsm) << 51 | static_cast<u64>(csa) << 56 | static_cast<u64>(cld) << 61;
}

u64 Rgba(u32 rgba)
{
	// The high word is Q, set to the bit pattern of 1.0f (0x3F800000).
	const float q = 1.0f;
	u32 qBits;
	std::memcpy(&qBits, &q, 4);
	return rgba | static_cast<u64>(qBits) << 32;
}

u64 Uv(u32 u16ths, u32 v16ths)
{
	return u16ths | v16ths << 16;
}

u64 Xyz(u32 x16ths, u32 y16ths, u32 z)
{
	return x16ths | y16ths << 16 | static_cast<u64>(z) << 32;
}

void PlainDrawingState(u32 width, u32 height, u32 zbp)
{
	Ad(GsReg::FRAME_1, Frame(0, width, 0));
	Ad(GsReg::ZBUF_1, Zbuf(zbp, 0, true));
	Ad(GsReg::XYOFFSET_1, 0);
	// The scissor edges are inclusive: a width of 640 gives 0 to 639.
	Ad(GsReg::SCISSOR_1, Scissor(0, width - 1, 0, height - 1));
	Ad(GsReg::TEST_1, TestReg(0, 0, 0, 0, 0, 0, 1, 1));
}

void FlatSprite(u32 x0, u32 y0, u32 x1, u32 y1, u32 rgba, u32 z)
{
	Ad(GsReg::PRIM, Prim(6));
	Ad(GsReg::RGBAQ, Rgba(rgba));
	// Each XYZ2 write submits a vertex with the current colour, and the second completes the
	// sprite, so PRIM and RGBAQ have to come first. Coordinates are in sixteenths: pixel 10 is
	// sent as 160.
	Ad(GsReg::XYZ2, Xyz(x0 * 16, y0 * 16, z));
	Ad(GsReg::XYZ2, Xyz(x1 * 16, y1 * 16, z));
}

void TexturedSprite(u32 x0, u32 y0, u32 x1, u32 y1, u32 u0, u32 v0, u32 u1, u32 v1, u32 rgba)
{
	Ad(GsReg::PRIM, Prim(6, false, true));
	Ad(GsReg::RGBAQ, Rgba(rgba));
	// UV is latched by the next XYZ2 write, so each corner needs its own UV just before it.
	Ad(GsReg::UV, Uv(u0 * 16, v0 * 16));
	Ad(GsReg::XYZ2, Xyz(x0 * 16, y0 * 16, 0));
	Ad(GsReg::UV, Uv(u1 * 16, v1 * 16));
	Ad(GsReg::XYZ2, Xyz(x1 * 16, y1 * 16, 0));
}

namespace
{
DrawStateLog* CurrentLog = nullptr;
GlFunctionTable Real = {};

void LoggedDrawArrays(GLenum mode, GLint first, GLsizei count)
{
	// The target operations draw their quad as a strip; the draws of primitives never do.
	if (mode == GL_TRIANGLE_STRIP)
	{
		Real.DrawArrays(mode, first, count);
		return;
	}
	DrawState s = {};
	s.count = count;
	// The queries go through Real rather than `gl`, which keeps them out of the recorder's calls.
	s.stencilTest = Real.IsEnabled(GL_STENCIL_TEST);
	s.depthTest = Real.IsEnabled(GL_DEPTH_TEST);
	s.alphaTest = Real.IsEnabled(GL_ALPHA_TEST);
	s.blend = Real.IsEnabled(GL_BLEND);
	Real.GetIntegerv(GL_STENCIL_FUNC, &s.stencilFunc);
	Real.GetIntegerv(GL_STENCIL_REF, &s.stencilRef);
	Real.GetIntegerv(GL_STENCIL_VALUE_MASK, &s.stencilValueMask);
	Real.GetIntegerv(GL_STENCIL_WRITEMASK, &s.stencilWriteMask);
	Real.GetIntegerv(GL_STENCIL_FAIL, &s.stencilFail);
	Real.GetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &s.stencilDepthFail);
	Real.GetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &s.stencilPass);
	// The colour mask query writes four values and the depth mask query one, so the buffer is
	// sized for the larger.
	GLboolean b[4] = {};
	Real.GetBooleanv(GL_DEPTH_WRITEMASK, b);
	s.depthWrites = b[0];
	Real.GetBooleanv(GL_COLOR_WRITEMASK, b);
	for (int i = 0; i < 4; ++i)
		s.colour[i] = b[i];
	Real.GetIntegerv(GL_ALPHA_TEST_FUNC, &s.alphaFunc);
	Real.GetFloatv(GL_ALPHA_TEST_REF, &s.alphaRef);
	Real.GetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
	// `oneColor` stays zero when no program is watched or it has no such parameter.
	if (CurrentLog->watched && CurrentLog->watched->fOneColor)
		Shaders->GetFloat4(CurrentLog->watched->fOneColor, s.oneColor);
	CurrentLog->draws.push_back(s);
	Real.DrawArrays(mode, first, count);
}
} // namespace

DrawStateLog::DrawStateLog(GlRecorder& recorder) : m_recorder(recorder)
{
	CurrentLog = this;
	// Copied before the swap below; a later copy would hold LoggedDrawArrays and call itself. Make
	// the log after the device, since each Install refills `driver` and drops this entry.
	Real = recorder.driver;
	m_real = recorder.driver.DrawArrays;
	recorder.driver.DrawArrays = &LoggedDrawArrays;
}

DrawStateLog::~DrawStateLog()
{
	// The recorder must outlive the log, as its table is written here.
	m_recorder.driver.DrawArrays = m_real;
	CurrentLog = nullptr;
}
