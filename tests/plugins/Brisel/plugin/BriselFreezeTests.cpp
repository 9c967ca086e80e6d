// The savestate block: its layout, the round trip, the older version, the checks a block from a file goes
// through, what a load resets, and GSfreeze's answers.

#include <cstring>
#include <random>
#include <string>
#include <vector>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "BriselFreeze.h"
#include "BriselMemory.h"
#include "BriselRegisters.h"
#include "BriselTestSupport.h"
#include "GsLocalMemory.h"

namespace
{
// Builds a GS state by sending register packets, saves it into a byte block, edits or rebuilds
// that block at fixed offsets, loads it back and compares the resulting globals byte for byte. The
// state lives in globals such as GsLocalMemory, ClutCopy, gs and drawContexts, so the fixture
// resets it around each test and Take copies it for comparison. Flush and SetPixelShaderConstant
// are function pointers which the fixture aims at recorders, so that a test can read those calls
// from plain vectors. A refused block must leave the Snapshot taken just before the load
// unchanged.
constexpr u32 Vu1Bytes = 0x4000;
std::vector<float> fogConstants;
std::vector<s32> flushes;

// Keeps only the last fog colour set, because assign replaces the earlier one; constants for other
// registers are ignored.
void RecordConstant(u32 reg, const float* values)
{
	if (reg == FogColorRegister)
		fogConstants.assign(values, values + 4);
}
void RecordFlush(s32 context)
{
	flushes.push_back(context);
}

// The offset must leave four bytes inside the block, as nothing is checked here. The bytes are
// copied because the block is a plain byte array that holds no u32 object.
u32 Word(const std::vector<u8>& block, size_t offset)
{
	u32 value;
	std::memcpy(&value, block.data() + offset, 4);
	return value;
}
void SetWord(std::vector<u8>& block, size_t offset, u32 value)
{
	std::memcpy(block.data() + offset, &value, 4);
}

// The bound context is written but never read back: after a load none is bound until the next draw.
bool SameButTheBoundContext(std::vector<u8> a, std::vector<u8> b)
{
	// Both vectors were passed by value, so zeroing the word at byte 32 leaves the caller's blocks
	// as they were.
	SetWord(a, 32, 0);
	SetWord(b, 32, 0);
	return a == b;
}

// The saved bytes of a context, for comparing states.
std::vector<u8> ContextBytes(const DrawContext& context)
{
	const u8* bytes = reinterpret_cast<const u8*>(&context);
	return {bytes, bytes + DrawContextSavedBytes};
}

class BriselFreezeTest : public testing::Test
{
protected:
	void SetUp() override
	{
		gameOptions = 0;
		lastTag = 0;
		deviceLost = 0;
		// Static, so that the buffer handed to InitBlockTables is still there after this SetUp
		// returns and for the tests that follow.
		static std::vector<u8> texture(128 * 4 * 512);
		Brisel::blockLayoutScale = 512;
		Brisel::InitBlockTables({128 * 4, texture.data()}, nullptr, Brisel::BlockTextureR32F);
		InstallRegisterHandlers();
		ResetGsState();
		// The real functions are kept before the recorders replace them; TearDown puts them back,
		// or later tests in the same program would write into these vectors.
		savedFlush = Flush;
		savedConstant = SetPixelShaderConstant;
		Flush = &RecordFlush;
		SetPixelShaderConstant = &RecordConstant;
		fogConstants.clear();
		flushes.clear();
		clampLowCache[0] = clampLowCache[1] = 0;
	}
	void TearDown() override
	{
		Flush = savedFlush;
		SetPixelShaderConstant = savedConstant;
		// LoadResetsWhatIsRebuiltFromMemory points these at a plain int. They are cleared before
		// the reset so that no made-up target is left when a load failed to drop it.
		for (DrawContext& context : drawContexts)
			context.renderTarget = context.depthTarget = nullptr;
		ResetGsState();
	}

