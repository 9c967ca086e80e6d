// The frame output on the recording device: what each vsync draws into the back buffer, with which program,
// constants, textures and states, in order (the start-up picture, circuits from targets and from GS memory, the
// interlace mask, the 16:9 placement), the overlays, the present and a lost device, and the chores after it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BriselCapture.h"
#include "BriselFlush.h"
#include "BriselFrameCheck.h"
#include "BriselOsd.h"
#include "BriselRecordingDevice.h"
#include "BriselRegisters.h"
#include "BriselSeams.h"
#include "BriselShownTarget.h"
#include "BriselTargets.h"
#include "D3d9Internal.h"
#include "FrameOutput.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"
#include "TargetResolve.h"
#include "TextureBinding.h"

namespace
{
using Brisel::CRenderTarget;

std::vector<std::string> events;

// Packs the fields without masking them, so a value too wide for its field spills into the next
// one: fbp has the 9 bits below fbwPages, and fbwPages the 6 bits below psm.
u64 Dispfb(u64 fbp, u64 fbwPages, u64 psm, u64 dbx = 0, u64 dby = 0)
{
	return fbp | fbwPages << 9 | psm << 15 | dbx << 32 | dby << 43;
}
// dw and dh are the size minus one: 639 and 447 describe a picture of 640 x 448.
u64 Display(u64 dw, u64 dh, u64 magh = 0, u64 magv = 0)
{
	return magh << 23 | magv << 27 | dw << 32 | dh << 44;
}

class BriselFrameDrawTest : public testing::Test
{
protected:
	// Puts the globals that the frame output reads into a state where the first OutputFrame draws
	// the game at once, with no picture, snapshot or resize pending. A test then changes just what
	// it is about.
	void SetUp() override
	{
		OpenQuietRecordingDevice();
		// A fatal assertion inside the helper ends the helper alone, so the failure has to be
		// checked for here before the device is used.
		if (HasFatalFailure())
			return;
		std::memset(regs, 0, sizeof(regs));
		// The register block is a member of the fixture, so TearDown has to clear this pointer
		// before the fixture goes away.
		privRegs = regs;
		// Past 79, the last vsync of the start-up picture.
		vsyncCount = 100;
		// Far enough for frames to pass the skip gate. The tests below start at 1 to see two
		// outputs withheld and at 2 to see one.
		frameSkipState = 10;
		snapshotPending = false;
		showFps = false;
		// -1 stands for no size asked for, and is also what OutputFrame leaves behind after it has
		// served a request.
		pendingWindowWidth = pendingWindowHeight = -1;
		events.clear();
		ClearOnScreenMessages();
		Flush = [](s32 c) { events.push_back("flush " + std::to_string(c)); };
	}
	// Runs even when SetUp failed. The targets and memory textures are destroyed before the device
	// is closed, because their textures belong to it.
	void TearDown() override
	{
		Flush = savedFlush;
		Brisel::DestroyAllTargets(Brisel::RenderTargetCache);
		Brisel::DestroyMemoryTextures();
		privRegs = nullptr;
		deviceLost = 0;
		// Replaces the whole structure, so option bits set by one test do not reach the next.
		settings = BriselSettings{};
		CloseRecordingDevice();
		ClearOnScreenMessages();
		showFps = false;
		snapshotPending = false;
		Brisel::sceneOpen = 0;
	}

	// Takes a byte offset into the register block. Copying the bytes avoids reading or writing the
	// u8 array through a u64 pointer.
	void Set(u32 offset, u64 value) { std::memcpy(regs + offset, &value, sizeof(value)); }
	u64 Get(u32 offset) const
	{
		u64 v;
		std::memcpy(&v, regs + offset, sizeof(v));
		return v;
	}
	// Circuit 1 (or 2) on, showing fbw pages x (dw + 1, dh + 1) pixels at block fbp.
	void ShowCircuit(s32 c, u64 fbp, u64 fbwPages, u64 dw, u64 dh, u64 psm = 0)
	{
		// Callers give the base in blocks while the register counts in units of 32 blocks: 0x700
		// is stored as 0x38.
		Set(c == 0 ? PrivReg_Dispfb1 : PrivReg_Dispfb2, Dispfb(fbp / 32, fbwPages, psm));
		Set(c == 0 ? PrivReg_Display1 : PrivReg_Display2, Display(dw, dh));
		// Ors the enable bit in, so a second circuit leaves the first one on and keeps mode bits
		// set earlier. To turn a circuit off, a test has to write PMODE itself.
		Set(PrivReg_Pmode, Get(PrivReg_Pmode) | (1u << c));
	}
	// A target whose write-back is only logged.
	static ShownTarget* AddTarget(const std::string& name, s32 fbp, s32 fbw, s32 fbh)
	{
		// The lambda holds its own copy of the name, because the target may run it long after the
		// argument is gone.
		return ShownTarget::Add(fbp, fbw, fbh, [name] { events.push_back("resolve " + name); });
	}

