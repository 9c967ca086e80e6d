// Brisel's GS register handlers: what each register stores, which writes flush which context, the vertex push
// and its kicks, TRXDIR, the events in the host's block and the frame-skip swap. The draw, the device, the CLUT
// state and the transfers are recorders here.

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "GifPaths.h"

namespace
{
using Events = std::vector<std::string>;

// Shared log of the recorders below, in call order, so comparing it with an expected list checks
// the order of calls as well as their number.
Events events;

// The argument is a zero-based context index, while the log counts from 1: c = 1 gives "flush 2".
void RecordFlush(s32 c)
{
	events.push_back("flush " + std::to_string(c + 1));
}
void RecordState()
{
	events.push_back("state");
}
// The kick table holds plain functions without arguments, so the primitive type is a template
// parameter, and each slot gets its own instance that can name itself.
template <u32 Type>
void RecordKick()
{
	events.push_back("kick " + std::to_string(Type));
	// The fan's own kick keeps the fan's first vertex in the ring.
	if (Type == 5)
		KeepFanStart();
}
void RecordConstant(u32 reg, const float* v)
{
	char text[96];
	// %g prints six significant digits, so a green of 128 / 255 = 0.50196078 appears as 0.501961
	// in the FOGCOL case. The fourth component is not logged.
	std::snprintf(text, sizeof(text), "c%u %g %g %g", reg, v[0], v[1], v[2]);
	events.push_back(text);
}
void RecordTex0(DrawContext& ctx, const u32* d)
{
	events.push_back("tex0 " + std::to_string(ctx.contextIndex + 1) + " " + std::to_string(d[0]));
}
void RecordTex2(DrawContext& ctx, const u32*)
{
	events.push_back("tex2 " + std::to_string(ctx.contextIndex + 1));
}
void RecordApply(DrawContext& ctx)
{
	// Clears the pending mark as part of applying, so a later register write in the same case does
	// not find this context pending again.
	ctx.tex0Pending = 0;
	events.push_back("apply " + std::to_string(ctx.contextIndex + 1));
}
void RecordHostLocal()
{
	events.push_back("host-local");
}
void RecordLocalHost()
{
	events.push_back("local-host");
}
void RecordLocalLocal()
{
	events.push_back("local-local");
}
// Reads d[0] and d[1] whatever the count says, so a caller must pass at least two words.
void RecordHwreg(const u32* d, u32 words)
{
	events.push_back("hwreg " + std::to_string(words) + " " + std::to_string(d[0]) + " " + std::to_string(d[1]));
}

u32 irqCount = 0;
// The calling convention is part of the callback's type: it has to match irqCallback here and the
// argument of GSirqCallback in the last test.
void __attribute__((stdcall)) CountIrq()
{
	++irqCount;
}

// The formats' records exist once the device has filled the block-layout texture.
void FillFormatRecords()
{
	// 128 texels of 4 bytes give the 512-byte pitch passed below; with 512 rows that makes 262144
	// bytes. The vector is static, so later calls fill the same memory again.
	static std::vector<u8> texture(128 * 4 * 512);
	Brisel::blockLayoutScale = 512;
	Brisel::InitBlockTables({128 * 4, texture.data()}, nullptr, Brisel::BlockTextureR32F);
}

// Runs the register handlers with everything they call replaced by recorders. The handlers work on
// globals, so SetUp puts each global the tests depend on into a known state and TearDown puts the
// function pointers back, or later tests would call the recorders.
class BriselRegisterTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// FRAME and ZBUF writes depend on the format records, so these have to exist before a test
		// writes either register.
		FillFormatRecords();
		InstallRegisterHandlers();
		ResetGsState();
		gameOptions = 0;
		settings.bilinear = 0;
		multithreadFlag = 0;
		frameSkipState = 10;
		// This cache lies outside what ResetGsState covers here. CLAMP compares its low word with
		// it, so a value left by an earlier test would add or swallow a flush.
		clampLowCache[0] = clampLowCache[1] = 0;
		texflushSeen = false;
		deviceLost = 0;
		// Must come before the assignments below, or TearDown would restore the recorders.
		std::memcpy(savedKicks, kickTable, sizeof(savedKicks));
		// The slot is the primitive type from PRIM's low three bits, 0 to 7; each slot needs the
		// recorder of its own number for the "kick N" texts to be right.
		kickTable[0] = &RecordKick<0>;
		kickTable[1] = &RecordKick<1>;
		kickTable[2] = &RecordKick<2>;
		kickTable[3] = &RecordKick<3>;
		kickTable[4] = &RecordKick<4>;
		kickTable[5] = &RecordKick<5>;
		kickTable[6] = &RecordKick<6>;
		kickTable[7] = &RecordKick<7>;
		Flush = &RecordFlush;
		SetPrimitiveState = &RecordState;
		SetPixelShaderConstant = &RecordConstant;
		Tex0Write = &RecordTex0;
		Tex2Write = &RecordTex2;
		ApplyPendingTex0 = &RecordApply;
		StartHostLocal = &RecordHostLocal;
		StartLocalHost = &RecordLocalHost;
		TransferLocalLocal = &RecordLocalLocal;
		TransferHostLocal = &RecordHwreg;
		events.clear();
	}
	void TearDown() override
	{
		std::memcpy(kickTable, savedKicks, sizeof(savedKicks));
		Flush = saved.flush;
		SetPrimitiveState = saved.state;
		SetPixelShaderConstant = saved.constant;
		Tex0Write = saved.tex0;
		Tex2Write = saved.tex2;
		ApplyPendingTex0 = saved.apply;
		StartHostLocal = saved.hostLocal;
		StartLocalHost = saved.localHost;
		TransferLocalLocal = saved.localLocal;
		TransferHostLocal = saved.hwreg;
		// The frame-skip tests fill this table by hand. Zeroing it returns it to the state
		// FrameSkipSwap(0) treats as nothing to restore, and the reinstall that follows undoes
		// handlers a test left swapped.
		std::memset(savedPackedHandlers, 0, sizeof(savedPackedHandlers));
		InstallRegisterHandlers();
		gameOptions = 0;
		settings.bilinear = 0;
		// The host block belongs to the test that set it, so neither the pointer nor the callback
		// is left for the next test.
		privRegs = nullptr;
		irqCallback = nullptr;
		multithreadFlag = 0;
		frameSkipState = 10;
		deviceLost = 0;
	}

	// Calls the table entry directly, low word first, without the range check of the PACKED A+D
	// path. The address must therefore be below 256, the size of the table.
	static void Ad(u32 address, u64 value)
	{
		const u32 d[2] = {static_cast<u32>(value), static_cast<u32>(value >> 32)};
		AdRegHandlers[address](d);
	}
	// The four words are one PACKED quadword, w0 lowest; the descriptor is the 4-bit register
	// number, 0 to 15.
	static void Packed(u32 descriptor, u32 w0, u32 w1, u32 w2, u32 w3)
	{
		const u32 d[4] = {w0, w1, w2, w3};
		PackedRegHandlers[descriptor](d);
	}
	// An A+D write through the PACKED A+D descriptor, as the GIF loop gives it.
	static void PackedAd(u32 address, u64 value)
	{
		// The data takes the first two words and the register address the third, which is where
		// the handler reads it and checks its range.
		Packed(0xe, static_cast<u32>(value), static_cast<u32>(value >> 32), address, 0);
	}
	// Swapping empties the log, so each comparison covers just the calls made since the previous
	// Take or clear.
	static Events Take()
	{
		Events taken;
		taken.swap(events);
		return taken;
	}

	KickRoutine savedKicks[8];
	// The initialisers run when the fixture is constructed, which is before SetUp, so they capture
	// the pointers while the recorders are not yet installed. Reading them inside SetUp after the
	// assignments would save the recorders instead.
	struct
	{
		void (*flush)(s32) = Flush;
		void (*state)() = SetPrimitiveState;
		void (*constant)(u32, const float*) = SetPixelShaderConstant;
		void (*tex0)(DrawContext&, const u32*) = Tex0Write;
		void (*tex2)(DrawContext&, const u32*) = Tex2Write;
		void (*apply)(DrawContext&) = ApplyPendingTex0;
		void (*hostLocal)() = StartHostLocal;
		void (*localHost)() = StartLocalHost;
		void (*localLocal)() = TransferLocalLocal;
		void (*hwreg)(const u32*, u32) = TransferHostLocal;
	} saved;
};