	// A state that the handlers could have left: every saved record has values away from the reset ones.
	void MakeState(u32 seed)
	{
		// The seed decides only GS memory and the CLUT copy. The register values below are the
		// same for every seed, so a test that must see a register come back from the block changes
		// it by hand after MakeState.
		std::mt19937 random(seed);
		for (u32 i = 0; i < GsMemorySize; i += 4)
		{
			const u32 v = random();
			std::memcpy(GsLocalMemory + i, &v, 4);
		}
		for (u32 i = 0; i < ClutCopySize; ++i)
			ClutCopy[i] = static_cast<u8>(random());
		GifStream packet;
		packet.AdTag(12)
			.Ad(0x00, 0x15)                                        // PRIM: sprite, context 1
			.Ad(0x3d, 0x123456)                                    // FOGCOL
			.Ad(0x4c, 0xFFull << 32 | 2u << 24 | 10u << 16 | 0x40) // FRAME_1
			.Ad(0x4f, 0x31000080)                                  // ZBUF_2
			.Ad(0x06, 0x0000000394218000ull)                       // TEX0_1
			.Ad(0x08, 0x12345)                                     // CLAMP_1
			.Ad(0x18, 0x00100020)                                  // XYOFFSET_1
			.Ad(0x42, 0x44)                                        // ALPHA_1
			.Ad(0x50, 0x12340000ull << 32 | 0x0200)                // BITBLTBUF
			.Ad(0x51, 0x0004000300020001ull)                       // TRXPOS
			.Ad(0x52, 0x0000002000000010ull)                       // TRXREG: 16 x 32
			.Ad(0x01, 0x80402010);                                 // RGBAQ
		// Going through the GIF path lets the register handlers fill gs and the contexts, so the
		// saved fields hold values that the load's checks have to accept.
		GSgifTransfer2(packet.Data(), packet.Qwc());
		// A PACKED tag cut after its first register: the path continues inside the tag after a load.
		GifStream cut;
		// The tag asks for 2 loops of 3 descriptors (1, 4, 5) but only one quadword follows. A
		// path that was between packets is left with nloop 2, regIndex 4 (one descriptor of four
		// bits done) and nregBits 12.
		cut.Tag(2, true, GifFlg_Packed, 3, 0x541).Qword(0x11, 0x22);
		GSgifTransfer3(cut.Data(), cut.Qwc());
		// Set by hand, since the packets above send no vertex and make no draw that would fill the
		// vertex or bind a context.
		gs.vertices[1].x = 0x1234;
		boundContextIndex = 1;
	}

	// The fill shows which bytes the save leaves alone. Two saves compared with each other must
	// use the same fill, or they would differ in those gaps.
	std::vector<u8> Save(u8 fill = 0xA5)
	{
		std::vector<u8> block(FreezeBlockSize, fill);
		SaveFreezeBlock(block.data());
		return block;
	}

	bool Load(const std::vector<u8>& block) { return LoadFreezeBlock(block.data(), static_cast<s32>(block.size())); }

	// What a load must leave alone when it refuses a block.
	struct Snapshot
	{
		// The contexts are kept at their full size, host pointers included, while ContextBytes
		// takes only the part that goes into a block. A refused load may not touch the rest
		// either.
		std::vector<u8> memory, clut, gsBytes, contexts[2];
		s32 bound;
		GsPrimAttributes* prim;
	};
	Snapshot Take() const
	{
		Snapshot s;
		s.memory.assign(GsLocalMemory, GsLocalMemory + GsMemorySize);
		s.clut.assign(ClutCopy, ClutCopy + ClutCopySize);
		const u8* g = reinterpret_cast<const u8*>(&gs);
		s.gsBytes.assign(g, g + sizeof(gs));
		for (s32 i = 0; i < 2; ++i)
		{
			const u8* c = reinterpret_cast<const u8*>(&drawContexts[i]);
			s.contexts[i].assign(c, c + sizeof(DrawContext));
		}
		s.bound = boundContextIndex;
		// The address is kept, not the attributes behind it: those are already in gsBytes, but
		// which set primRegs selects is not.
		s.prim = primRegs;
		return s;
	}
	static bool Same(const Snapshot& a, const Snapshot& b)
	{
		return a.memory == b.memory && a.clut == b.clut && a.gsBytes == b.gsBytes && a.contexts[0] == b.contexts[0] &&
			   a.contexts[1] == b.contexts[1] && a.bound == b.bound && a.prim == b.prim;
	}