	// Mark notes the present end of the call log and Since returns what was added after it, which
	// keeps the calls of SetUp and of earlier frames out of a comparison.
	static size_t Mark() { return D3d9CallLogOf(direct3d).Mark(); }
	static std::vector<std::string> Since(size_t mark) { return D3d9CallLogOf(direct3d).Since(mark); }
	// The list grows over the whole test and includes draws a test makes itself, so checks after
	// more than one frame compare with an earlier size or look at the last entry.
	static const std::vector<D3d9RecordedDraw>& Draws() { return *D3d9RecordedDraws(device); }
	static std::string Name(const void* object) { return D3d9ObjectName(static_cast<const D3d9Object*>(object)); }

	u8 regs[0x2000];
	// Initialised when the fixture is constructed, before SetUp replaces Flush, and so holds the
	// function that TearDown puts back.
	void (*const savedFlush)(s32) = Flush;
};

// Uses non-fatal checks, so one run reports all the components that differ. The reference to an
// array of four makes the compiler reject a constant of another size.
void ExpectConstant(const float (&c)[4], float x, float y, float z, float w, const char* what)
{
	EXPECT_FLOAT_EQ(c[0], x) << what;
	EXPECT_FLOAT_EQ(c[1], y) << what;
	EXPECT_FLOAT_EQ(c[2], z) << what;
	EXPECT_FLOAT_EQ(c[3], w) << what;
}

// The calls of the log from the first line that starts with `from`.
std::vector<std::string> From(const std::vector<std::string>& log, const std::string& from)
{
	// rfind with position 0 tests for a prefix: it can match at the start of the line and nowhere
	// else.
	for (size_t i = 0; i < log.size(); ++i)
		if (log[i].rfind(from, 0) == 0)
			return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(i), log.end());
	// No match gives an empty list, so an exact comparison with the result fails instead of
	// passing by accident.
	return {};
}

TEST_F(BriselFrameDrawTest, TheStartupPictureFadesAndGoesAt79)
{
	ASSERT_NE(startupTexture, nullptr);
	// The name is taken now because the texture is released later in this test.
	const std::string picture = Name(startupTexture);
	// Zero is kept apart from the 10 of SetUp so that the check below can tell whether the skip
	// gate was advanced.
	frameSkipState = 0;
	vsyncCount = 60;
	const size_t mark = Mark();
	OutputFrame(1);
	EXPECT_TRUE(events.empty()) << "the start-up picture draws nothing of the game";
	EXPECT_EQ(frameSkipState, 0) << "nor passes the skip gate";
	const std::vector<std::string> log = Since(mark);
	EXPECT_TRUE(D3d9LogContains(log, {"Clear(0, NULL, TARGET|ZBUFFER|STENCIL, 0x00000000, 1, 0)"}));
	EXPECT_TRUE(D3d9LogContains(log, {"SetPixelShader(" + Name(textureColorShader) + ")",
									  "SetTexture(2, " + picture + ")", "DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2)"}));
	EXPECT_TRUE(D3d9LogContains(log, {"EndScene()", "Present()", "SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE)",
									  "SetRenderState(D3DRS_STENCILENABLE, TRUE)"}));
	ASSERT_EQ(Draws().size(), 1u);
	ExpectConstant(Draws()[0].pixelConstants[25], 0.5f, 0.5f, 0.5f, 0.5f, "brightness at 60");
	ExpectConstant(Draws()[0].vertexConstants[4], 1, 1, 0, 0, "g_fBitBltPos");
	ExpectConstant(Draws()[0].vertexConstants[7], 1, 1, 0, 0, "g_fBitBltTex");
	// The two sides of the limit: the texture outlives the frame at 78, while the frame at 79
	// releases it.
	vsyncCount = 78;
	OutputFrame(1);
	EXPECT_NE(startupTexture, nullptr);
	vsyncCount = 79;
	OutputFrame(1);
	EXPECT_EQ(startupTexture, nullptr) << "released after its last frame";
	vsyncCount = 80;
	OutputFrame(1);
	// The list has not been cleared since SetUp, so this one pair of flushes also shows that the
	// frames at 78 and 79 flushed nothing, and that the game's first frame is the one at 80.
	EXPECT_EQ(events, (std::vector<std::string>{"flush 0", "flush 1"}));
}