// References into the global contexts, so they show the current state after each ResetGsState.
// Index 0 is the context the log calls 1.
DrawContext& c1 = drawContexts[0];
DrawContext& c2 = drawContexts[1];

// ---------------------------------------------------------------------------------------------------------
// Stores

struct StoreCase
{
	const char* name;
	// The lambdas capture nothing and work on globals alone. The loop resets the state, runs the
	// writes, runs the check and compares the log last.
	std::function<void()> writes;
	std::function<void()> check;
	Events expected; // what the writes call: none of these flush
};

TEST_F(BriselRegisterTest, EachRegisterStoresItsFieldsWithoutAFlush)
{
	const StoreCase cases[] = {
		{"PACKED RGBAQ takes bytes 0, 4, 8, 12 and the Q of the last PACKED ST",
		 []
		 {
			 // ST has to come first, because PACKED RGBAQ has no Q of its own and takes the one ST
			 // latched. S shows the cleared low byte: 0x3F8001FF becomes 0x3F800100.
			 Packed(0x2, 0x3F8001FF, 0x400002FF, std::bit_cast<u32>(0.75f), 0);
			 // One byte is kept from each word: 0x1234511 gives 0x11, then 0x22, 0x33 and 0x44,
			 // which pack to 0x44332211 with the first word lowest.
			 Packed(0x1, 0x1234511, 0x22, 0xAB33, 0xFF44);
		 },
		 []
		 {
			 EXPECT_EQ(gs.rgba, 0x44332211u);
			 EXPECT_EQ(gs.newVertex.rgba, 0x44332211u);
			 EXPECT_EQ(gs.newVertex.q, 0.75f);
			 EXPECT_EQ(std::bit_cast<u32>(gs.newVertex.s), 0x3F800100u) << "ST clears the low 8 bits";
			 EXPECT_EQ(std::bit_cast<u32>(gs.newVertex.t), 0x40000200u);
		 },
		 {}},
		{"A+D RGBAQ carries its own Q",
		 [] { Ad(0x01, 0x3F00000080402010ull); },
		 []
		 {
			 EXPECT_EQ(gs.newVertex.rgba, 0x80402010u);
			 // The upper word of the value, 0x3F000000, is the float 0.5.
			 EXPECT_EQ(gs.newVertex.q, 0.5f);
			 EXPECT_EQ(gs.q, 1.0f) << "only PACKED ST sets the latched Q";
		 },
		 {}},
		{"A+D ST and both UV forms",
		 [] { Ad(0x02, 0x400001FF3F8000FFull); },
		 []
		 {
			 EXPECT_EQ(std::bit_cast<u32>(gs.newVertex.s), 0x3F800000u);
			 EXPECT_EQ(std::bit_cast<u32>(gs.newVertex.t), 0x40000100u);
		 },
		 {}},
		{"A+D UV",
		 [] { Ad(0x03, 0xFFFFFFFFFFFFFFFFull); },
		 []
		 {
			 EXPECT_EQ(gs.newVertex.u, 0x3FFF);
			 EXPECT_EQ(gs.newVertex.v, 0x3FFF);
		 },
		 {}},
		{"PACKED UV",
		 [] { Packed(0x3, 0xFFFF1234, 0xC0002345, 0, 0); },
		 []
		 {
			 // Each coordinate keeps 14 bits of its word: 0xC0002345 & 0x3FFF is 0x2345.
			 EXPECT_EQ(gs.newVertex.u, 0x1234);
			 EXPECT_EQ(gs.newVertex.v, 0x2345);
		 },
		 {}},
		{"PACKED XYZF2 with ADC adds the vertex without drawing",
		 [] { Packed(0x4, 0xFFFF1234, 0xFFFF5678, 0xF9ABCDEF, 0x000087F0); },
		 []
		 {
			 // X and Y are the low halves of words 0 and 1. Z is 24 bits from bit 4 of word 2, so
			 // 0xF9ABCDEF gives 0x9ABCDE. F is 8 bits from bit 4 of word 3, so 0x87F0 gives 0x7F,
			 // and its bit 15 is the ADC flag.
			 EXPECT_EQ(gs.vertices[0].x, 0x1234);
			 EXPECT_EQ(gs.vertices[0].y, 0x5678);
			 EXPECT_EQ(gs.vertices[0].z, 0x9ABCDEu);
			 EXPECT_EQ(gs.vertices[0].f, 0x7Fu);
			 EXPECT_EQ(gs.primIndex, 1);
			 EXPECT_EQ(gs.primCount, 0) << "a point is complete and dropped";
		 },
		 {}},
		{"PACKED XYZF3 and XYZ3 read the first 8 bytes as the A+D value",
		 []
		 {
			 Packed(0xc, 0x00200010, 0xAB123456, 0xFFFFFFFF, 0xFFFFFFFF);
			 Packed(0xd, 0x00400030, 0x87654321, 0xFFFFFFFF, 0xFFFFFFFF);
		 },
		 []
		 {
			 // Word 0 holds X and Y as halves. In XYZF3 word 1 splits into 24 bits of Z and 8 of
			 // fog; XYZ3 uses all 32 bits as Z. The second write lands in the next ring slot.
			 EXPECT_EQ(gs.vertices[0].x, 0x10);
			 EXPECT_EQ(gs.vertices[0].y, 0x20);
			 EXPECT_EQ(gs.vertices[0].z, 0x123456u);
			 EXPECT_EQ(gs.vertices[0].f, 0xABu);
			 EXPECT_EQ(gs.vertices[1].x, 0x30);
			 EXPECT_EQ(gs.vertices[1].z, 0x87654321u);
		 },
		 {}},
		{"FOG in both forms", [] { Ad(0x0a, 0xAB00000000000000ull); }, [] { EXPECT_EQ(gs.newVertex.f, 0xABu); }, {}},
		{"PACKED FOG", [] { Packed(0xa, ~0u, ~0u, ~0u, 0x00000CD0); }, [] { EXPECT_EQ(gs.newVertex.f, 0xCDu); }, {}},
		{"address 0x63 is a no-op entry, 0x64 lies outside the table",
		 []
		 {
			 // The check of this case is empty: what counts is that all three writes return and
			 // leave the log empty.
			 PackedAd(0x63, ~0ull);
			 PackedAd(0x64, ~0ull);
			 PackedAd(0x1ff, ~0ull);
		 },
		 [] {},
		 {}},
		{"XYOFFSET keeps OFX and OFY",
		 [] { Ad(0x19, 0xFFFF8765FFFF4321ull); },
		 []
		 {
			 // Each offset is the low half of its word: 0xFFFF4321 gives 0x4321. Address 0x19
			 // belongs to the second context, so the first stays at 0.
			 EXPECT_EQ(c2.offx, 0x4321);
			 EXPECT_EQ(c2.offy, 0x8765);
			 EXPECT_EQ(c1.offx, 0);
		 },
		 {}},
		{"MIPTBP1 and MIPTBP2",
		 []
		 {
			 Ad(0x34, 0x0FEDCBA987654321ull);
			 Ad(0x37, 0x0123456789ABCDEFull);
		 },
		 []
		 {
			 // The stored array holds the three 14-bit bases first and then the three 6-bit
			 // widths, although base and width alternate in the register. The memcmp depends on
			 // that order.
			 const u64 v1 = 0x0FEDCBA987654321ull, v2 = 0x0123456789ABCDEFull;
			 const u32 e1[6] = {u32(v1 & 0x3FFF),       u32((v1 >> 20) & 0x3FFF), u32((v1 >> 40) & 0x3FFF),
								u32((v1 >> 14) & 0x3F), u32((v1 >> 34) & 0x3F),   u32((v1 >> 54) & 0x3F)};
			 const u32 e2[6] = {u32(v2 & 0x3FFF),       u32((v2 >> 20) & 0x3FFF), u32((v2 >> 40) & 0x3FFF),
								u32((v2 >> 14) & 0x3F), u32((v2 >> 34) & 0x3F),   u32((v2 >> 54) & 0x3F)};
			 EXPECT_EQ(std::memcmp(c1.miptbp1, e1, sizeof(e1)), 0);
			 EXPECT_EQ(std::memcmp(c2.miptbp2, e2, sizeof(e2)), 0);
		 },
		 {}},
		{"DTHE, COLCLAMP, SCANMSK and DIMX",
		 []
		 {
			 Ad(0x45, ~0ull);
			 Ad(0x46, ~0ull);
			 Ad(0x22, ~0ull);
			 Ad(0x44, ~0ull);
		 },
		 []
		 {
			 EXPECT_EQ(gs.dthe, 1);
			 EXPECT_EQ(gs.colclamp, 1);
			 EXPECT_EQ(gs.scanmsk, 3);
		 },
		 {}},
		{"BITBLTBUF: DBW 0 is one page, SBW 0 stays 0",
		 [] { Ad(0x50, 0x3F003FFF3F003FFFull); },
		 []
		 {
			 EXPECT_EQ(gs.srcbufNew.bp, 0x3FFFu);
			 EXPECT_EQ(gs.srcbufNew.bw, 0u);
			 EXPECT_EQ(gs.srcbufNew.psm, 0x3Fu);
			 EXPECT_EQ(gs.dstbufNew.bp, 0x3FFFu);
			 EXPECT_EQ(gs.dstbufNew.bw, 64u);
			 EXPECT_EQ(gs.dstbufNew.psm, 0x3Fu);
		 },
		 {}},
		{"BITBLTBUF widths in pixels",
		 [] { Ad(0x50, 0x00050000130A0000ull); },
		 []
		 {
			 // Widths are in units of 64 pixels: the source field 0x0A gives 640 and the
			 // destination field 5 gives 320.
			 EXPECT_EQ(gs.srcbufNew.bw, 640u);
			 EXPECT_EQ(gs.srcbufNew.psm, 0x13u);
			 EXPECT_EQ(gs.dstbufNew.bw, 320u);
		 },
		 {}},
		{"TRXPOS and TRXREG latch until TRXDIR",
		 []
		 {
			 Ad(0x51, 0x7FFFFFFFFFFFFFFFull);
			 Ad(0x52, 0xFFFFFFFFFFFFFFFFull);
		 },
		 []
		 {
			 // Four 11-bit coordinates and the 2-bit direction; bits between the fields are set in
			 // the written value and must not leak into them.
			 const u32 pos[5] = {0x7FF, 0x7FF, 0x7FF, 0x7FF, 3};
			 EXPECT_EQ(std::memcmp(gs.trxposNew, pos, sizeof(pos)), 0);
			 EXPECT_EQ(gs.imageWnew, 0xFFF);
			 EXPECT_EQ(gs.imageHnew, 0xFFF);
			 // The active size stays 0, since only TRXDIR copies the latched values.
			 EXPECT_EQ(gs.imageW, 0);
		 },
		 {}},
		{"TEXCLUT applies pending TEX0s of context 1, then 2",
		 []
		 {
			 c1.tex0Pending = 1;
			 c2.tex0Pending = 1;
			 Ad(0x1c, 0xFFFFFFFFFFFFFFFFull);
		 },
		 []
		 {
			 EXPECT_EQ(gs.texclut[0], 63u * 64);
			 EXPECT_EQ(gs.texclut[1], 63u * 16);
			 EXPECT_EQ(gs.texclut[2], 0x3FFu);
		 },
		 {"apply 1", "apply 2"}},
		{"TEXCLUT without pending TEX0s",
		 [] { Ad(0x1c, 0x1041ull); },
		 []
		 {
			 // 0x1041 has a 1 in each field, at bits 0, 6 and 12. The first is scaled by 64 and
			 // the second by 16, while the third is stored as it is.
			 EXPECT_EQ(gs.texclut[0], 64u);
			 EXPECT_EQ(gs.texclut[1], 16u);
			 EXPECT_EQ(gs.texclut[2], 1u);
		 },
		 {}},
		{"TEX0 and TEX2 go to the texture state, TEXFLUSH marks itself",
		 []
		 {
			 PackedAd(0x06, 0x11);
			 Packed(0x7, 0x22, 0, 0, 0);
			 Ad(0x16, 0);
			 Ad(0x3f, 0);
		 },
		 [] { EXPECT_TRUE(texflushSeen); },
		 {"tex0 1 17", "tex0 2 34", "tex2 1"}},
		{"TEX1 outside normal bilinear mode stores every field",
		 [] { Ad(0x15, 0x00000AB000180365ull | 0x3FFull << 44); },
		 []
		 {
			 // The 12-bit K starts at bit 32 and only its upper 8 bits are kept: 0xAB0 becomes
			 // 0xAB. The 0x3FF at bit 44 lies above K and must not change any field.
			 const u32 lo = 0x00180365;
			 const u32 fields[7] = {lo & 1,        (lo >> 2) & 7,  (lo >> 5) & 1, (lo >> 6) & 7,
									(lo >> 9) & 1, (lo >> 19) & 3, 0xAB};
			 EXPECT_EQ(std::memcmp(c2.tex1, fields, sizeof(fields)), 0);
		 },
		 {}},
	};
	for (const StoreCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Each case starts from the reset state, so an expected zero in a check means the write
		// left that field alone.
		ResetGsState();
		events.clear();
		c.writes();
		c.check();
		EXPECT_EQ(Take(), c.expected);
	}
}