	void (*savedFlush)(s32) = nullptr;
	void (*savedConstant)(u32, const float*) = nullptr;
};

TEST_F(BriselFreezeTest, BlockHoldsEveryRecordAtItsOffsetAndLeavesTheGapsAlone)
{
	MakeState(1);
	// Drops whatever MakeState's packets recorded, so that the list checked at the end holds only
	// the flushes made by Save.
	flushes.clear();
	const std::vector<u8> block = Save(0xA5);
	EXPECT_EQ(std::memcmp(block.data(), "Brisel", 7), 0);
	// The name takes bytes 0 to 6 with its ending zero, the version word starts at 16 and the
	// bound context at 32. These four bytes are the first and last of the two gaps between them.
	for (size_t gap : {7u, 15u, 20u, 31u})
		EXPECT_EQ(block[gap], 0xA5) << "byte " << gap << " is not written";
	EXPECT_EQ(Word(block, 16), 0xaa000005u);
	EXPECT_EQ(Word(block, 32), 1u) << "the bound context";
	EXPECT_EQ(Word(block, 36), 260u);
	EXPECT_EQ(std::memcmp(block.data() + 40, GsLocalMemory, GsMemorySize), 0);
	EXPECT_EQ(std::memcmp(block.data() + 0x400028, ClutCopy, 1024), 0);
	// The offsets follow from the sizes: 40 header bytes and 4 MiB of memory end at 0x400028, 1024
	// CLUT bytes end at 0x400428, and the 4-byte size word puts gs at 0x40042c. Its 464 bytes end
	// at 0x4005fc, and two contexts of 260 bytes end at 0x400804.
	EXPECT_EQ(Word(block, 0x400428), 464u);
	EXPECT_EQ(std::memcmp(block.data() + 0x40042c, &gs, 464), 0);
	EXPECT_EQ(Word(block, 0x40042c + 0x0a0), 0x123456u) << "FOGCOL inside gs";
	// The two contexts are compared around bytes 0xa0 to 0xc3, which hold host pointers, the
	// context index and the vertex count.
	EXPECT_EQ(std::memcmp(block.data() + 0x4005fc, &drawContexts[0], 0xa0), 0) << "context 1 up to its draw fields";
	EXPECT_EQ(std::memcmp(block.data() + 0x400700 + 0xc4, &drawContexts[1].zbp, 260 - 0xc4), 0);
	for (size_t i = 0x400804; i < block.size(); ++i)
		ASSERT_EQ(block[i], 0xA5) << "the last 40 bytes are not written: " << i;
	EXPECT_EQ(flushes, (std::vector<s32>{0, 1})) << "gathered primitives are drawn before the state is saved";
}

TEST_F(BriselFreezeTest, SaveLoadSaveGivesTheSameBytesAndTheSameState)
{
	MakeState(2);
	const Snapshot before = Take();
	const std::vector<u8> first = Save();
	// Another state in between, so that the load has everything to put back.
	MakeState(3);
	// MakeState sends the same registers for every seed, so the loop count is cleared here; the 2
	// expected below then has to come from the block.
	gs.path[2].nloop = 0;
	ASSERT_TRUE(Load(first));
	EXPECT_EQ(std::memcmp(GsLocalMemory, before.memory.data(), GsMemorySize), 0);
	EXPECT_EQ(std::memcmp(ClutCopy, before.clut.data(), 1024), 0);
	EXPECT_EQ(std::memcmp(&gs, before.gsBytes.data(), sizeof(gs)), 0);
	EXPECT_EQ(gs.path[2].nloop, 2u) << "a packet cut by the save continues after the load";
	EXPECT_EQ(gs.path[2].regIndex, 4u);
	// primRegs is a pointer outside gs, so copying the record back is not enough: the load has to
	// aim it again from the loaded state.
	EXPECT_EQ(primRegs, &gs.prim[1]);
	const std::vector<u8> second = Save();
	EXPECT_TRUE(SameButTheBoundContext(second, first));
	EXPECT_EQ(Word(second, 32), 0xFFFFFFFFu) << "the context bound at the save is not read back";
}

TEST_F(BriselFreezeTest, LoadResetsWhatIsRebuiltFromMemory)
{
	MakeState(4);
	const std::vector<u8> block = Save();
	static int target;
	for (DrawContext& context : drawContexts)
	{
		// Each field gets the opposite of what a load should leave, so that a field the load
		// forgot fails the checks below. The address of the int only serves as a pointer that is
		// not null and is never followed here.
		context.renderTarget = context.depthTarget = &target;
		context.clampValid = context.texVarsValid = context.targetsBound = 1;
		context.needFrameCheck = context.needDepthCheck = 0;
		context.latchedTex0[0] = 0x1234;
	}
	boundContextIndex = 0;
	clampLowCache[0] = clampLowCache[1] = 0x777;
	flushes.clear();
	// Cleared so that both the register and the shader constant checked below must come from the
	// block. For 0x123456 red is the low byte, 0x56, and the fourth component is 0.
	gs.fogcol = 0;
	ASSERT_TRUE(Load(block));
	for (s32 i = 0; i < 2; ++i)
	{
		const DrawContext& c = drawContexts[i];
		SCOPED_TRACE(i);
		EXPECT_EQ(c.renderTarget, nullptr) << "targets dropped";
		EXPECT_EQ(c.depthTarget, nullptr);
		EXPECT_EQ(c.needFrameCheck, 1);
		EXPECT_EQ(c.needDepthCheck, 1);
		EXPECT_EQ(c.clampValid, 0);
		EXPECT_EQ(c.texVarsValid, 0);
		EXPECT_EQ(c.targetsBound, 0);
		EXPECT_EQ(c.tex0Pending, 1);
		EXPECT_EQ(c.latchedTex0[0], 0u);
		EXPECT_EQ(c.latchedTex0[1], 0u);
		EXPECT_EQ(c.contextIndex, i);
		EXPECT_EQ(c.vertexData, nullptr);
		EXPECT_EQ(c.vertexCount, 0);
	}
	EXPECT_EQ(boundContextIndex, -1);
	EXPECT_EQ(clampLowCache[0], 0u);
	EXPECT_EQ(clampLowCache[1], 0u);
	EXPECT_EQ(gs.fogcol, 0x123456u);
	EXPECT_EQ(fogConstants, (std::vector<float>{0x56 / 255.0f, 0x34 / 255.0f, 0x12 / 255.0f, 0}))
		<< "the loaded fog colour is set again";
	EXPECT_EQ(flushes, (std::vector<s32>{0, 1}));
}

// A block from a file: the header and the sizes it declares.
TEST_F(BriselFreezeTest, HeaderAndSizesDecideWhetherABlockIsRead)
{
	MakeState(5);
	const std::vector<u8> saved = Save();
	const u32 savedFog = gs.fogcol;
	struct Case
	{
		const char* name;
		void (*change)(std::vector<u8>&);
		bool good;
	};
	// The sizes are chosen to catch sums that wrap in 32 bits: 0x40042c + 0xFFFFFFF0 gives
	// 0x40041c, which looks inside the block, and twice 0x80000000 gives 0. The shortest good
	// length is 0x400804, as the 40 unused bytes at the end are not needed. Only the six letters
	// of the name count, so other text after them is accepted.
	const Case cases[] = {
		{"as saved", [](std::vector<u8>&) {}, true},
		{"Brisel and other text", [](std::vector<u8>& b) { std::memcpy(b.data(), "BriselXYZ", 9); }, true},
		{"five letters", [](std::vector<u8>& b) { b[5] = 'L'; }, false},
		{"version 6", [](std::vector<u8>& b) { SetWord(b, 16, 0xaa000006); }, false},
		{"version 3", [](std::vector<u8>& b) { SetWord(b, 16, 0xaa000003); }, false},
		{"one byte short of its contexts", [](std::vector<u8>& b) { b.resize(0x400804 - 1); }, false},
		{"gs size past the end", [](std::vector<u8>& b) { SetWord(b, 0x400428, 0xFFFFFFF0u); }, false},
		{"context size past the end", [](std::vector<u8>& b) { SetWord(b, 36, 0x80000000u); }, false},
		{"shorter than the gs size word", [](std::vector<u8>& b) { b.resize(0x400429); }, false},
		{"only a header", [](std::vector<u8>& b) { b.resize(39); }, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<u8> block = saved;
		c.change(block);
		const bool good = c.good;
		// Differs from the saved colour, so a good load shows in this one field, while a refused
		// one must leave the 1 in place with everything else.
		gs.fogcol = 0x1;
		const Snapshot before = Take();
		EXPECT_EQ(Load(block), good);
		if (good)
			EXPECT_EQ(gs.fogcol, savedFog);
		else
			EXPECT_TRUE(Same(before, Take())) << "a bad block changes nothing";
	}
}

TEST_F(BriselFreezeTest, VersionFourHasNoGsSizeWord)
{
	MakeState(6);
	const std::vector<u8> saved = Save();
	const Snapshot state = Take();
	// The same records in the earlier form: gs straight at 0x400428, the contexts after it.
	std::vector<u8> old(saved.begin(), saved.begin() + 0x400428);
	// Without the size word each later record sits 4 bytes lower: gs at 0x400428, the contexts at
	// 0x4005f8 and 0x4006fc, and the block ends at 0x400800.
	SetWord(old, 16, 0xaa000004);
	old.insert(old.end(), saved.begin() + 0x40042c, saved.begin() + 0x400804);
	MakeState(7);
	ASSERT_TRUE(Load(old));
	EXPECT_EQ(std::memcmp(&gs, state.gsBytes.data(), sizeof(gs)), 0);
	EXPECT_EQ(ContextBytes(drawContexts[1]), std::vector<u8>(saved.begin() + 0x400700, saved.begin() + 0x400804));
	EXPECT_TRUE(SameButTheBoundContext(Save(), saved));
}

TEST_F(BriselFreezeTest, LargerRecordsAreReadUpToTheirSizeHereAndTheRestSkipped)
{
	MakeState(8);
	const std::vector<u8> saved = Save();
	// gs of 480 bytes and contexts of 300: 16 and 40 bytes of something newer after each record.
	std::vector<u8> newer(saved.begin(), saved.begin() + 0x400428);
	// Word 36 is the step from one context to the next. With gs at 480 bytes the contexts start at
	// 0x40060c and 0x400738, so a load that stepped by its own 464 and 260 would read the 0xEE
	// filler as fields.
	SetWord(newer, 36, 300);
	newer.resize(newer.size() + 4);
	SetWord(newer, 0x400428, 480);
	newer.insert(newer.end(), saved.begin() + 0x40042c, saved.begin() + 0x4005fc);
	newer.insert(newer.end(), 16, 0xEE);
	for (s32 i = 0; i < 2; ++i)
	{
		newer.insert(newer.end(), saved.begin() + 0x4005fc + 260 * i, saved.begin() + 0x4005fc + 260 * (i + 1));
		newer.insert(newer.end(), 40, 0xEE);
	}
	MakeState(9);
	ASSERT_TRUE(Load(newer));
	EXPECT_TRUE(SameButTheBoundContext(Save(), saved));
	// Smaller records: gs of 0x100 bytes leaves the rest of gs zero.
	std::vector<u8> smaller(saved.begin(), saved.begin() + 0x400428);
	// Makes room for the size word, which SetWord then writes at 0x400428; the 0x100 bytes of gs
	// must follow directly after it.
	smaller.resize(smaller.size() + 4);
	SetWord(smaller, 0x400428, 0x100);
	smaller.insert(smaller.end(), saved.begin() + 0x40042c, saved.begin() + 0x40042c + 0x100);
	smaller.insert(smaller.end(), saved.begin() + 0x4005fc, saved.begin() + 0x400804);
	ASSERT_TRUE(Load(smaller));
	// The path 3 record (0x1b0) and imageTransfer (0x150) lie past the 0x100 bytes supplied, so
	// they must be zero and not keep what the previous load left there. prmodecontAc at 0x94 lies
	// inside and is still read.
	EXPECT_EQ(gs.path[2].mode, 0u);
	EXPECT_EQ(gs.imageTransfer, 0) << "zeroed, then copied";
	EXPECT_EQ(gs.prmodecontAc, 1);
}

// Fields that index a table, a ring or memory: a value the handlers could never have stored makes the block bad.
TEST_F(BriselFreezeTest, FieldsTheHandlersCouldNotHaveStoredMakeTheBlockBad)
{
	MakeState(10);
	const std::vector<u8> saved = Save();
	// Starts of gs and of the two contexts in a version 5 block; a case adds the field's offset
	// within its record.
	constexpr size_t G = 0x40042c, C1 = 0x4005fc, C2 = 0x400700;
	struct Case
	{
		const char* name;
		size_t offset;
		u32 value;
		u32 bytes; // 4, 2 or 1
		bool good;
	};
	// Most cases stand just inside or outside a limit. A descriptor takes four bits, so nregBits
	// may reach 64 for sixteen of them, but 68 is too many and 6 is no whole number. The saved
	// path 3 has nregBits 12, which makes regIndex 12 one past its last descriptor. The final
	// three cases load whatever they hold, because a load sets those fields itself.
	const Case cases[] = {
		{"primIndex 2", G + 0x08c, 2, 4, true},
		{"primIndex 3", G + 0x08c, 3, 4, false},
		{"primIndex -1", G + 0x08c, 0xFFFFFFFF, 4, false},
		{"primStartIndex -2", G + 0x090, 0xFFFFFFFE, 4, false},
		{"prmodecontAc 2", G + 0x094, 2, 4, false},
		{"prim type 8", G + 0x0d0, 8, 2, false},
		{"path 3 mode 4", G + 0x1b0, 4, 4, true},
		{"path 3 mode 5", G + 0x1b0, 5, 4, false},
		{"path 3 regIndex at nregBits", G + 0x1b4, 12, 4, false},
		{"path 3 regIndex not a descriptor", G + 0x1b4, 2, 4, false},
		{"path 3 nregBits 64", G + 0x1c8, 64, 4, true},
		{"path 3 nregBits 68", G + 0x1c8, 68, 4, false},
		{"path 3 nregBits 6", G + 0x1c8, 6, 4, false},
		{"path 3 PACKED without descriptors", G + 0x1c8, 0, 4, false},
		{"imageTransfer 3", G + 0x150, 3, 4, true},
		{"imageTransfer 4", G + 0x150, 4, 4, false},
		{"imageTransfer -2", G + 0x150, 0xFFFFFFFE, 4, false},
		{"dstbuf psm 64", G + 0x0f0 + 8, 64, 4, false},
		{"dstbuf width 65", G + 0x0f0 + 4, 65, 4, false},
		{"trxpos dx 2048", G + 0x120 + 8, 2048, 4, false},
		{"imageW 4096", G + 0x154, 4096, 4, false},
		{"imageEndY negative", G + 0x168, 0xFFFFFFFF, 4, false},
		{"texclut CBW 4096", G + 0x108, 4096, 4, false},
		{"tex0.psm PSMT8", C1 + 0x28, 0x13, 1, true},
		{"tex0.psm 9", C1 + 0x28, 9, 1, false},
		{"tex0.psm 0x3f", C1 + 0x28, 0x3f, 1, false},
		{"tex0.tw 1024", C1 + 0x24, 1024, 2, true},
		{"tex0.tw 3", C1 + 0x24, 3, 2, false},
		{"tex0.th 2048", C2 + 0x26, 2048, 2, false},
		{"tex0.th 0", C2 + 0x26, 0, 2, false},
		{"tex0.tbw 0", C2 + 0x1c, 0, 4, false},
		{"tex0.csa 16 for a 32-bit CLUT", C1 + 0x2d, 16, 1, false},
		{"tex0.cpsm 3", C1 + 0x2b, 3, 1, false},
		{"zpsm 0x31", C2 + 0xc6, 0x31, 1, true},
		{"zpsm 0x33", C2 + 0xc6, 0x33, 1, false},
		{"zpsm 0x02", C2 + 0xc6, 0x02, 1, false},
		{"frame psm 64", C1 + 0xc8 + 12, 64, 4, false},
		{"frame height 1025", C1 + 0xc8 + 8, 1025, 4, false},
		{"clamp MAXU 0x400", C1 + 0x84 + 12, 0x400, 4, false},
		{"a host pointer is dropped", C1 + 0xa0, 0x12345678, 4, true},
		{"vertexCount is dropped", C2 + 0xbc, 0x7FFFFFFF, 4, true},
		{"another contextIndex is dropped", C2 + 0xb0, 7, 4, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<u8> block = saved;
		// Copies the low bytes of the value, so a one- or two-byte field is changed without
		// touching its neighbours.
		std::memcpy(block.data() + c.offset, &c.value, c.bytes);
		// Another seed than the saved block, so a refused load that had already copied memory or
		// the CLUT would show in the comparison.
		MakeState(11);
		const Snapshot before = Take();
		EXPECT_EQ(Load(block), c.good);
		if (!c.good)
		{
			EXPECT_TRUE(Same(before, Take())) << "the state stays as it was";
			continue;
		}
		EXPECT_EQ(drawContexts[0].clampTextures[0], nullptr);
		EXPECT_EQ(drawContexts[1].vertexCount, 0);
		EXPECT_EQ(drawContexts[1].contextIndex, 1);
	}
}

// Random values in the saved records: a block is either refused with nothing changed, or loaded into a state on
// which packets, vertices and transfers run without reaching outside any buffer.
TEST_F(BriselFreezeTest, FuzzedBlocksNeverCrashAndABadOneChangesNothing)
{
	MakeState(12);
	const std::vector<u8> saved = Save();
	// Only gs and the contexts are changed. The header and both size words stay good, so the field
	// checks alone decide whether a block is refused.
	constexpr size_t RecordsStart = 0x40042c, RecordsEnd = 0x400804;
	// A fixed seed repeats the same blocks on every run, so a failing trial number can be
	// reproduced.
	std::mt19937 random(157);
	u32 loaded = 0, refused = 0;
	std::vector<u8> block;
	for (s32 trial = 0; trial < 250; ++trial)
	{
		block = saved;
		const s32 changes = 1 + static_cast<s32>(random() % 6);
		for (s32 k = 0; k < changes; ++k)
		{
			const size_t offset = RecordsStart + (random() % ((RecordsEnd - RecordsStart) / 4)) * 4;
			u32 value;
			// Four kinds of value: any word, a small number up to 69 that falls around limits such
			// as 64, a single bit, and 0 down to -3. Fully random words alone would nearly always
			// be refused and leave the loaded state untested.
			switch (random() % 4)
			{
				case 0: value = random(); break;
				case 1: value = random() % 70; break;
				case 2: value = 1u << (random() % 32); break;
				default: value = static_cast<u32>(-static_cast<s32>(random() % 4)); break;
			}
			SetWord(block, offset, value);
		}
		// The records alone (every field random) now and then.
		if (trial % 50 == 0)
			for (size_t offset = RecordsStart; offset < RecordsEnd; offset += 4)
				SetWord(block, offset, random());
		ResetGsState();
		const Snapshot before = Take();
		if (!Load(block))
		{
			++refused;
			ASSERT_TRUE(Same(before, Take())) << "trial " << trial;
			continue;
		}
		++loaded;
		// Whatever the paths were in the middle of, then packets of random registers.
		std::vector<u32> data(Vu1Bytes / 4);
		for (u32& word : data)
			word = random();
		// The mask is 0x3e80, so the start is a multiple of 128 and at most 16000, which leaves at
		// least 24 quadwords before the end of the 16 KiB.
		GSgifTransfer1(data.data(), (Vu1Bytes - 24 * 16) & random());
		GSgifTransfer2(data.data(), 8);
		GSgifTransfer3(data.data() + 32, 16);
		GifStream packet;
		// A random primitive type and three vertices. If path 2 is still inside a tag, these
		// quadwords are taken as its data instead.
		packet.AdTag(4).Ad(0x00, random() & 7).Ad(0x05, random()).Ad(0x05, random()).Ad(0x05, random());
		GSgifTransfer2(packet.Data(), packet.Qwc());
		std::vector<u8> again(FreezeBlockSize);
		SaveFreezeBlock(again.data());
		// Ties the checks to the handlers: whatever state the packets led to must pass them, so a
		// check stricter than what a handler can store fails here.
		ASSERT_TRUE(LoadFreezeBlock(again.data(), FreezeBlockSize)) << "a loaded state saves into a good block";
	}
	RecordProperty("loaded", static_cast<int>(loaded));
	// Both counts must be well above zero, or the loop would have tested only one of the two
	// outcomes.
	EXPECT_GT(loaded, 20u);
	EXPECT_GT(refused, 20u);
}

TEST_F(BriselFreezeTest, GsfreezeAnswersMinusOneForABadBlockAndZeroOtherwise)
{
	MakeState(13);
	std::vector<u8> block(FreezeBlockSize, 0);
	freezeData data{FreezeBlockSize, reinterpret_cast<s8*>(block.data())};
	EXPECT_EQ(GSfreeze(FreezeMode_Save, &data), 0);
	EXPECT_EQ(Word(block, 16), 0xaa000005u);

	const u32 vsyncs = vsyncCount;
	testing::internal::CaptureStdout();
	EXPECT_EQ(GSfreeze(FreezeMode_Load, &data), 0);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	// Breaks the first letter of the name, the simplest way to make the block bad. The message is
	// expected only for this load; the good one before it printed nothing.
	block[0] = 'b';
	testing::internal::CaptureStdout();
	EXPECT_EQ(GSfreeze(FreezeMode_Load, &data), -1);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "GS: Bad load format!\n");
	EXPECT_EQ(vsyncCount, vsyncs + 200) << "every load attempt counts as 100 vsyncs";

	freezeData size{0, nullptr};
	EXPECT_EQ(GSfreeze(FreezeMode_Size, &size), 0);
	// 40 + 4194304 + 1024 + 4 + 464 + 2 * 260 + 40 bytes. A changed record size changes this
	// number and the offsets used throughout these tests.
	EXPECT_EQ(size.size, 4196396);
	freezeData none{FreezeBlockSize, nullptr};
	EXPECT_EQ(GSfreeze(FreezeMode_Save, &none), 0) << "no buffer: nothing written";
}
} // namespace