TEST_F(BriselFrameDrawTest, ACircuitFromATargetThatCoversIt)
{
	ShowCircuit(0, 0, 10, 639, 447);
	// The register has red in its low byte and a Direct3D colour has blue there, so 0x302010 must
	// arrive in the Clear below as 0x00102030.
	Set(PrivReg_Bgcolor, 0x302010);
	ShownTarget* t = AddTarget("A", 0, 640, 448);
	const size_t mark = Mark();
	OutputFrame(1);
	EXPECT_EQ(events, (std::vector<std::string>{"flush 0", "flush 1"})) << "no write-back";
	const std::vector<std::string> log = Since(mark);
	// Compares the whole rest of the log, so an added, missing or moved call fails here. The small
	// constants are half an output pixel, 0.5 / 640 = 0.00078125 and 0.5 / 480 = 0.0010416667, and
	// one texel of the target, 1 / 640 = 0.0015625 and 1 / 448 = 0.002232143.
	EXPECT_EQ(From(log, "SetRenderTarget"),
			  (std::vector<std::string>{"SetRenderTarget(0, " + Name(backBufferSurface) + ")",
										"SetRenderTarget(1, NULL)",
										"SetDepthStencilSurface(" + Name(defaultDepthSurface) + ")",
										"SetViewport({0, 0, 640, 480, 0, 1})",
										"Clear(0, NULL, TARGET|STENCIL, 0x00102030, 1, 0)",
										"BeginScene()",
										"SetVertexShader(" + Name(quadVertexShader) + ")",
										"SetStreamSource(0, " + Name(quadBuffer) + ", 0, 28)",
										"SetRenderState(D3DRS_ZENABLE, 0)",
										"SetRenderState(D3DRS_ZWRITEENABLE, FALSE)",
										"SetRenderState(D3DRS_COLORWRITEENABLE, 0x0000000F)",
										"SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE)",
										"SetRenderState(D3DRS_ALPHATESTENABLE, FALSE)",
										"SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE)",
										"SetRenderState(D3DRS_STENCILENABLE, FALSE)",
										"SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE)",
										"SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD)",
										"SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD)",
										"SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA)",
										"SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)",
										"SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE)",
										"SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO)",
										"SetPixelShaderConstantF(25, {1, 0, 0, 1}, 1)",
										"SetVertexShaderConstantF(7, {1, 1, 0.00078125, 0.0010416667}, 1)",
										"SetVertexShaderConstantF(4, {1, 1, 0, 0}, 1)",
										"SetPixelShaderConstantF(22, {0.0015625, 0.002232143, 0, 0}, 1)",
										"SetTexture(2, " + Name(t->texture) + ")",
										"SetPixelShader(" + Name(crtcTargetShaders[0]) + ")",
										"DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2)",
										"EndScene()",
										"Present()",
										"SetTexture(2, NULL)",
										"SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE)"}));
	// The scene flag has to follow EndScene, or later code would take a scene to be open still.
	EXPECT_EQ(Brisel::sceneOpen, 0);
}

TEST_F(BriselFrameDrawTest, TwoCircuitsInTheOrderOfSlbg)
{
	ShowCircuit(0, 0, 10, 639, 447);
	ShowCircuit(1, 0x700, 10, 639, 447);
	// ALP 0x40 shows up below in the three colour bytes of the blend factor, which makes the
	// colour 64/255 of circuit 1 plus 191/255 of circuit 2. AMOD turns the alpha factors into ZERO
	// and ONE, so circuit 2's alpha stays; the single circuit of the test above has ONE and ZERO.
	Set(PrivReg_Pmode, Get(PrivReg_Pmode) | 1 << 5 | 0x40 << 8 | 1 << 6); // MMOD with ALP 0x40, AMOD
	ShownTarget* one = AddTarget("one", 0, 640, 448);
	ShownTarget* two = AddTarget("two", 0x700, 640, 448);
	size_t mark = Mark();
	OutputFrame(1);
	// Starts at the last of the fixed states set before the circuits, so the blend states found
	// below cannot be those of the general set-up.
	std::vector<std::string> log = From(Since(mark), "SetRenderState(D3DRS_STENCILENABLE, FALSE)");
	const std::string draw = "DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2)";
	EXPECT_TRUE(D3d9LogContains(
		log,
		{"SetTexture(2, " + Name(two->texture) + ")", "SetPixelShader(" + Name(crtcTargetShaders[0]) + ")", draw,
		 "SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE)", "SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD)",
		 "SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD)", "SetRenderState(D3DRS_BLENDFACTOR, 0x80404040)",
		 "SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR)",
		 "SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVBLENDFACTOR)",
		 "SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO)", "SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE)"}))
		<< "circuit 2 unblended, then circuit 1 over it";
	EXPECT_TRUE(D3d9LogContains(log, {"SetTexture(2, " + Name(one->texture) + ")",
									  "SetPixelShader(" + Name(crtcTargetShaders[0]) + ")", draw}));
	EXPECT_EQ(Draws().size(), 2u);

	// The other mode bits stay set, which shows that SLBG alone removes circuit 2.
	Set(PrivReg_Pmode, Get(PrivReg_Pmode) | 1 << 7); // SLBG: circuit 1 alone
	mark = Mark();
	OutputFrame(1);
	log = Since(mark);
	// Counts from the start of the test: the two draws of the first frame and one more.
	EXPECT_EQ(Draws().size(), 3u);
	EXPECT_TRUE(D3d9LogContains(log, {"SetTexture(2, " + Name(one->texture) + ")"}));
	EXPECT_FALSE(D3d9LogContains(log, {"SetTexture(2, " + Name(two->texture) + ")"}));
}