// ---------------------------------------------------------------------------------------------------------
// Flushes

struct FlushCase
{
	const char* name;
	std::function<void()> writes;
	Events expected;
	// Defaults to doing nothing, for cases where the log alone proves the point. Here it runs
	// after the log is compared.
	std::function<void()> check = [] {};
};

TEST_F(BriselRegisterTest, WritesFlushTheirContextOnlyWhenTheyChangeWhatWasDrawnWith)
{
	const FlushCase cases[] = {
		{"TEST compares bits 0-18 and keeps bits 0-31",
		 []
		 {
			 // The second write differs from the first only in bits 19 to 31, so it neither
			 // flushes nor stores, and context 1 keeps 1. In context 2 the same value changes bit
			 // 0 and all 32 bits are stored.
			 Ad(0x47, 0x1);
			 Ad(0x47, 0xFFF80001);
			 Ad(0x48, 0xFFF80001);
		 },
		 {"flush 1", "flush 2"},
		 []
		 {
			 EXPECT_EQ(c1.test, 1u);
			 EXPECT_EQ(c2.test, 0xFFF80001u);
		 }},
		{"ALPHA compares as written and stores 3 as 0, so a repeated 3 flushes again",
		 []
		 {
			 // 0xFF is four 2-bit fields of 3, each stored as 0, which leaves 0xAB00 with the
			 // fixed value on top. The repeated write no longer matches that and flushes. 0x24 has
			 // no field of 3, so its repeat matches 0x4424.
			 Ad(0x42, 0x000000AB000000FFull);
			 Ad(0x42, 0x000000AB000000FFull);
			 Ad(0x43, 0x0000004400000024ull);
			 Ad(0x43, 0x0000004400000024ull);
		 },
		 {"flush 1", "flush 1", "flush 2"},
		 []
		 {
			 EXPECT_EQ(c1.alpha, 0xAB00);
			 EXPECT_EQ(c2.alpha, 0x4424);
		 }},
		{"SCISSOR flushes on a change and marks the targets for a check",
		 []
		 {
			 Ad(0x40, 0x01DF000002370004ull);
			 Ad(0x40, 0x01DF000002370004ull);
		 },
		 {"flush 1"},
		 []
		 {
			 // Stored as left, top, right, bottom, each times 8: the left edge 4 becomes 32.
			 const s32 scissor[4] = {32, 0, 0x237 * 8, 0x1DF * 8};
			 EXPECT_EQ(std::memcmp(c1.scissor, scissor, sizeof(scissor)), 0);
			 EXPECT_EQ(c1.needFrameCheck, 1);
			 EXPECT_EQ(c2.needFrameCheck, 0);
		 }},
		{"CLAMP compares its low word and bits 32-43 with MAXV and MINV",
		 []
		 {
			 // MINV straddles the two words: 3 from bits 24-31 and 2 from bits 32-33 make 0x203.
			 // The repeat and the write that only sets bits 44-63 are ignored; flipping bit 40
			 // changes bit 6 of MAXV, 0x155 to 0x115, and gives the second flush.
			 const u64 v = 0x3ull << 24 | 0x2ull << 32 | 0x155ull << 34 | 0x123ull << 14 | 0x45ull << 4 | 0x6;
			 Ad(0x08, v);
			 Ad(0x08, v);
			 Ad(0x08, v | 0xFFFFFull << 44);
			 Ad(0x08, v ^ 1ull << 40);
		 },
		 {"flush 1", "flush 1"},
		 []
		 {
			 EXPECT_EQ(c1.clamp[0], 2u);
			 EXPECT_EQ(c1.clamp[1], 1u);
			 EXPECT_EQ(c1.clamp[2], 0x45u);
			 EXPECT_EQ(c1.clamp[3], 0x123u);
			 EXPECT_EQ(c1.clamp[4], 0x203u);
			 EXPECT_EQ(c1.clamp[5], 0x155u ^ 0x40u);
			 EXPECT_EQ(c1.clampValid, 0);
			 EXPECT_EQ(clampLowCache[0], 0x0348C456u);
		 }},
		{"TEX1 flushes in normal bilinear mode when MMAG or MMIN change",
		 []
		 {
			 settings.bilinear = 1;
			 c1.texVarsValid = 1;
			 // 0x20 sets MMAG and flushes. 0x21 adds only bit 0, which is stored without a flush.
			 // 0x1E1 sets MMIN, bits 6-8, to 7 and flushes again.
			 Ad(0x14, 0x20);
			 Ad(0x14, 0x21);
			 Ad(0x14, 0x1E1);
		 },
		 {"flush 1", "flush 1"},
		 []
		 {
			 EXPECT_EQ(c1.texVarsValid, 0);
			 EXPECT_EQ(c1.tex1[3], 7u);
		 }},
		{"TEX1 in forced bilinear mode never flushes",
		 []
		 {
			 settings.bilinear = 2;
			 Ad(0x14, 0x20);
			 Ad(0x15, 0x1E0);
		 },
		 {}},
		{"TEXA flushes both and clears both clamp set-ups on a change",
		 []
		 {
			 c1.clampValid = c2.clampValid = 1;
			 Ad(0x3b, 0x0000003300008011ull);
			 Ad(0x3b, 0x0000003300008011ull);
		 },
		 {"flush 1", "flush 2"},
		 []
		 {
			 // The fields are repacked: TA1 0x33 in the top byte, TA0 0x11 below it and bit 15 of
			 // the written value moved to bit 0.
			 EXPECT_EQ(gs.texa, 0x33110001u);
			 EXPECT_EQ(gs.ta0, static_cast<float>(0x11 / 255.0));
			 EXPECT_EQ(gs.ta1, static_cast<float>(0x33 / 255.0));
			 EXPECT_EQ(c1.clampValid, 0);
			 EXPECT_EQ(c2.clampValid, 0);
		 }},
		{"PABE and FBA flush both at every write",
		 []
		 {
			 Ad(0x49, 1);
			 Ad(0x49, 1);
			 // Address 0x4b is the second context's FBA. Only bit 0 of the 3 is kept and only that
			 // context changes, yet both are flushed.
			 Ad(0x4b, 3);
		 },
		 {"flush 1", "flush 2", "flush 1", "flush 2", "flush 1", "flush 2"},
		 []
		 {
			 EXPECT_EQ(gs.pabe, 1);
			 EXPECT_EQ(c2.fba, 1);
			 EXPECT_EQ(c1.fba, 0);
		 }},
		{"FOGCOL flushes both at every write and sets the fog colour constant",
		 []
		 {
			 // Red is the lowest byte: 0x00, 0x80 and 0xFF give 0, 0.501961 and 1 in the constant.
			 // The bits above 24 are not kept.
			 Ad(0x3d, 0xFF00000000FF8000ull);
			 Ad(0x3d, 0xFF00000000FF8000ull);
		 },
		 {"flush 1", "flush 2", "c23 0 0.501961 1", "flush 1", "flush 2", "c23 0 0.501961 1"},
		 [] { EXPECT_EQ(gs.fogcol, 0xFF8000u); }},
		{"FOGCOL on a lost device latches and flushes only",
		 []
		 {
			 deviceLost = 1;
			 Ad(0x3d, 0x123456);
		 },
		 {"flush 1", "flush 2"},
		 [] { EXPECT_EQ(gs.fogcol, 0x123456u); }},
		{"PRIM, PRMODE and PRMODECONT run the primitive-state step",
		 []
		 {
			 // Five writes lead to four state steps. PRIM's 0x7FF splits into type 7 and
			 // attributes 0xFF. The later PRMODE leaves 0x50 >> 3 = 0x0A in prim[0], and setting
			 // PRMODECONT back to 1 makes prim[1] the active set again.
			 Ad(0x00, 0x7FF);
			 Ad(0x1b, 0x7F8);
			 Ad(0x1a, 0);
			 Ad(0x1b, 0x50);
			 Ad(0x1a, 1);
		 },
		 {"state", "state", "state", "state"},
		 []
		 {
			 EXPECT_EQ(primRegs, &gs.prim[1]);
			 EXPECT_EQ(gs.prim[1].prim, 7);
			 EXPECT_EQ(gs.prim[1].attrs, 0xFF);
			 EXPECT_EQ(gs.prim[0].prim, 7);
			 EXPECT_EQ(gs.prim[0].attrs, 0x0A);
			 EXPECT_EQ(gs.prmodecontAc, 1);
		 }},
	};
	for (const FlushCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		ResetGsState();
		// ResetGsState does not stand in for these three: the cache, the bilinear mode and the
		// lost flag are changed by single cases and would carry over into the next one.
		clampLowCache[0] = clampLowCache[1] = 0;
		settings.bilinear = 0;
		deviceLost = 0;
		events.clear();
		c.writes();
		EXPECT_EQ(Take(), c.expected);
		c.check();
	}
}

