// The shader pack and the program records: the pack the tool writes and its checks, the program ids and clamp
// modes, the shader level the basic test chooses, the fixed programs, and the shader runtime's parameters,
// shared parameters, sampler units, bind cache, constants and error reports.

#include <bit>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "GlRecorder.h"
#include "GlTestSupport.h"
#include "PluginConfig.h"
#include "ShaderPackIds.h"
#include "VantorDevice.h"
#include "VantorShaders.h"

namespace
{
// Builds the word from its lowest byte up, so the pointer needs no alignment and the host's byte
// order does not matter. The top byte is cast to u32 first, because shifting a promoted int by 24
// could reach the sign bit. The bytes 25 04 00 00 give 0x425, which is 1061.
u32 Get32(const u8* p)
{
	return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
}

// Hands back copies of the linked pack's ids and texts, which a test can thin out or edit before
// building a pack of its own. The check is an EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value.
std::vector<ShaderIds::PackEntry> LinkedEntries()
{
	UnpackedShaderPack pack;
	std::string reason;
	EXPECT_TRUE(UnpackShaderPack(LinkedShaderPack(), pack, reason)) << reason;
	std::vector<ShaderIds::PackEntry> entries;
	for (const auto& [id, text] : pack.texts)
		entries.push_back({id, text});
	return entries;
}

// Compares whole lines: getline strips the line break, so the wanted line is passed without one,
// and a longer line that merely contains the text does not count.
bool HasLine(const std::string& log, const std::string& line)
{
	std::istringstream in(log);
	for (std::string l; std::getline(in, l);)
		if (l == line)
			return true;
	return false;
}

// Reads the 12-byte header (entry count, packed size, unpacked size) by hand, then walks the index
// that opens the unpacked data and holds it against the texts behind it.
TEST(ShaderPackTest, ToolOutputReadsBackEntryByEntry)
{
	const ShaderPackData pack = LinkedShaderPack();
	// Has to be fatal: the header reads below and the subtraction of 12 need a pack longer than
	// its header.
	ASSERT_GT(pack.size, 12u);
	const u32 count = Get32(pack.data);
	EXPECT_EQ(count, 1061u);
	EXPECT_EQ(Get32(pack.data + 4), pack.size - 12);

	UnpackedShaderPack unpacked;
	std::string reason;
	ASSERT_TRUE(UnpackShaderPack(pack, unpacked, reason)) << reason;
	// Fatal as well, since the loop indexes the unpacked bytes directly with offsets taken from
	// them.
	ASSERT_EQ(unpacked.data.size(), Get32(pack.data + 8));
	// Each index entry takes 12 bytes, so the first text has to start at 1061 * 12 = 12732. From
	// then on nextOffset carries the end of one text as the expected start of the next.
	u32 previous = 0, nextOffset = count * 12;
	for (u32 i = 0; i < count; ++i)
	{
		const u8* entry = &unpacked.data[i * 12];
		const u32 id = Get32(entry), offset = Get32(entry + 4), size = Get32(entry + 8);
		// The first entry has no predecessor. For the others the strict comparison rules out
		// duplicate ids as well as a wrong order.
		if (i)
		{
			EXPECT_GT(id, previous);
		}
		previous = id;
		// Offsets count from the start of the unpacked data; texts follow each other NUL-padded to 4 bytes.
		EXPECT_EQ(offset, nextOffset);
		EXPECT_EQ(size % 4, 0u);
		const char* text = reinterpret_cast<const char*>(&unpacked.data[offset]);
		EXPECT_EQ(text[size - 1], '\0');
		EXPECT_EQ(std::strlen(text) + 1 + (size - std::strlen(text) - 1), size);
		// Size minus length is the terminator plus the padding, 1 to 4 bytes. A text of 13
		// characters takes 16 bytes, 3 of them NUL; a difference of 5 would mean a whole word of
		// needless padding.
		EXPECT_LT(size - std::strlen(text), 5u);
		EXPECT_EQ(std::string(text, 12), "#version 120");
		nextOffset = offset + size;
	}
	// The last text must end exactly where the data ends, so no stray bytes follow the entries.
	EXPECT_EQ(nextOffset, unpacked.data.size());

	// The 768 texture ids: offsets 0-5 of each group of 10, none of 6-9.
	u32 textureIds = 0;
	for (u32 id = 0; id < ShaderIds::TextureProgramCount; ++id)
	{
		EXPECT_EQ(unpacked.texts.count(id) != 0, id % 10 <= 5) << id;
		textureIds += unpacked.texts.count(id);
		// The ids from 2560 up form a second set with the same numbering, filled just at offsets 0
		// and 5 of each group of ten.
		EXPECT_EQ(unpacked.texts.count(id + 2560) != 0, id % 10 == 0 || id % 10 == 5) << id;
	}
	EXPECT_EQ(textureIds, 768u);
}

TEST(ShaderPackTest, ProgramIdsAndClampModes)
{
	using namespace ShaderIds;
	// Wrap modes: 0 REPEAT, 1 CLAMP, 2 REGION_CLAMP, 3 REGION_REPEAT.
	struct Case
	{
		u32 wms, wmt, groupOffset;
	};
	// The expected offset is ten times the clamp mode. REGION_REPEAT on either axis gives mode 2,
	// both axes clamped in some way give 1, one repeating and one clamped give 3, and both
	// repeating give 0. So wrap modes 0 and 1 yield mode 3 and offset 30.
	for (const Case& c : {Case{1, 2, 10}, Case{0, 1, 30}, Case{3, 0, 20}, Case{0, 0, 0}, Case{2, 2, 10}, Case{3, 3, 20},
						  Case{0, 3, 20}, Case{2, 1, 10}, Case{0, 2, 30}, Case{1, 3, 20}})
		EXPECT_EQ(TextureProgramId(0, 0, ClampModeOf(c.wms, c.wmt), 0, 0, 0, 0, 0), c.groupOffset)
			<< c.wms << "," << c.wmt;
	// Sets each flag at once to show that the weights do not overlap: the sum is 1274, with clamp
	// mode 3 adding 30 and the five flags adding 40, 80, 160, 320 and 640.
	EXPECT_EQ(TextureProgramId(4, 0, 3, 1, 1, 1, 1, 1), 4u + 30 + 40 + 80 + 160 + 320 + 640);
	// The bilinear flag adds 5, which moves a type to the second half of its group of ten.
	EXPECT_EQ(TextureProgramId(0, 1, 0, 0, 0, 0, 0, 0), 5u);
}

// ---------------------------------------------------------------------------------------------------------
// With a device

class ShaderPackDeviceTest : public HeadlessDeviceTest
{
protected:
	// Set in the constructor because gtest runs it before SetUp. The tests call MakeDevice
	// themselves, after choosing the pack and the options.
	ShaderPackDeviceTest() { deferDevice = true; }
	// The base is torn down first, while the override and the bytes behind it still exist. The
	// override is global and points into this fixture's vector, so leaving it set would give the
	// next test a dangling pointer.
	void TearDown() override
	{
		HeadlessDeviceTest::TearDown();
		ShaderPackOverride = {nullptr, 0};
	}