TEST_F(BriselFrameDrawTest, ACircuitFromGsMemory)
{
	// The field draws is how many draws the frame must add; 0 means the circuit is skipped as a
	// whole.
	struct Case
	{
		const char* what;
		u64 fbwPages, dh;
		size_t draws;
	} cases[] = {
		{"640 x 448 from memory", 10, 447, 1},
		{"DISPLAY.DH 0: one row, skipped", 10, 0, 0},
		{"DISPFB.FBW 0 over a target of the display's base", 0, 447, 1},
	};
	AddTarget("other", 0x1000, 640, 448);
	AddTarget("base", 0, 640, 448);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Takes away the target of width 640 at base 0, which would cover the display in the first
		// case and be shown instead of memory. The case with FBW 0 gets it back, because there it
		// must be present and still not be shown.
		Brisel::RenderTargetCache.targets.erase(Brisel::TargetKey(640, 0));
		if (c.fbwPages == 0)
			AddTarget("base", 0, 640, 448);
		Set(PrivReg_Pmode, 0);
		ShowCircuit(0, 0, c.fbwPages, 639, c.dh);
		const size_t before = Draws().size();
		// Cleared for each case, so the list checked at the end holds the flushes and write-backs
		// of this frame alone.
		events.clear();
		const size_t mark = Mark();
		OutputFrame(1);
		// Fatal, because the checks below read the last draw, which would otherwise belong to an
		// earlier case.
		ASSERT_EQ(Draws().size(), before + c.draws);
		const std::vector<std::string> log = Since(mark);
		if (!c.draws)
			continue;
		const D3d9RecordedDraw& d = Draws().back();
		EXPECT_EQ(d.pixelShader, Name(crtcMemoryShaders[0]));
		ExpectConstant(d.vertexConstants[4], 1, 1, 0, 0, "g_fBitBltPos");
		// The memory program gets its coordinates in texels, 640 x 448 with half a texel taken
		// off, where the target program gets them from 0 to 1.
		ExpectConstant(d.vertexConstants[7], 640, 448, -0.5f, -0.5f, "g_fBitBltTex");
		// Half an output pixel of the 640 x 480 the picture spans.
		ExpectConstant(d.pixelConstants[22], 1 / 640.0f, 1 / 448.0f, 0.5f / 640, 0.5f / 480, "g_fInvTexDims");
		// The memory texture of the display on sampler 0 (aged out again after the present).
		const std::vector<std::string> memory = From(log, "SetTexture(0, tex#");
		// Guards the use of front() on a list derived from this one.
		ASSERT_FALSE(memory.empty());
		EXPECT_EQ(From(memory, "SetPixelShader(").front(), "SetPixelShader(" + Name(crtcMemoryShaders[0]) + ")");
		if (c.fbwPages == 0)
		{
			EXPECT_EQ(events, (std::vector<std::string>{"flush 0", "flush 1", "resolve base"}))
				<< "a target of another width is not shown, but written back before memory is read";
		}
	}
}

// The target holds the top 100 of the 448 rows shown. It is drawn first and marks its pixels in
// the stencil, and the memory picture then fills what is unmarked.
TEST_F(BriselFrameDrawTest, APartialTargetSetsTheStencilAndMemoryShowsTheRest)
{
	ShowCircuit(0, 0, 10, 639, 447);
	ShownTarget* top = AddTarget("top", 0, 640, 100);
	AddTarget("thin", 0x1000, 640, 40); // the 40 rows from row 320: too few to show
	const size_t mark = Mark();
	OutputFrame(1);
	const std::vector<std::string> log = Since(mark);
	// The stencil starts at 0, and NOTEQUAL with reference 3 and mask 1 passes where bit 0 is
	// still clear. REPLACE then sets that bit, the write mask letting nothing else through, so a
	// pixel once drawn refuses the next picture.
	EXPECT_TRUE(D3d9LogContains(
		log, {"Clear(0, NULL, STENCIL, 0x00000000, 1, 0)", "SetRenderState(D3DRS_STENCILENABLE, TRUE)",
			  "SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE)",
			  "SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL)", "SetRenderState(D3DRS_STENCILREF, 0x00000003)",
			  "SetRenderState(D3DRS_STENCILMASK, 0x00000001)", "SetRenderState(D3DRS_STENCILWRITEMASK, 0x00000001)"}));
	EXPECT_TRUE(D3d9LogContains(log, {"SetTexture(2, " + Name(top->texture) + ")"}));
	EXPECT_EQ(events, (std::vector<std::string>{"flush 0", "flush 1", "resolve top", "resolve thin"}))
		<< "every target over the display is written back before memory is read";
	ASSERT_EQ(Draws().size(), 2u) << "the top target and the memory picture";
	// Scale and offset add up to 1 (0.2232 + 0.7768), so the upper edge of the quad stays at the
	// top of the screen while its height shrinks to 100 of 448 rows.
	ExpectConstant(Draws()[0].vertexConstants[4], 1, 100 / 448.0f, 0, 1 - 100 / 448.0f, "target's place");
	// Half an output row is 0.5 * 448 / 480 = 0.467 rows of the display, and divided by the
	// target's 100 rows gives 0.00467 in its coordinates.
	ExpectConstant(Draws()[0].vertexConstants[7], 1, 1, 0.5f / 640, 0.5f * 448 / 480 / 100, "target's rows");
	EXPECT_EQ(Draws()[1].pixelShader, Name(crtcMemoryShaders[0]));
	EXPECT_EQ(device->State().renderStates[D3DRS_STENCILENABLE], 1u) << "the memory picture keeps the top rows";
}