TEST_F(BriselRegisterTest, FrameAndZbufKeepTheirBuffersAndFlushBothOnAChange)
{
	struct Case
	{
		u64 value;
		u32 fbp, fbw, fbh, psm, fbm;
	};
	// FBP x 32 blocks, FBW x 64 pixels; the height is what is left of 4 MB at this width, in 32-row steps.
	const Case frames[] = {
		{0x0000000000000A0000ull, 0, 640, 1024, 0, 0},     // 0x4000 x 64 / 640 = 1638 -> 1632 -> 1024
		{0x0000000000000A0100ull, 0x2000, 640, 800, 0, 0}, // 0x2000 x 64 / 640 = 819 -> 800
		// PSMCT16 at 0x2000 blocks, 320 wide: 1632 rows, doubled for 16 bits, at most 1024.
		{0x0000000002050100ull, 0x2000, 320, 1024, 2, 0},
		{0x0000123400000000ull, 0, 0, 0, 0, 0x1234},                  // FBW 0: height 0
		{0x00ABCDEF01140100ull, 0x2000, 20 * 64, 384, 1, 0xFFABCDEF}, // PSMCT24 forces FBM's top byte
	};
	for (size_t i = 0; i < std::size(frames); ++i)
	{
		const Case& c = frames[i];
		SCOPED_TRACE(i);
		ResetGsState();
		events.clear();
		// 0x4d is the second context's FRAME, but a change flushes both contexts. The last value
		// shows the height rule: 0x2000 * 64 / 1280 = 409, rounded down to a multiple of 32, is
		// 384.
		Ad(0x4d, c.value);
		const u32 expected[5] = {c.fbp, c.fbw, c.fbh, c.psm, c.fbm};
		EXPECT_EQ(std::memcmp(c2.frame, expected, sizeof(expected)), 0)
			<< c2.frame[0] << " " << c2.frame[1] << " " << c2.frame[2] << " " << c2.frame[3] << " " << std::hex
			<< c2.frame[4];
		const bool unchanged = c.value == 0;
		EXPECT_EQ(Take(), unchanged ? Events{} : (Events{"flush 1", "flush 2"}));
		EXPECT_EQ(c2.needFrameCheck, unchanged ? 0 : 1);
		// The same write again changes nothing, PSMCT24's forced mask included.
		Ad(0x4d, c.value);
		// For PSM 1 the repeat is expected to flush again: the stored mask is 0xFFABCDEF, not the
		// 0x00ABCDEF that was written.
		EXPECT_EQ(Take(), c.psm == 1 ? (Events{"flush 1", "flush 2"}) : Events{});
	}

	ResetGsState();
	events.clear();
	Ad(0x4e, 0x0000000131000123ull);
	EXPECT_EQ(Take(), (Events{"flush 1", "flush 2"}));
	// ZBP counts units of 32 blocks, as FBP does. The stored format is 0x30 plus the 4-bit field,
	// which is how 0x0A becomes 0x3A further down, where the depth mask shrinks to 16 bits.
	EXPECT_EQ(c1.zbp, 0x123 * 32);
	EXPECT_EQ(c1.zpsm, 0x31);
	EXPECT_EQ(c1.zmsk, 1);
	EXPECT_EQ(c1.depthMask, 0xFFFFFFFFu);
	EXPECT_EQ(c1.needDepthCheck, 1);
	Ad(0x4e, 0x0000000131000123ull);
	EXPECT_TRUE(Take().empty());
	Ad(0x4e, 0x000000000A000010ull); // PSMZ16S
	EXPECT_EQ(Take(), (Events{"flush 1", "flush 2"}));
	EXPECT_EQ(c1.zpsm, 0x3A);
	EXPECT_EQ(c1.depthMask, 0xFFFFu);
	// PSM 3 is 0x33, a depth format there is no record of: the write is ignored entirely.
	Ad(0x4f, 0x0000000103000001ull);
	EXPECT_TRUE(Take().empty());
	EXPECT_EQ(c2.zbp, 0);
	EXPECT_EQ(c2.zpsm, 0);
	EXPECT_EQ(c2.zmsk, 0);
	EXPECT_EQ(c2.needDepthCheck, 0);
}