	// A device over the pack made of these entries.
	bool MakeDeviceWith(const std::vector<ShaderIds::PackEntry>& entries)
	{
		fixture = ShaderIds::BuildShaderPack(entries);
		// The argument is the member itself, so the assignment in MakeDeviceWithBytes becomes a
		// self-assignment, which leaves a vector unchanged.
		return MakeDeviceWithBytes(fixture);
	}

	// Keeps its own copy of the bytes because the override stores just a pointer and a size, and
	// the caller may pass a temporary. The override has to be in place before MakeDevice loads the
	// programs.
	bool MakeDeviceWithBytes(const std::vector<u8>& bytes)
	{
		fixture = bytes;
		ShaderPackOverride = {fixture.data(), fixture.size()};
		return MakeDevice();
	}

	// Takes the list by value, so the caller's full list can be reused for the next case. Ids that
	// are not in the list are ignored.
	static std::vector<ShaderIds::PackEntry> Without(std::vector<ShaderIds::PackEntry> entries, std::set<u32> ids)
	{
		std::erase_if(entries, [&](const ShaderIds::PackEntry& e) { return ids.count(e.id) != 0; });
		return entries;
	}

	// Edits the first occurrence in the entry with this id, working on a copy of the list. A text
	// that is not found is reported as a test failure and stays as it was.
	static std::vector<ShaderIds::PackEntry> Replaced(std::vector<ShaderIds::PackEntry> entries, u32 id,
													  const std::string& from, const std::string& to)
	{
		for (ShaderIds::PackEntry& e : entries)
			if (e.id == id)
			{
				const size_t at = e.text.find(from);
				EXPECT_NE(at, std::string::npos) << from;
				if (at != std::string::npos)
					e.text.replace(at, from.size(), to);
			}
		return entries;
	}