// Draws one frame for each field with the same registers. The two must differ in the sign of the
// mask constants and in a shift of one row.
TEST_F(BriselFrameDrawTest, AnInterlacedCircuitDrawsThroughTheFieldMask)
{
	Set(PrivReg_Smode2, 3);
	ShowCircuit(0, 0, 10, 639, 447);
	AddTarget("A", 0, 640, 448);
	for (s32 evenField : {1, 0})
	{
		SCOPED_TRACE(evenField);
		const size_t mark = Mark();
		OutputFrame(evenField);
		const std::vector<std::string> log = Since(mark);
		EXPECT_FALSE(D3d9LogContains(log, {"Clear(0, NULL, TARGET|STENCIL, 0x00000000, 1, 0)"}))
			<< "the other field's rows stay";
		const D3d9RecordedDraw& d = Draws().back();
		// Entry 1 of the table is the program for interlaced circuits; the circuits without
		// interlace above use entry 0.
		EXPECT_EQ(d.pixelShader, Name(crtcTargetShaders[1]));
		// 448 rows, 2 x 640 / 448 = 2: halved once, for the field: 224 rows of the target.
		const bool matches = evenField == 0; // the field of Interlace 0
		// Taken as scale and offset of a mask value of 0 or 1, the pair gives -0.4999 and 0.5001
		// for one field and 0.5001 and -0.4999 for the other. The signs are opposite on every row,
		// so the fields take complementary rows.
		ExpectConstant(d.pixelConstants[25], 1, 0, matches ? 1.0f : -1.0f, matches ? -0.4999f : 0.5001f, "field");
		// Half of the target's rows are stretched over the picture, starting half a row early: 0.5
		// / 448.
		ExpectConstant(d.vertexConstants[7], 1, 224 / 448.0f, 0, -0.5f / 448, "g_fBitBltTex");
		// The screen is 2 units high in clip space, so 1 / 224 is 2 / 448, one of the 448 rows.
		ExpectConstant(d.vertexConstants[4], 1, 1, 0, matches ? 1 / 224.0f : 0.0f, "g_fBitBltPos");
	}
	// The mask is still bound to sampler 5 after the frame, which lets the test read its texels.
	IDirect3DBaseTexture9* mask = device->State().textures[5];
	ASSERT_NE(mask, nullptr);
	auto* texture = dynamic_cast<IDirect3DTexture9*>(mask);
	ASSERT_NE(texture, nullptr);
	// Fatal, because the loop below reads 448 texels of 4 bytes.
	ASSERT_EQ(texture->width, 448u);
	EXPECT_EQ(texture->height, 1u);
	const std::vector<u8>& texels = texture->Level().bytes;
	for (u32 i = 0; i < 448; ++i)
	{
		u32 v;
		std::memcpy(&v, texels.data() + 4 * i, 4);
		// One texel for each display row, 0 on even rows and all ones on odd rows, so a single
		// mask serves both fields.
		ASSERT_EQ(v, (i & 1) ? 0xffffffffu : 0u) << i;
	}
}

TEST_F(BriselFrameDrawTest, ALostDeviceStopsTheOutput)
{
	ShowCircuit(0, 0, 10, 639, 447);
	AddTarget("A", 0, 640, 448);
	D3d9LoseDevice(device);
	testing::internal::CaptureStdout();
	OutputFrame(1);
	// The second output must add nothing: the message, the flushes and the write-back checked
	// below each appear once for the two calls.
	OutputFrame(1);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out, "device lost\n") << "printed once";
	EXPECT_EQ(deviceLost, 1);
	EXPECT_TRUE(Brisel::RenderTargetCache.targets.empty()) << "the targets went with the device objects";
	// The target is still written back to GS memory as it goes, so its picture is not lost with
	// the device.
	EXPECT_EQ(events, (std::vector<std::string>{"flush 0", "flush 1", "resolve A"}));
	// With the device gone, the kick entry leads to a function that draws nothing.
	EXPECT_EQ(kickTable[3], &KickNothing);
}