TEST_F(BriselRegisterTest, SpecularHighlightsDropTextureWritesAndKicksOfContextsWithoutDepthWrites)
{
	for (bool option : {false, true})
	{
		SCOPED_TRACE(option);
		ResetGsState();
		// Cleared in each round, since the CLAMP write of 1 leaves its value here and the second
		// round would otherwise see no change.
		clampLowCache[1] = 0;
		gameOptions = option ? GameOption_SpecularHighlights : 0;
		settings.bilinear = 1;
		// Set directly, not through ZBUF, so that no flush or target check is involved. It makes
		// context 2 the one without depth writes.
		c2.zmsk = 1;
		events.clear();
		Ad(0x07, 5);
		Ad(0x09, 1);
		Ad(0x15, 0x20);
		// A sprite drawn with context 2; the two XYZ2 writes after it complete it. With the option
		// on, the state step still runs but the kick does not.
		Ad(0x00, 0x6 | GsPrim_CTXT << 3);
		Ad(0x05, 0);
		Ad(0x05, 0);
		Ad(0x06, 6); // context 1 writes depth
		const Events expected = option ? Events{"state", "tex0 1 6"}
									   : Events{"tex0 2 5", "flush 2", "flush 2", "state", "kick 6", "tex0 1 6"};
		EXPECT_EQ(Take(), expected);
		EXPECT_EQ(c2.tex1[2], option ? 0u : 1u);
		EXPECT_EQ(gs.primCount, 0) << "the sprite's vertices are dropped either way";
	}
}