	// Backs ShaderPackOverride, so it must not be changed or freed while a device may still read
	// the pack.
	std::vector<u8> fixture;
};

// The pack's unpacked data altered, then packed again with the given header words.
std::vector<u8> Repacked(std::vector<u8> unpacked, u32 count, int statedSizeChange = 0)
{
	// Size goes in as the worst-case length and comes back from compress2 as the real one. The
	// buffer is allocated for the former and then cut to the latter.
	uLongf size = compressBound(unpacked.size());
	std::vector<u8> pack(12 + size);
	compress2(pack.data() + 12, &size, unpacked.data(), unpacked.size(), 9);
	pack.resize(12 + size);
	auto put = [&](size_t at, u32 v) { std::memcpy(&pack[at], &v, 4); };
	put(0, count);
	put(4, static_cast<u32>(size));
	// The sum is done in signed arithmetic, so the stated size can be made smaller as well as
	// larger than the real one.
	put(8, static_cast<u32>(static_cast<int>(unpacked.size()) + statedSizeChange));
	return pack;
}

// Each pack breaks one thing and keeps the rest consistent, so that the load fails for the reason
// the case names.
TEST_F(ShaderPackDeviceTest, DamagedPacksFailTheLoad)
{
	const ShaderPackData linked = LinkedShaderPack();
	const std::vector<u8> good(linked.data, linked.data + linked.size);
	UnpackedShaderPack unpacked;
	std::string reason;
	ASSERT_TRUE(UnpackShaderPack(linked, unpacked, reason));
	const u32 count = Get32(good.data());

	// The stream cut in half, the header telling the cut size.
	std::vector<u8> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
	const u32 cut = static_cast<u32>(truncated.size() - 12);
	// Without the new size word the header would promise more bytes than the pack holds, and the
	// case would no longer be about the stream itself.
	std::memcpy(&truncated[4], &cut, 4);
	std::vector<u8> pastEnd = unpacked.data;
	// The offset still lies inside the data, but just 8 bytes remain there. A text takes at least
	// 16, as it starts with the 12 characters of its version line, so the entry runs past the end.
	const u32 hugeOffset = static_cast<u32>(pastEnd.size()) - 8;
	std::memcpy(&pastEnd[12 * 5 + 4], &hugeOffset, 4);
	std::vector<u8> noNul = unpacked.data;
	const u32 offset = Get32(&noNul[12 * 7 + 4]), size = Get32(&noNul[12 * 7 + 8]);
	// The last four bytes hold the terminator and whatever padding there is, so overwriting them
	// leaves the entry with no NUL at its end.
	std::memset(&noNul[offset + size - 4], 'x', 4);

	struct Case
	{
		const char* name;
		std::vector<u8> pack;
	};
	const Case cases[] = {
		{"truncated stream", truncated},
		{"wrong unpacked size", Repacked(unpacked.data, count, 16)},
		{"entry past the end", Repacked(pastEnd, count)},
		{"text without its NUL", Repacked(noNul, count)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_FALSE(MakeDeviceWithBytes(c.pack));
		// Looks for a line with the source file at the front and the 15 characters of the function
		// name at the back. The line number between them is left open, so edits to that source do
		// not break the test.
		bool reported = false;
		std::istringstream in(creationLog);
		for (std::string line; std::getline(in, line);)
			reported |= line.rfind("Vantor-RX:  Vantor/VantorShaders.cpp:", 0) == 0 && line.size() > 15 &&
						line.substr(line.size() - 15) == ": LoadEffects()";
		EXPECT_TRUE(reported) << creationLog;
		// The device and its recorder are dropped even after a failed load, so the next case
		// starts from nothing.
		DestroyDevice();
		recorder.reset();
	}
}

TEST_F(ShaderPackDeviceTest, ProgramRequestsFollowTheShaderLevel)
{
	ASSERT_TRUE(MakeDevice()) << creationLog;
	EXPECT_EQ(ShaderFlags, 0u);
	const u32 repeat[2] = {0, 0};
	// Type 2 has no bilinear variant.
	testing::internal::CaptureStdout();
	// Type 2 with bilinear is id 2 + 5 = 7, which falls into the gap of its group. The request
	// gives null, prints the id and sets the caller's flag.
	u8 failed = 0;
	EXPECT_EQ(GetTextureProgram(2, 1, 0, 0, 0, repeat, 0, &failed), nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vantor-RX:  7 0\n");
	EXPECT_EQ(failed, 1);

	ProgramRecord* bilinear = GetTextureProgram(0, 1, 0, 0, 0, repeat, 0);
	ASSERT_NE(bilinear, nullptr);
	EXPECT_EQ(bilinear->packId, 5u);

	ShaderFlags = ShaderFlag_Reduced;
	// At the reduced level the bilinear request ends at the nearest record, so both calls return
	// the same pointer. The last argument adds 640, and the id is 640 rather than 645.
	EXPECT_EQ(GetTextureProgram(0, 1, 0, 0, 0, repeat, 1), GetTextureProgram(0, 0, 0, 0, 0, repeat, 1));
	EXPECT_EQ(GetTextureProgram(0, 1, 0, 0, 0, repeat, 1)->packId, 640u);

	// Under both flag values type 0 takes its text from the second set, 2560 + 50, yet its record
	// stays in slot 50. Type 1 has no entry in that set and keeps id 51.
	for (u32 flags : {2u, 3u})
	{
		ShaderFlags = flags;
		const u32 clamp[2] = {1, 1};
		ProgramRecord* memory = GetTextureProgram(0, 0, 1, 0, 0, clamp, 0);
		ASSERT_NE(memory, nullptr);
		EXPECT_EQ(memory->packId, 2560u + 10 + 40);
		EXPECT_EQ(memory, &TexturePrograms[50]);
		ProgramRecord* target = GetTextureProgram(1, 0, 1, 0, 0, clamp, 0);
		ASSERT_NE(target, nullptr);
		EXPECT_EQ(target->packId, 51u);
		// Made once, found afterwards.
		TexturePrograms[50] = {};
		// Both slots are emptied so that the pass with flags 3 has to load the programs again
		// instead of finding the records made with flags 2.
		TexturePrograms[51] = {};
	}
}

TEST_F(ShaderPackDeviceTest, BasicTestChoosesTheShaderLevel)
{
	const std::vector<ShaderIds::PackEntry> all = LinkedEntries();
	struct Case
	{
		const char* name;
		std::set<u32> removed;
		u32 flags;
		bool failedLine;
	};
	// Id 2780 is 2560 + 220, the second set's entry for the same index as 220. Removing both
	// leaves neither form of that program, which ends in flags 1 and the logged line; the device
	// still comes up.
	for (const Case& c : {Case{"full", {}, 0, false}, Case{"without the bilinear test program", {545}, 3, false},
						  Case{"without both", {545, 220, 2780}, 1, true}})
	{
		SCOPED_TRACE(c.name);
		// Set again for each case, because a load that ends with flag bit 0 set turns it off:
		// flags 3 and 1 leave 0, flags 0 leave 1.
		config.bilinear = 1;
		ASSERT_TRUE(MakeDeviceWith(Without(all, c.removed))) << creationLog;
		EXPECT_EQ(ShaderFlags, c.flags);
		EXPECT_EQ(HasLine(creationLog, "Vantor-RX:  Basic shader test failed."), c.failedLine) << creationLog;
		EXPECT_EQ(config.bilinear, c.flags & 1 ? 0 : 1);
		DestroyDevice();
		recorder.reset();
	}
}

TEST_F(ShaderPackDeviceTest, BrokenProgramsOfThePack)
{
	const std::vector<ShaderIds::PackEntry> all = LinkedEntries();
	// The bilinear CRTC program gives way to the nearest ones.
	ASSERT_TRUE(MakeDeviceWith(Replaced(all, ShaderIds::CRTCPS, "void CRTCPS()", "void CRTCPS() broken")))
		<< creationLog;
	EXPECT_EQ(crtcBilinear, 0u);
	// The load goes on after the failed bilinear program, and both the plain and the interlaced
	// record must then hold the nearest version.
	ASSERT_NE(ProgramCRTC[0].program, nullptr);
	EXPECT_EQ(ProgramCRTC[0].packId, ShaderIds::CRTCPS_Nearest);
	EXPECT_EQ(ProgramCRTC[1].packId, ShaderIds::CRTCInterPS_Nearest);
	DestroyDevice();
	recorder.reset();

	// A vertex program that does not compile ends the load, with the compiler's listing.
	EXPECT_FALSE(MakeDeviceWith(Replaced(all, ShaderIds::VertexBase, "gl_Position =", "gl_Positon =")));
	// The position of the headline is kept so that the misspelt name is searched for after it,
	// where the compiler's own message stands.
	const size_t at = creationLog.find("Vantor-RX:  Failed to load vs 32768: \n");
	ASSERT_NE(at, std::string::npos) << creationLog;
	EXPECT_NE(creationLog.find("gl_Positon", at), std::string::npos) << creationLog;
	EXPECT_NE(creationLog.find(": VTshLoadExtraEffects()\n"), std::string::npos) << creationLog;
	DestroyDevice();
	recorder.reset();

	// A vertex program without the depth selector.
	std::vector<ShaderIds::PackEntry> outdated = all;
	// The uniform becomes a constant of the same name in four vertex entries. They still compile,
	// but the parameter can no longer be found, so the load succeeds and just logs the limit.
	for (u32 t = 0; t < 4; ++t)
		outdated = Replaced(outdated, ShaderIds::VertexBase + t, "uniform vec4 g_fZMin;",
							"const vec4 g_fZMin = vec4(0.0, 1.0, 0.0, 0.0);");
	ASSERT_TRUE(MakeDeviceWith(outdated)) << creationLog;
	EXPECT_TRUE(HasLine(creationLog, "Vantor-RX:  Shader file version is outdated! Only log-Z is possible."))
		<< creationLog;
}

TEST_F(ShaderPackDeviceTest, RuntimeParametersAndBinding)
{
	config.advancedOptions = 0x20 | 0x20000000; // "Exact color", "No logz"
	ASSERT_TRUE(MakeDevice()) << creationLog;
	const u32 repeat[2] = {0, 0}, clamp[2] = {1, 1};

	// A parameter the program does not use has no handle and is never set.
	ProgramRecord* plain = GetTextureProgram(0, 0, 1, 0, 0, repeat, 0);
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->fClampExts, nullptr);
	EXPECT_EQ(plain->fRealTexDims, nullptr);
	EXPECT_NE(plain->fTexDims, nullptr);
	recorder->Clear();
	SetParameter4(plain->fClampExts, "g_fClampExts", 1, 2, 3, 4);
	EXPECT_TRUE(recorder->calls.empty());

	// One set of a shared parameter reaches every program connected to it.
	ProgramRecord* other = GetTextureProgram(0, 0, 1, 0, 0, clamp, 1);
	ASSERT_NE(other, nullptr);
	SetParameter4(FogColorParam, "g_fFogColor", 0.25f, 0.5f, 0.75f, 1.0f);
	// Each program is read back through its own handle, although the colour was set a single time
	// through the shared parameter.
	for (ProgramRecord* r : {plain, other, &UntexturedPrograms[1]})
	{
		float v[4] = {};
		ASSERT_TRUE(Shaders->GetFloat4(Shaders->Parameter(r->program, "g_fFogColor"), v));
		EXPECT_EQ(v[0], 0.25f);
		EXPECT_EQ(v[2], 0.75f);
	}
	SetParameter4(PosXYParam[0], "g_fPosXY", 1, 2, 3, 4);
	SetParameter4(PosXYParam[1], "g_fPosXY", 5, 6, 7, 8);
	// The vertex programs alternate between the two shared parameters: even ones follow
	// PosXYParam[0] and read 1, odd ones follow PosXYParam[1] and read 5.
	for (u32 i = 0; i < 16; ++i)
	{
		float v[4] = {};
		ASSERT_TRUE(Shaders->GetFloat4(Shaders->Parameter(VertexPrograms[i], "g_fPosXY"), v)) << i;
		EXPECT_EQ(v[0], (i & 1) ? 5.0f : 1.0f) << i;
	}

	// The samplers' units.
	struct Unit
	{
		ProgramRecord* record;
		const char* sampler;
		s32 unit;
	};
	ProgramRecord* clut = GetTextureProgram(2, 0, 0, 0, 0, repeat, 1);
	ProgramRecord* tex16 = GetTextureProgram(3, 0, 0, 0, 0, repeat, 0);
	ProgramRecord* tex8 = GetTextureProgram(4, 0, 0, 0, 0, repeat, 0);
	const u32 region[2] = {3, 3};
	ProgramRecord* wrapped = GetTextureProgram(0, 1, 0, 0, 0, region, 0);
	ASSERT_NE(wrapped, nullptr);
	for (const char* name : {"g_fBilinear", "g_sBitwiseANDX", "g_fRealTexDims", "TexWrapMode"})
		EXPECT_NE(Shaders->Parameter(wrapped->program, name), nullptr) << name;
	// The memory sampler sits on unit 0 or 1 according to the request's seventh argument, which
	// was 0 for plain and 1 for other. Samplers of different programs may share a unit, as the
	// three on unit 4 do.
	for (const Unit& u : {Unit{plain, "g_sMemory", 0}, Unit{other, "g_sMemory", 1}, Unit{plain, "g_sBlocks", 3},
						  Unit{clut, "g_sCLUT", 2}, Unit{tex16, "g_sConv16to32", 4}, Unit{tex8, "g_sConv32to16", 4},
						  Unit{&ProgramCRTC[0], "g_sBilinearBlocks", 4}, Unit{wrapped, "g_sBitwiseANDX", 5},
						  Unit{wrapped, "g_sBitwiseANDY", 6}, Unit{&ProgramBitBlt, "g_sMemory", 0},
						  Unit{&ProgramBaseTexture, "g_sSrcFinal", 2}, Unit{&ProgramCRTCTarg[1], "g_sInterlace", 7}})
	{
		ASSERT_NE(u.record, nullptr) << u.sampler;
		// Starts at a value that is no unit, so a failed lookup cannot pass for unit 0.
		s32 unit = -1;
		EXPECT_TRUE(Shaders->GetSamplerUnit(Shaders->Parameter(u.record->program, u.sampler), unit)) << u.sampler;
		EXPECT_EQ(unit, u.unit) << u.sampler;
	}

	// A repeated bind of the bound program is skipped.
	BindPixelProgram(plain->program);
	const u32 skipped = SkippedProgramBinds;
	recorder->Clear();
	BindPixelProgram(plain->program);
	EXPECT_EQ(SkippedProgramBinds, skipped + 1);
	EXPECT_TRUE(recorder->CallsOf("glUseProgramStages").empty());
	BindPixelProgram(other->program);
	EXPECT_EQ(recorder->CallsOf("glUseProgramStages").size(), 1u);

	// The constants, bit for bit.
	auto bits = [](ShaderProgram* program, const char* name, int component)
	{
		float v[4] = {};
		EXPECT_TRUE(Shaders->GetFloat4(Shaders->Parameter(program, name), v)) << name;
		return std::bit_cast<u32>(v[component]);
	};
	ProgramRecord* exact = GetTextureProgram(0, 0, 0, 0, 1, repeat, 0);
	ASSERT_NE(exact, nullptr);
	EXPECT_EQ(bits(exact->program, "g_fExactColor", 1), 0x3B666666u);
	EXPECT_EQ(bits(exact->program, "g_fExactColor", 3), std::bit_cast<u32>(1.0f / 255));
	// These bits are the float for 1/32767, while 1/32768 would be 0x38000000. Comparing bits
	// tells such close neighbours apart.
	EXPECT_EQ(bits(wrapped->program, "g_fBilinear", 3), 0x38000100u);
	ProgramRecord* tex32 = GetTextureProgram(1, 0, 0, 0, 0, repeat, 0);
	ASSERT_NE(tex32, nullptr);
	EXPECT_EQ(bits(tex32->program, "g_fZBias", 1), 0x3F800D1Bu);
	EXPECT_EQ(bits(plain->program, "g_fMult", 1), 0x394CCCCDu);
	EXPECT_EQ(bits(VertexPrograms[0], "g_fZ", 0), std::bit_cast<u32>(255.0f / 256));
	// This is 255/65536, the first component divided by another 256.
	EXPECT_EQ(bits(VertexPrograms[0], "g_fZ", 1), 0x3B7F0000u);
	EXPECT_EQ(bits(VertexPrograms[0], "g_fZ", 2), 0x377F00FFu);
	EXPECT_EQ(bits(VertexPrograms[0], "g_fZ", 3), 0x2F800000u); // 2^-32
	EXPECT_EQ(bits(VertexPrograms[0], "g_fZMin", 0), std::bit_cast<u32>(1.0f));

	// A failing call is reported with the names recorded before it.
	SetShaderCaller("ForcedError");
	testing::internal::CaptureStdout();
	// A sampler takes no floats, so this call is meant to fail. The report joins the caller's name
	// set above with the parameter name passed here.
	SetParameter4(plain->sMemory, "g_sMemory", 1, 1, 1, 1);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
			  "Vantor-RX:  ForcedError->g_sMemory: The parameter is not of a numeric type.\n\n");
	config.advancedOptions = 0;
}
} // namespace