// Sets each per-frame counter to a value where one step can be told from a reset, then shows that
// withheld frames leave them alone and that a presented frame moves them.
TEST_F(BriselFrameDrawTest, TheChoresAfterAPresentedFrame)
{
	Set(PrivReg_Extwrite, 0x3);
	Brisel::resolveCount = 9;
	Brisel::depthTestFrames = 2;
	Brisel::depthHoldFrames = 1;
	depthWritten = 1;
	alphaStencilHoldFrames = 2;
	alphaStencilActive = 1;
	Brisel::frameHeightLimit = 200;
	Brisel::targetTextureResolves = 2;
	Brisel::indexedTargetResolved = 1;
	IDirect3DTexture9* clut = nullptr;
	ASSERT_EQ(device->CreateTexture(256, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &clut, nullptr), D3D_OK);
	// The list takes over the reference, and the frame's chores release it.
	Brisel::temporaryTextures.push_back(clut);
	// Bound as well, to show that the sampler is cleared and does not go on holding a released
	// texture.
	device->SetTexture(2, clut);
	settings.options |= Option_Wireframe;
	solidDrawsLeft = 0;
	frameSkipState = 1; // skipping just ended: the first two outputs are withheld
	OutputFrame(1);
	OutputFrame(1);
	EXPECT_EQ(Get(PrivReg_Extwrite), 0x3u) << "withheld frames do no chores";
	EXPECT_EQ(Brisel::resolveCount, 9);
	EXPECT_EQ(Brisel::temporaryTextures.size(), 1u);
	EXPECT_EQ(Draws().size(), 0u);
	// The third output passes the gate, and the values checked from here on come from this single
	// frame.
	OutputFrame(1);
	EXPECT_EQ(Get(PrivReg_Extwrite), 0u);
	EXPECT_EQ(Brisel::resolveCount, 2) << "above 8 drops to 2";
	EXPECT_EQ(Brisel::depthTestFrames, 1);
	EXPECT_EQ(Brisel::depthHoldFrames, 0);
	// A flag falls in the frame where its hold reaches 0. The depth hold went from 1 to 0 now,
	// while the alpha hold went from 2 to 1 and keeps its flag until the next frame.
	EXPECT_EQ(depthWritten, 0) << "the hold ran out";
	EXPECT_EQ(alphaStencilHoldFrames, 1);
	EXPECT_EQ(alphaStencilActive, 1);
	EXPECT_EQ(Brisel::frameHeightLimit, 608);
	EXPECT_EQ(Brisel::targetTextureResolves, 0);
	EXPECT_EQ(Brisel::indexedTargetResolved, 0);
	EXPECT_TRUE(Brisel::temporaryTextures.empty()) << "the frame's CLUT textures are released";
	EXPECT_EQ(device->State().textures[2], nullptr);
	EXPECT_EQ(solidDrawsLeft, 1);
	EXPECT_EQ(device->State().renderStates[D3DRS_FILLMODE], static_cast<DWORD>(D3DFILL_WIREFRAME));
	OutputFrame(1);
	// Up to 8 the count goes down by one for each presented frame, here from 2 to 1.
	EXPECT_EQ(Brisel::resolveCount, 1);
	EXPECT_EQ(alphaStencilActive, 0);

	// A size asked for by the window: the device is made again at it, once.
	pendingWindowWidth = 320;
	pendingWindowHeight = 240;
	testing::internal::CaptureStdout();
	OutputFrame(1);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(deviceWidth, 320);
	EXPECT_EQ(deviceHeight, 240);
	// The request has to be used up, or the device would be made again at every vsync.
	EXPECT_EQ(pendingWindowWidth, -1);
	EXPECT_EQ(pendingWindowHeight, -1);
	ASSERT_NE(device, nullptr);
	EXPECT_EQ(deviceLost, 0);
}

TEST_F(BriselFrameDrawTest, ManyResolvesResetVideoMemory)
{
	// The reset is tied to this game option.
	gameOptions = GameOption_AutoResetTargets;
	ShowCircuit(0, 0, 10, 639, 447);
	AddTarget("A", 0, 640, 448);
	testing::internal::CaptureStdout();
	// 30 frames of 4 resolves each, counted after the frame rate's eight frames.
	for (int i = 0; i < 40 && !Brisel::RenderTargetCache.targets.empty(); ++i)
	{
		// Set again before each frame because the frame's chores lower it. The limit of 40 leaves
		// room for the 8 + 30 frames needed and still ends the loop if the reset does not come.
		Brisel::resolveCount = 5;
		OutputFrame(1);
	}
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("Brisel: video mem reset\n"), std::string::npos);
	EXPECT_TRUE(Brisel::RenderTargetCache.targets.empty());
	// Both drawing contexts must look up their targets again, since the ones they used are gone.
	EXPECT_EQ(drawContexts[0].needFrameCheck, 1);
	EXPECT_EQ(drawContexts[1].needDepthCheck, 1);
}