// ---------------------------------------------------------------------------------------------------------
// Vertices

TEST_F(BriselRegisterTest, EachTypeKicksOnceItHasItsVerticesAndDropsWhatItUses)
{
	// Vertices needed {1, 2, 2, 3, 3, 3, 2, 255}, dropped {1, 2, 1, 3, 1, 1, 2, 0}: after six XYZ2 writes.
	struct Case
	{
		u32 type;
		u32 kicks;
		s32 count;
	};
	// A line strip needs 2 and drops 1, so it kicks at writes 2 to 6: 5 kicks with 1 vertex left.
	// Type 7 needs 255 and never kicks, so all 6 stay counted.
	const Case cases[] = {{0, 6, 0}, {1, 3, 0}, {2, 5, 1}, {3, 2, 0}, {4, 4, 2}, {5, 4, 2}, {6, 3, 0}, {7, 0, 6}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.type);
		ResetGsState();
		Ad(0x00, c.type);
		events.clear();
		for (int i = 0; i < 6; ++i)
			Ad(0x05, static_cast<u64>(i) << 4);
		EXPECT_EQ(Take(), Events(c.kicks, "kick " + std::to_string(c.type)));
		EXPECT_EQ(gs.primCount, c.count);
		// The fan is left out because keeping its first vertex changes how the index moves.
		if (c.type != 5)
		{
			EXPECT_EQ(gs.primIndex, 0) << "six vertices went round the ring twice";
		}
	}
}

TEST_F(BriselRegisterTest, AFanKeepsItsFirstVertexAcrossManyWritesOfBothKinds)
{
	for (bool kick : {false, true})
	{
		SCOPED_TRACE(kick);
		ResetGsState();
		// Moves the fan's start to slot 1, so the test fails if the first vertex is assumed to sit
		// in slot 0. The point's own kick is removed by the clear below.
		Ad(0x05, 0x99); // a vertex before the fan fills slot 0
		Ad(0x00, 5);
		ASSERT_EQ(gs.primStartIndex, 1);
		events.clear();
		for (u32 i = 1; i <= 12; ++i)
		{
			// XYZ2 kicks and XYZ3 does not, and the fan's first vertex must survive on both paths.
			Ad(kick ? 0x05 : 0x0d, i << 4);
			if (i >= 3)
			{
				// The ring always holds the fan's first vertex and the last two.
				std::vector<u16> xs = {gs.vertices[0].x, gs.vertices[1].x, gs.vertices[2].x};
				// The slots rotate, so only the set of X values is compared: after write 5 it is
				// 0x10, 0x40 and 0x50.
				std::sort(xs.begin(), xs.end());
				const std::vector<u16> expected = {0x10, static_cast<u16>((i - 1) << 4), static_cast<u16>(i << 4)};
				EXPECT_EQ(xs, expected) << i;
			}
		}
		// The first triangle needs three vertices and each later vertex adds one: 12 - 2 = 10.
		EXPECT_EQ(Take().size(), kick ? 10u : 0u);
	}
}