// A scratch folder that is the current folder while it lives.
class CurrentFolder
{
public:
	CurrentFolder()
	{
		// The process id keeps test runs going on at the same time out of one another's folder.
		m_path = std::filesystem::temp_directory_path() / ("brisel-snap-" + std::to_string(getpid()));
		std::filesystem::create_directories(m_path);
		// Has to be read before the change on the next line, or the way back would be lost.
		m_old = std::filesystem::current_path();
		std::filesystem::current_path(m_path);
	}
	~CurrentFolder()
	{
		// Leaves the folder before removing it, because a current folder cannot be removed on
		// every system.
		std::filesystem::current_path(m_old);
		std::filesystem::remove_all(m_path);
	}
	std::filesystem::path Path(const char* name) const { return m_path / name; }

private:
	std::filesystem::path m_path, m_old;
};

// A file that cannot be opened gives an empty vector, which the callers catch with their size
// checks before they index it.
std::vector<u8> ReadFile(const std::filesystem::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(BriselFrameDrawTest, APendingSnapshotIsSavedAfterThePresent)
{
	CurrentFolder folder;
	u32 now = 1000;
	static u32* clock = &now;
	u32 (*const savedClock)() = MillisecondClock;
	// The faked clock makes the life of a message exact: one added at 1000 expires at 1500, so it
	// still shows at 1400 and is gone at 1600.
	MillisecondClock = [] { return *clock; };
	ShowCircuit(0, 0, 10, 639, 447);

	// BMP with the option, under the name GSmakeSnapshot chose.
	settings.options |= Option_SnapshotBmp;
	snapshotPath = folder.Path("snap000.bmp").string();
	snapshotPending = true;
	OutputFrame(1);
	EXPECT_FALSE(snapshotPending);
	const std::vector<u8> bmp = ReadFile(snapshotPath);
	// 54 bytes are the two BMP headers, 14 and 40; width and height lie at offsets 18 and 22.
	ASSERT_GE(bmp.size(), 54u);
	EXPECT_EQ(bmp[0], 'B');
	EXPECT_EQ(bmp[1], 'M');
	s32 width, height;
	std::memcpy(&width, bmp.data() + 18, 4);
	std::memcpy(&height, bmp.data() + 22, 4);
	EXPECT_EQ(width, 640);
	// A BMP stored from the top row down has a negative height, and either order will do. The size
	// is that of the back buffer, not the 448 rows of the circuit.
	EXPECT_EQ(std::abs(height), 480);
	std::vector<OnScreenMessage> messages = OnScreenMessages();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0].text, "saved " + snapshotPath);
	EXPECT_EQ(messages[0].expires, 1500u);

	// JPEG otherwise; no name: "temp.jpg" in the current folder.
	settings.options &= ~Option_SnapshotBmp;
	snapshotPath.clear();
	snapshotPending = true;
	now = 1400;
	OutputFrame(1);
	const std::vector<u8> jpeg = ReadFile(folder.Path("temp.jpg"));
	ASSERT_GE(jpeg.size(), 4u);
	// A complete JPEG begins with the marker FF D8 and ends with FF D9, so a file cut short fails
	// on the last two bytes.
	EXPECT_EQ(jpeg[0], 0xff);
	EXPECT_EQ(jpeg[1], 0xd8);
	EXPECT_EQ(jpeg[jpeg.size() - 2], 0xff);
	EXPECT_EQ(jpeg[jpeg.size() - 1], 0xd9);
	messages = OnScreenMessages();
	ASSERT_EQ(messages.size(), 2u) << "the first message still shows at 1400";
	EXPECT_EQ(messages[1].text, "saved temp.jpg");

	// A file that cannot be written: dropped without a message.
	snapshotPath = folder.Path("no/such/folder.jpg").string();
	snapshotPending = true;
	now = 1600;
	OutputFrame(1);
	// The request is dropped on failure too, or it would be tried again at each vsync.
	EXPECT_FALSE(snapshotPending);
	messages = OnScreenMessages();
	ASSERT_EQ(messages.size(), 1u) << "the first one's time is over; no message for the failure";
	EXPECT_EQ(messages[0].text, "saved temp.jpg");
	MillisecondClock = savedClock;
}

TEST_F(BriselFrameDrawTest, EveryPresentedFrameGoesToTheCapture)
{
	CurrentFolder folder;
	std::optional<AviCodec> (*const savedChoose)(const char*) = ChooseCaptureCodec;
	// Takes the place of the codec choice. Uncompressed frames have a known size, which the check
	// of the file at the end relies on.
	ChooseCaptureCodec = [](const char*) { return std::optional<AviCodec>(AviCodec::Uncompressed); };
	testing::internal::CaptureStdout();
	const s32 started = SetupRecording(1);
	testing::internal::GetCapturedStdout();
	ASSERT_EQ(started, 1);
	ShowCircuit(0, 0, 10, 639, 447);
	frameSkipState = 2; // skipping just ended: one more frame withheld
	OutputFrame(1);
	EXPECT_EQ(CaptureWriter().FramesWritten(), 0) << "a withheld frame is not captured";
	OutputFrame(1);
	OutputFrame(1);
	EXPECT_EQ(CaptureWriter().FramesWritten(), 2);
	// A present that finds the device lost releases the device objects, and with them the capture.
	testing::internal::CaptureStdout();
	D3d9LoseDevice(device);
	OutputFrame(1);
	// Read before StopCapture, which would end a capture still running and hide the result.
	const bool stillCapturing = aviCapturing;
	StopCapture();
	testing::internal::GetCapturedStdout();
	EXPECT_FALSE(stillCapturing);
	ChooseCaptureCodec = savedChoose;
	// Two frames of 640 x 480 with 3 bytes a pixel are 1,843,200 bytes, and the headers make the
	// file larger than that.
	EXPECT_GT(std::filesystem::file_size(folder.Path("brisel.avi")), 2u * 640 * 480 * 3);
}

TEST_F(BriselFrameDrawTest, TheOverlaysAtTheirPlacesAndColours)
{
	// What the overlays draw must be what the text drawn there directly draws: record that first.
	auto reference = [](const std::vector<std::pair<std::string, std::pair<s32, D3DCOLOR>>>& texts, s32 y)
	{
		device->BeginScene();
		// The sprite collects the glyphs and draws them at End, so all the texts of one call come
		// out as one draw.
		osdSprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
		for (const auto& [text, place] : texts)
		{
			// The black copy one pixel to the right and down is the shadow. It goes first so that
			// the coloured text lies over it.
			DrawOsdText(text.c_str(), place.first + 1, y + 1, 0xff000000);
			DrawOsdText(text.c_str(), place.first, y, place.second);
		}
		osdSprite->End();
		device->EndScene();
		return Draws().back().vertices;
	};
	// The messages stand 15 pixels apart, the first at row 15 and the second at row 30.
	const std::vector<u8> messages = reference({{"one", {25, 0xffffff30}}}, 15);
	const std::vector<u8> second = reference({{"two", {25, 0xffffff30}}}, 30);
	const std::vector<u8> fps = reference({{FpsOverlayText(FrameRate()), {10, 0xffc0ffff}}}, 10);
	const std::vector<u8> snap = reference({{SnapshotOverlayText(FrameRate(), 1), {200, 0xffc0ffff}}}, 15);

	ShowCircuit(0, 0, 10, 639, 447);
	AddOnScreenMessage("one", 100000);
	AddOnScreenMessage("two", 100000);
	showFps = true;
	skipRequest = 1;
	snapshotPending = true;
	// A path that cannot be written keeps the pending snapshot from leaving a file behind.
	snapshotPath = "/nonexistent-folder/x.jpg";
	// Taken after the reference draws, so the indexes below count from the first draw of the frame
	// itself.
	const size_t before = Draws().size();
	OutputFrame(1);
	// Put back here because TearDown does not reset it.
	skipRequest = 0;
	const auto& draws = Draws();
	ASSERT_EQ(draws.size(), before + 3) << "the picture, the messages, the snapshot line with the rate";
	// The two messages go through one sprite: their glyphs in one draw.
	EXPECT_EQ(draws[before + 1].vertices.size(), messages.size() + second.size());
	EXPECT_TRUE(std::equal(messages.begin(), messages.end(), draws[before + 1].vertices.begin()));
	EXPECT_TRUE(std::equal(second.begin(), second.end(), draws[before + 1].vertices.begin() + messages.size()));
	// The snapshot line comes before the rate within the shared draw, and comparing the bytes
	// fixes that order too.
	std::vector<u8> overlays = snap;
	overlays.insert(overlays.end(), fps.begin(), fps.end());
	EXPECT_EQ(draws[before + 2].vertices, overlays);
}

TEST_F(BriselFrameDrawTest, TheTitleCountsTheDrawsOfEachVsync)
{
	u32 now = 5000;
	static u32* clock = &now;
	u32 (*const savedClock)() = MillisecondClock;
	MillisecondClock = [] { return *clock; };
	RestartTitle();
	drawStats = 0x100000 + 3;
	UpdateTitle(); // the first vsync: measured over 1 ms
	EXPECT_EQ(drawStats, 0u) << "taken at every vsync";
	// The rate is worked out for 16 frames: 16 * 1000 / 1 ms = 16000.
	EXPECT_FLOAT_EQ(FrameRate(), 16000.0f);
	for (int i = 0; i < 16; ++i)
	{
		now += 100; // 10 fps
		UpdateTitle();
	}
	// 16 vsyncs of 100 ms take 1600 ms, and 16 * 1000 / 1600 = 10.
	EXPECT_FLOAT_EQ(FrameRate(), 10.0f);
	MillisecondClock = savedClock;
	// Starts the measurement afresh, so times from the faked clock do not mix with those of the
	// real one.
	RestartTitle();
}
} // namespace