TEST_F(BriselRegisterTest, PackedXyz2DrawsUnlessAdcIsSet)
{
	Ad(0x00, 0);
	events.clear();
	// Bit 15 of the last word is ADC: this vertex takes slot 0 without a kick, so the next one
	// lands in slot 1, where its full 32-bit Z is checked.
	Packed(0x5, 1, 2, 3, 0x8000);
	Packed(0x5, 1, 2, 0xFFFFFFFF, 0);
	Packed(0x4, 1, 2, 3, 0x8000);
	Packed(0x4, 1, 2, 3, 0);
	EXPECT_EQ(Take(), (Events{"kick 0", "kick 0"}));
	EXPECT_EQ(gs.vertices[1].z, 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------------------------------------
// TRXDIR

TEST_F(BriselRegisterTest, TrxdirCopiesTheLatchesAndStartsItsDirection)
{
	struct Case
	{
		const char* name;
		s32 openBefore;
		u64 trxreg;
		u32 dir;
		s32 after;
		Events expected;
	};
	const Case cases[] = {
		{"host to local", -1, 0x0000000800000010ull, 0, 0, {"host-local"}},
		{"local to host", -1, 0x0000000800000010ull, 1, 1, {"local-host"}},
		{"local to local", -1, 0x0000000800000010ull, 2, 2, {"local-local"}},
		{"deactivated stays 3", -1, 0x0000000800000010ull, 3, 3, {}},
		{"RRW 0 opens nothing", -1, 0x0000000800000000ull, 0, -1, {}},
		{"RRH 0 opens nothing", -1, 0x0000000000000010ull, 1, -1, {}},
		{"a second TRXDIR closes an open host-to-local transfer", 0, 0x0000000800000010ull, 1, 1, {"local-host"}},
		{"an open local-to-host transfer is replaced", 1, 0x0000000800000010ull, 0, 0, {"host-local"}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ResetGsState();
		// Forces the state an earlier transfer would have left; -1 means none is open, and 0 to 3
		// are the TRXDIR directions.
		gs.imageTransfer = c.openBefore;
		Ad(0x50, 0x0013000A01020304ull);
		Ad(0x51, 0x0204010300050006ull);
		Ad(0x52, c.trxreg);
		events.clear();
		// Every bit above the two of the direction is set, to show that they are ignored.
		Ad(0x53, c.dir | 0xFFFFFFFCull);
		EXPECT_EQ(Take(), c.expected);
		EXPECT_EQ(gs.imageTransfer, c.after);
		// The latches are copied in every case, including those with a zero width or height that
		// open no transfer.
		EXPECT_EQ(gs.srcbuf.bp, 0x0304u);
		EXPECT_EQ(gs.srcbuf.bw, 2u * 64);
		EXPECT_EQ(gs.srcbuf.psm, 1u);
		EXPECT_EQ(gs.dstbuf.bp, 0x000Au);
		EXPECT_EQ(gs.dstbuf.bw, 0x13u * 64);
		const u32 pos[5] = {6, 5, 0x103, 0x204, 0};
		EXPECT_EQ(std::memcmp(gs.trxpos, pos, sizeof(pos)), 0);
		EXPECT_EQ(gs.imageW, static_cast<s32>(c.trxreg & 0xFFF));
		EXPECT_EQ(gs.imageH, static_cast<s32>((c.trxreg >> 32) & 0xFFF));
	}
}

TEST_F(BriselRegisterTest, HwregFeedsTwoWordsOnlyToAnOpenHostToLocalTransfer)
{
	for (s32 open : {-1, 0, 1, 2, 3})
	{
		SCOPED_TRACE(open);
		gs.imageTransfer = open;
		events.clear();
		Ad(0x54, 0x0000000200000001ull);
		EXPECT_EQ(Take(), open == 0 ? Events{"hwreg 2 1 2"} : Events{});
	}
}

// ---------------------------------------------------------------------------------------------------------
// Events in the host's block

TEST_F(BriselRegisterTest, SignalFinishAndLabelActOnTheHostBlock)
{
	struct Case
	{
		const char* name;
		u32 address;
		u64 value;
		// csr is the value put into gs.csr before the write, imr the mask word in the host block;
		// the fields after them are what the block and the interrupt counter must show.
		u32 csr, imr;
		u32 csrAfter, sigid, lblid, irqs;
	};
	const Case cases[] = {
		{"SIGNAL merges SIGID under IDMSK and sets CSR bit 0", 0x60, 0x0000FF00ABCDEF12ull, 1, 0, 1, 0x1111EF11,
		 0x22222222, 1},
		{"SIGNAL without the CSR bit still interrupts", 0x60, 0xFFFFFFFF00000000ull, 0, 0, 0, 0, 0x22222222, 1},
		{"SIGNAL under SIGMSK sets the bit and raises nothing", 0x60, 0, 1, 0x100, 1, 0x11111111, 0x22222222, 0},
		{"FINISH sets CSR bit 1", 0x61, 0, 2, 0, 2, 0x11111111, 0x22222222, 1},
		{"FINISH without the CSR bit", 0x61, 0, 1, 0, 0, 0x11111111, 0x22222222, 1},
		{"FINISH under FINISHMSK", 0x61, 0, 2, 0x200, 2, 0x11111111, 0x22222222, 0},
		{"SIGMSK does not mask FINISH", 0x61, 0, 0, 0x100, 0, 0x11111111, 0x22222222, 1},
		{"LABEL merges LBLID", 0x62, 0x00FF00FF12345678ull, 3, 0, 0, 0x11111111, 0x22342278, 0},
	};
	static u8 block[0x2000];
	privRegs = block;
	irqCallback = &CountIrq;
	for (bool threaded : {false, true})
		for (const Case& c : cases)
		{
			SCOPED_TRACE(c.name);
			SCOPED_TRACE(threaded);
			// A non-zero fill makes a stray write visible. The words the handlers use are then
			// set: CSR at 0x1000, IMR at 0x1010, SIGID at 0x1080 and LBLID at 0x1084.
			std::memset(block, 0x5A, sizeof(block));
			const u32 sig[2] = {0x11111111, 0x22222222};
			std::memcpy(block + 0x1080, sig, 8);
			const u32 zero = 0;
			std::memcpy(block + 0x1000, &zero, 4);
			std::memcpy(block + 0x1010, &c.imr, 4);
			u8 before[sizeof(block)];
			std::memcpy(before, block, sizeof(block));
			gs.csr = c.csr;
			multithreadFlag = threaded ? 1 : 0;
			irqCount = 0;
			Ad(c.address, c.value);
			// With the multithread flag set, the handler must leave the host block and the
			// interrupt callback alone.
			if (threaded)
			{
				EXPECT_EQ(std::memcmp(before, block, sizeof(block)), 0);
				EXPECT_EQ(irqCount, 0u);
				continue;
			}
			u32 csr, sigid, lblid;
			std::memcpy(&csr, block + 0x1000, 4);
			std::memcpy(&sigid, block + 0x1080, 4);
			std::memcpy(&lblid, block + 0x1084, 4);
			EXPECT_EQ(csr, c.csrAfter);
			// Only bits under the mask come from the write: 0x11111111 with ID 0xABCDEF12 under
			// 0xFF00 gives 0x1111EF11.
			EXPECT_EQ(sigid, c.sigid);
			EXPECT_EQ(lblid, c.lblid);
			EXPECT_EQ(irqCount, c.irqs);
			// Nothing else of the block changes.
			std::memcpy(block + 0x1000, before + 0x1000, 4);
			std::memcpy(block + 0x1080, before + 0x1080, 8);
			// The words that may change were just put back from the copy, so any remaining
			// difference is a write elsewhere in the block.
			EXPECT_EQ(std::memcmp(before, block, sizeof(block)), 0);
		}
}

// ---------------------------------------------------------------------------------------------------------
// Frame skipping

TEST_F(BriselRegisterTest, FrameSkippingSwapsTheDrawingHandlersUntilItEnds)
{
	// FrameSkipSwap(0) restores from this table, and SetUp does not fill it. Left at zero, the end
	// of skipping would restore nothing, as the next test shows.
	std::memcpy(savedPackedHandlers, PackedRegHandlers, sizeof(savedPackedHandlers));
	GsRegHandler ownPacked[16], ownAd[256];
	std::memcpy(ownPacked, PackedRegHandlers, sizeof(ownPacked));
	std::memcpy(ownAd, AdRegHandlers, sizeof(ownAd));

	FrameSkipSwap(1);
	// State 0 means skipping, 1 means it has just ended and a value above 1 allows a new start;
	// SetUp's 10 let this one through.
	EXPECT_EQ(frameSkipState, 0);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(PackedRegHandlers[i] == ownPacked[i], i == 6 || i == 7 || i == 14 || i == 11 || i == 15) << i;
	for (u32 i = 0; i < 256; ++i)
	{
		// CLAMP differs by route: address 0x08 keeps its handler, while PACKED descriptor 8 is
		// among the swapped ones above.
		const bool swapped = i <= 5 || i == 0xc || i == 0xd || i == 0x1a || i == 0x1b;
		EXPECT_EQ(AdRegHandlers[i] == ownAd[i], !swapped) << i;
	}
	// While skipping, vertices are dropped but textures, CLAMP through A+D and frames work.
	Ad(0x00, 3);
	for (int i = 0; i < 3; ++i)
		Ad(0x05, 0);
	Packed(0x6, 9, 0, 0, 0);
	PackedAd(0x08, 0x10);
	Ad(0x4c, 0x0A0000);
	// No "state" and no "kick 3": PRIM and the three vertices were swallowed. CLAMP accounts for
	// the first flush and FRAME for the last two.
	EXPECT_EQ(Take(), (Events{"tex0 1 9", "flush 1", "flush 1", "flush 2"}));
	EXPECT_EQ(gs.primIndex, 0);

	FrameSkipSwap(0);
	EXPECT_EQ(frameSkipState, 1);
	EXPECT_EQ(std::memcmp(PackedRegHandlers, ownPacked, sizeof(ownPacked)), 0);
	EXPECT_EQ(std::memcmp(AdRegHandlers, ownAd, sizeof(ownAd)), 0);

	// Right after skipping ended, a new request waits until the vsync has moved the state above 1.
	FrameSkipSwap(1);
	EXPECT_EQ(frameSkipState, 1);
	EXPECT_EQ(AdRegHandlers[0x05], ownAd[0x05]);
	// Plays the part of the vsync, which no test here runs.
	frameSkipState = 2;
	FrameSkipSwap(1);
	EXPECT_EQ(frameSkipState, 0);
	EXPECT_NE(AdRegHandlers[0x05], ownAd[0x05]);
	FrameSkipSwap(1);
	EXPECT_EQ(frameSkipState, 0) << "skip while skipping changes nothing";
	FrameSkipSwap(0);

	// Back to their own handlers: XYZ3 adds vertices without drawing, XYZ2 draws.
	ResetGsState();
	Ad(0x00, 3);
	events.clear();
	Ad(0x0d, 0);
	Ad(0x0d, 0);
	Ad(0x0d, 0);
	EXPECT_TRUE(Take().empty());
	Ad(0x05, 0);
	Ad(0x05, 0);
	Ad(0x05, 0);
	EXPECT_EQ(Take(), (Events{"kick 3"}));
}

TEST_F(BriselRegisterTest, WithoutGsinitTheEndOfSkippingLeavesTheTablesAlone)
{
	std::memset(savedPackedHandlers, 0, sizeof(savedPackedHandlers));
	FrameSkipSwap(1);
	const GsRegHandler skipped = PackedRegHandlers[0x5];
	FrameSkipSwap(0);
	// The state still moves to 1 although no handler was put back, so the null handlers stay until
	// TearDown reinstalls the tables.
	EXPECT_EQ(frameSkipState, 1);
	EXPECT_EQ(PackedRegHandlers[0x5], skipped);
	EXPECT_EQ(AdRegHandlers[0x05], &GsNullHandler);
}

// The tables are filled when the library loads: a SIGNAL sent before GSinit reaches the host's block.
TEST(BriselRegisterTables, TheHandlersWorkFromTheLibrarysLoad)
{
	// Works only through the library's exports and never calls GSinit, so the handlers can come
	// from nothing but the library's own loading.
	void* library = dlopen(BRISEL_SO, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(library, nullptr) << dlerror();
	auto setBaseMem = reinterpret_cast<GSsetBaseMemFn>(dlsym(library, "GSsetBaseMem"));
	auto setIrq = reinterpret_cast<GSirqCallbackFn>(dlsym(library, "GSirqCallback"));
	auto writeCsr = reinterpret_cast<GSwriteCSRFn>(dlsym(library, "GSwriteCSR"));
	auto transfer2 = reinterpret_cast<GSgifTransfer2Fn>(dlsym(library, "GSgifTransfer2"));
	ASSERT_TRUE(setBaseMem && setIrq && writeCsr && transfer2);
	static u8 block[0x2000];
	setBaseMem(block);
	irqCount = 0;
	setIrq(&CountIrq);
	// Lets the SIGNAL show its CSR bit, like the csr value of 1 in the host-block test; the
	// interrupt would come without it.
	writeCsr(1);
	// One PACKED A+D loop with EOP: SIGNAL with ID 0x1234 under IDMSK 0xffff.
	const u32 packet[8] = {0x8001, 0x10000000, 0xe, 0, 0x1234, 0xFFFF, 0x60, 0};
	// Two quadwords. The tag has NLOOP 1 and EOP in 0x8001, NREG 1 in the top four bits of the
	// next word and descriptor 0xe; the second quadword carries ID, mask and address 0x60.
	transfer2(packet, 2);
	u32 csr, sigid;
	std::memcpy(&csr, block + 0x1000, 4);
	std::memcpy(&sigid, block + 0x1080, 4);
	EXPECT_EQ(sigid, 0x1234u);
	EXPECT_EQ(csr, 1u);
	EXPECT_EQ(irqCount, 1u);
	EXPECT_EQ(dlclose(library), 0);
}
} // namespace
