// The shader pack and its programs.
//
// The pack is made at build time from shaders/gshw.glsl (tools/ShaderPackTool.cpp) and linked in as a blob. At
// device creation it is unpacked and checked; the basic shader test then builds the fullest texture program to
// choose the shader level, and the fixed programs are made. Texture programs are made when a draw first needs
// them: of the 1280 ids only 768 exist, and a run of draws mostly uses a handful.

#include "VantorShaders.h"

#include <bit>
#include <cmath>
#include <cstring>

#include <zlib.h>

#include "GlFunctions.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "targets/RenderTargets.h"

// Only the addresses of these two symbols matter for the size: LinkedShaderPack subtracts the
// start from the end.
extern "C" const u8 VantorShaderPackBlob[];
extern "C" const u8 VantorShaderPackBlobEnd[];

u32 ShaderFlags = 0;
std::unique_ptr<ShaderRuntime> Shaders;
ShaderPackData ShaderPackOverride = {nullptr, 0};
ProgramRecord TexturePrograms[ShaderIds::TextureProgramCount];
ProgramRecord UntexturedPrograms[4];
ShaderProgram* VertexPrograms[16];
ProgramRecord ProgramBitBlt, ProgramBitBltAA, ProgramBitBltDepth, ProgramZero, ProgramBaseTexture;
ProgramRecord ProgramConvert16to32, ProgramConvert32to16;
ProgramRecord ProgramCRTCTarg[2], ProgramCRTC[2], ProgramCRTC24[2];
ShaderProgram* ProgramBitBltVS = nullptr;
ShaderParameter *BitBltPosParam = nullptr, *BitBltTexParam = nullptr, *BitBltTransParam = nullptr;
u32 crtcBilinear = 0;
ShaderParameter* FogColorParam = nullptr;
ShaderParameter* PosXYParam[2] = {};
u32 SkippedProgramBinds = 0;
// The largest depth, near 2^32, has a natural logarithm of about 22.18; times this scale of about
// 0.04504 it gives 0.999, so the result stays just below 1.
const float LogDepthScale = static_cast<float>(0.999 / (32.0 * std::log(2.0)));

namespace
{
ShaderPackData LockedPack = {nullptr, 0};
UnpackedShaderPack Pack;
ShaderProgram* BoundVertexProgram = nullptr;
ShaderProgram* BoundPixelProgram = nullptr;
// Errors since the runtime was made: a step "reports an error" when the count moved.
u32 ShaderErrors = 0;
// Only the pointers are kept, so the strings passed in must still exist when the next error is
// reported. String literals meet this.
const char* CallerName = "";
const char* ParameterName = "";

void ShaderErrorReport(const char* error)
{
	++ShaderErrors;
	LogError("%s->%s: %s\n", CallerName, ParameterName, error);
}

float Bits(u32 value)
{
	return std::bit_cast<float>(value);
}

// Reads a little-endian value byte by byte, so the address needs no alignment: 01 02 00 00 gives
// 513. The top byte is widened to u32 first, since shifting it as an int could reach the sign bit.
u32 Get32(const u8* p)
{
	return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
}

ShaderParameter* Used(ShaderProgram* program, const char* name)
{
	return Shaders->Parameter(program, name);
}

// A program of the pack, made and its samplers given their units; null when the pack has no such id or it does
// not build.
ShaderProgram* CreateFromPack(u32 id, ShaderStage stage)
{
	const auto text = Pack.texts.find(id);
	if (text == Pack.texts.end())
		return nullptr;
	// Cleared so that an error while building is not reported under the parameter set last.
	ParameterName = "";
	return Shaders->CreateProgram(stage, text->second);
}

void SetConstant(ShaderProgram* program, const char* name, float x, float y, float z, float w)
{
	if (ShaderParameter* parameter = Used(program, name))
		SetParameter4(parameter, name, x, y, z, w);
}

void BindSampler(ShaderProgram* program, const char* name, u32 unit, u32 texture = 0)
{
	ShaderParameter* sampler = Used(program, name);
	if (!sampler)
		return;
	// Set before the runtime is called, because the error handler reads the name. Texture 0 means
	// that only the unit is assigned and no texture is set here.
	ParameterName = name;
	Shaders->SetSamplerUnit(sampler, unit);
	if (texture)
		Shaders->SetTexture(sampler, texture);
}

void DestroyTexturePrograms()
{
	for (ProgramRecord& record : TexturePrograms)
	{
		// A program can only be destroyed through the runtime; without one the record is merely
		// cleared.
		if (record.program && Shaders)
			Shaders->DestroyProgram(record.program);
		record = {};
	}
}

// A fixed pixel program: made, its parameters bound. Returns false when it was not made (message logged);
// `loadError` tells whether setting it up reported an error.
bool CreatePixelProgram(ProgramRecord& record, u32 id, bool& loadError)
{
	record = {};
	const u32 before = ShaderErrors;
	record.program = CreateFromPack(id, ShaderStage::Fragment);
	record.packId = id;
	if (!record.program)
	{
		LogError("Failed to load ps %d: \n%s", id, Shaders->LastListing().c_str());
		loadError = true;
		return false;
	}
	BindPixelProgramParams(record, 0, 0);
	// Counts errors from both building and parameter setup. The result is still true because the
	// program exists; callers that have a fallback look at loadError to decide whether to use it.
	loadError = ShaderErrors != before;
	if (loadError)
		LogError("failed to load program %d.", id);
	return true;
}

bool CreatePixelProgram(ProgramRecord& record, u32 id)
{
	bool loadError = false;
	return CreatePixelProgram(record, id, loadError);
}

// A vertex program: false when it was not made. The blit's vertex program has no depth.
bool CreateVertexProgram(ShaderProgram*& program, u32 id, u32 context, bool depth = true)
{
	const u32 before = ShaderErrors;
	program = CreateFromPack(id, ShaderStage::Vertex);
	if (!program)
	{
		LogError("Failed to load vs %d: \n%s", id, Shaders->LastListing().c_str());
		return false;
	}
	if (depth)
		BindVertexProgramParams(program, context);
	else
		SetConstant(program, "g_fc0", 0.0f, 1.0f, 0.001f, 0.5f);
	// Errors during setup are logged but do not fail the call; only a program that was not made
	// returns false.
	if (ShaderErrors != before)
		LogError("Failed to load program %d.", id);
	return true;
}
} // namespace

bool CreatePackedPixelProgram(ProgramRecord& record, u32 id)
{
	return CreatePixelProgram(record, id);
}

const char* ShaderLevelName(u32 flags)
{
	static const char* const names[4] = {"full", "reduced", "accurate", "accurate-reduced"};
	return names[flags & 3];
}

ShaderPackData LinkedShaderPack()
{
	return {VantorShaderPackBlob, static_cast<size_t>(VantorShaderPackBlobEnd - VantorShaderPackBlob)};
}

// The pack starts with three little-endian u32 values: entry count, compressed size and unpacked
// size. A zlib stream follows. The inflated data opens with one 12-byte entry per text (id,
// offset, length), with offsets counted from the start of that data. On each failure the reason is
// set and both members of `out` are left empty.
bool UnpackShaderPack(ShaderPackData pack, UnpackedShaderPack& out, std::string& reason)
{
	out.data.clear();
	out.texts.clear();
	if (!pack.data || pack.size < 12)
	{
		reason = "the pack is missing or shorter than its header";
		return false;
	}
	const u32 count = Get32(pack.data), packed = Get32(pack.data + 4), unpacked = Get32(pack.data + 8);
	// The size is known to be at least 12 here, so the subtraction cannot wrap, whereas adding 12
	// to a huge `packed` in 32 bits could.
	if (packed > pack.size - 12)
	{
		reason = "the compressed data runs past the pack";
		return false;
	}
	out.data.resize(unpacked);
	// uncompress takes the buffer's capacity in `size` and writes back the number of bytes
	// produced. A stream that inflates to less than stated still returns Z_OK, hence the second
	// comparison.
	uLongf size = unpacked;
	if (uncompress(out.data.data(), &size, pack.data + 12, packed) != Z_OK || size != unpacked)
	{
		reason = "the compressed data does not inflate to the stated size";
		out.data.clear();
		return false;
	}
	// The product needs 64 bits: a count of 0x15555556 times 12 would wrap to 8 in 32 bits and
	// pass the check.
	if (static_cast<u64>(count) * 12 > unpacked)
	{
		reason = "the entry table runs past the data";
		out.data.clear();
		return false;
	}
	for (u32 i = 0; i < count; ++i)
	{
		const u8* entry = &out.data[i * 12];
		const u32 id = Get32(entry), offset = Get32(entry + 4), length = Get32(entry + 8);
		// A zero length must be refused here, because the NUL check below reads text[length - 1].
		// The sum is made in 64 bits so that a large offset cannot wrap back into range.
		if (length == 0 || static_cast<u64>(offset) + length > unpacked)
		{
			reason = "entry " + std::to_string(id) + " lies outside the data";
			out.texts.clear();
			out.data.clear();
			return false;
		}
		const char* text = reinterpret_cast<const char*>(&out.data[offset]);
		// The stated length includes the NUL. The texts are handed on as plain C strings without
		// their length, so the terminator is what ends them.
		if (text[length - 1] != '\0')
		{
			reason = "the text of entry " + std::to_string(id) + " has no NUL";
			out.texts.clear();
			out.data.clear();
			return false;
		}
		// The map points into out.data, so that vector must not be resized or freed while the
		// texts are in use. If an id occurs twice, the later entry wins.
		out.texts[id] = text;
	}
	return true;
}

bool LockShaderPack()
{
	// The override is read only at this point, so it has to be set before this call.
	// LoadShaderPackEntries works on the pack chosen here and fails if none was.
	LockedPack = ShaderPackOverride.data ? ShaderPackOverride : LinkedShaderPack();
	return LockedPack.data != nullptr;
}

bool LoadShaderPackEntries()
{
	std::string reason;
	if (!UnpackShaderPack(LockedPack, Pack, reason))
	{
		LogError("The shader pack is damaged: %s.", reason.c_str());
		return false;
	}
	// Programs built from earlier texts are dropped, so GetTextureProgram builds them again from
	// the new pack on demand. This is reached only after a successful unpack.
	DestroyTexturePrograms();
	return true;
}

bool LoadEffects()
{
	SetShaderCaller("LoadEffects");
	Shaders = MakeGlslShaderRuntime();
	ShaderErrors = 0;
	Shaders->SetErrorHandler(&ShaderErrorReport);
	EnableProfiles();
	// The shared parameters must exist before the first program is made, since the Bind...Params
	// functions connect each program's own parameter to them. The two g_fPosXY parameters belong
	// to contexts 0 and 1.
	FogColorParam = Shaders->CreateSharedParameter("g_fFogColor");
	PosXYParam[0] = Shaders->CreateSharedParameter("g_fPosXY");
	PosXYParam[1] = Shaders->CreateSharedParameter("g_fPosXY");

	if (!LoadShaderPackEntries())
	{
		LogError("%s:%d: %s", ReportedSourcePath(__FILE__), __LINE__, "LoadEffects()");
		return false;
	}

	// The fullest texture program decides the shader level.
	const u32 regionRepeat[2] = {3, 3};
	// Cleared before the test: a leftover reduced bit would make GetTextureProgram turn the
	// bilinear request into 0 and test a lighter program.
	ShaderFlags = 0;
	u8 failed = 0;
	ProgramRecord* record = GetTextureProgram(0, 1, 1, 1, 1, regionRepeat, 0, &failed);
	if (!record || failed)
	{
		// Set before the second try because GetTextureProgram reads the flags: reduced forces
		// bilinear to 0, accurate prefers the entry at AccurateOffset where the pack has one.
		ShaderFlags = ShaderFlag_Reduced | ShaderFlag_Accurate;
		failed = 0;
		const u32 before = ShaderErrors;
		record = GetTextureProgram(0, 0, 1, 1, 0, regionRepeat, 0, &failed);
		if (!record || failed || ShaderErrors != before)
		{
			// A failed second try drops the accurate bit but does not end the load; the fixed
			// programs are still made at the reduced level.
			ShaderFlags = ShaderFlag_Reduced;
			LogError("Basic shader test failed.");
		}
	}
	if (ShaderFlags & ShaderFlag_Reduced)
		config.bilinear = 0;

	if (!VTshLoadExtraEffects())
	{
		LogError("%s:%d: %s", ReportedSourcePath(__FILE__), __LINE__, "VTshLoadExtraEffects()");
		return false;
	}
	return true;
}

bool VTshLoadExtraEffects()
{
	SetShaderCaller("VTshLoadExtraEffects");
	for (u32 t = 0; t < 4; ++t)
		for (u32 variant = 0; variant < 4; ++variant)
		{
			// Variants 0 to 3 run through both contexts without depth output, then both with it.
			// For t = 3 and variant 3, context and depth are both 1, which gives table index 3 x 2
			// + 1 + 8 = 15.
			const u32 context = variant & 1, depth = variant >> 1;
			const u32 id = ShaderIds::VertexBase + t + (context ? ShaderIds::VertexContext2 : 0) +
						   (depth ? ShaderIds::WriteDepth : 0);
			// Table index: (TME + 2 FGE) x 2 + context + 8 writeDepth; t is TME + 2 FGE.
			if (!CreateVertexProgram(VertexPrograms[t * 2 + context + 8 * depth], id, context))
				return false;
		}

	if (!CreateVertexProgram(ProgramBitBltVS, ShaderIds::BitBltVS, 0, false))
		return false;
	BitBltPosParam = Used(ProgramBitBltVS, "g_fBitBltPos");
	BitBltTexParam = Used(ProgramBitBltVS, "g_fBitBltTex");
	BitBltTransParam = Used(ProgramBitBltVS, "g_fBitBltTrans");

	if (!CreatePixelProgram(UntexturedPrograms[0], ShaderIds::RegularPS) ||
		!CreatePixelProgram(UntexturedPrograms[1], ShaderIds::RegularFogPS))
		return false;
	if (config.mrtDepth)
	{
		// A program that cannot be made ends the load, while one that was made but reported errors
		// only switches mrtDepth off.
		bool error0 = false, error1 = false;
		if (!CreatePixelProgram(UntexturedPrograms[2], ShaderIds::RegularPS | ShaderIds::WriteDepth, error0) ||
			!CreatePixelProgram(UntexturedPrograms[3], ShaderIds::RegularFogPS | ShaderIds::WriteDepth, error1))
			return false;
		if (error0 || error1)
			config.mrtDepth = 0;
	}

	if (!CreatePixelProgram(ProgramBitBlt, ShaderIds::BitBltPS))
		return false;
	bool aaError = false;
	if (!CreatePixelProgram(ProgramBitBltAA, ShaderIds::BitBltAAPS, aaError) || aaError)
	{
		LogError("Failed to load BitBltAAPS, using BitBltPS.");
		// CreatePixelProgram clears the record before it builds, so a program that was made with
		// errors has to be destroyed first or its pointer would be lost.
		if (ProgramBitBltAA.program)
			Shaders->DestroyProgram(ProgramBitBltAA.program);
		if (!CreatePixelProgram(ProgramBitBltAA, ShaderIds::BitBltPS))
			return false;
	}

	if (!CreatePixelProgram(ProgramBitBltDepth, ShaderIds::BitBltDepthPS) ||
		!CreatePixelProgram(ProgramCRTCTarg[0], ShaderIds::CRTCTargPS) ||
		!CreatePixelProgram(ProgramCRTCTarg[1], ShaderIds::CRTCTargInterPS))
		return false;
	crtcBilinear = 1;

	// The bilinear CRTC program is the heaviest of all; without it GS memory is shown texel for texel.
	bool crtcError = false;
	bool interlacedError = false;
	// The interlaced program is tried only after the progressive one came through without errors.
	// Otherwise both are taken from the nearest variants, so the pair always filters the same way.
	if (CreatePixelProgram(ProgramCRTC[0], ShaderIds::CRTCPS, crtcError) && !crtcError)
		CreatePixelProgram(ProgramCRTC[1], ShaderIds::CRTCInterPS, interlacedError);
	else
	{
		if (ProgramCRTC[0].program)
			Shaders->DestroyProgram(ProgramCRTC[0].program);
		crtcBilinear = 0;
		if (!CreatePixelProgram(ProgramCRTC[0], ShaderIds::CRTCPS_Nearest))
			return false;
		CreatePixelProgram(ProgramCRTC[1], ShaderIds::CRTCInterPS_Nearest, interlacedError);
	}
	// Errors on the interlaced program are only logged as long as the program exists; a missing
	// one ends the load below.
	if (interlacedError)
		LogError("Failed to create CRTC shaders.");
	if (!ProgramCRTC[1].program)
		return false;

	return CreatePixelProgram(ProgramCRTC24[0], ShaderIds::CRTC24PS) &&
		   CreatePixelProgram(ProgramCRTC24[1], ShaderIds::CRTC24InterPS) &&
		   CreatePixelProgram(ProgramZero, ShaderIds::ZeroPS) &&
		   CreatePixelProgram(ProgramBaseTexture, ShaderIds::BaseTexturePS) &&
		   CreatePixelProgram(ProgramConvert16to32, ShaderIds::Convert16to32PS) &&
		   CreatePixelProgram(ProgramConvert32to16, ShaderIds::Convert32to16PS);
}

void DestroyAllPrograms()
{
	for (ProgramRecord& record : TexturePrograms)
		record = {};
	for (ProgramRecord& record : UntexturedPrograms)
		record = {};
	for (ShaderProgram*& program : VertexPrograms)
		program = nullptr;
	for (ProgramRecord* record : {&ProgramBitBlt, &ProgramBitBltAA, &ProgramBitBltDepth, &ProgramZero,
								  &ProgramBaseTexture, &ProgramConvert16to32, &ProgramConvert32to16})
		*record = {};
	for (int i = 0; i < 2; ++i)
		ProgramCRTCTarg[i] = ProgramCRTC[i] = ProgramCRTC24[i] = {};
	ProgramBitBltVS = nullptr;
	BitBltPosParam = BitBltTexParam = BitBltTransParam = nullptr;
	FogColorParam = PosXYParam[0] = PosXYParam[1] = nullptr;
	// The cached pointers must go with the programs: a later program could be given the same
	// address and its first bind would be skipped.
	BoundVertexProgram = BoundPixelProgram = nullptr;
	// The runtime deletes every program it made.
	Shaders.reset();
	// LockedPack is kept, so LoadEffects can unpack the same pack again for a new device.
	Pack = {};
}

ProgramRecord* GetTextureProgram(u32 type, u32 bilinear, u32 fog, u32 testAem, u32 exactColor, const u32 wrap[2],
								 u32 context, u8* failed)
{
	// With bilinear forced to 0, requests for either setting lead to the same id and share one
	// record.
	if (ShaderFlags & ShaderFlag_Reduced)
		bilinear = 0;
	// The id also depends on DepthWriteActive, which is read here and not passed in. It has to be
	// set before the call, and the same arguments give a different program once it changes.
	const u32 clamp = ShaderIds::ClampModeOf(wrap[0], wrap[1]);
	const u32 id =
		ShaderIds::TextureProgramId(type, bilinear, clamp, fog, DepthWriteActive ? 1 : 0, testAem, exactColor, context);
	if (failed)
		*failed = 0;
	ProgramRecord& record = TexturePrograms[id];
	if (record.program)
		return &record;
	u32 packId = id;
	// Where the pack lacks the accurate variant, the plain entry is used. The record stays in slot
	// `id` in both cases, and its packId tells which entry was built.
	if ((ShaderFlags & ShaderFlag_Accurate) && Pack.texts.count(id + ShaderIds::AccurateOffset))
		packId = id + ShaderIds::AccurateOffset;
	if (!Pack.texts.count(packId))
	{
		LogError("%d %d", id, ShaderFlags);
		if (failed)
			*failed = 1;
		return nullptr;
	}
	const u32 before = ShaderErrors;
	record = {};
	record.program = CreateFromPack(packId, ShaderStage::Fragment);
	if (!record.program || !Shaders->IsProgram(record.program) || ShaderErrors != before)
	{
		// The last number packs both wrap modes into one: WMS 2 and WMT 3 print as 2 x 4 + 3 = 11.
		LogError("Failed to create shader %d,%d,%d,%d", type, fog, bilinear, wrap[0] * 4 + wrap[1]);
		if (record.program)
			Shaders->DestroyProgram(record.program);
		// The emptied record marks the slot as not built, so the next request for this variant
		// tries again.
		record = {};
		if (failed)
			*failed = 1;
		return nullptr;
	}
	record.packId = packId;
	BindPixelProgramParams(record, type, context);
	// Errors while binding parameters leave the program in the table, and the record is returned
	// together with *failed = 1. LoadEffects therefore tests the pointer and the flag separately.
	if (ShaderErrors != before)
	{
		LogError("Failed to load shader %d,%d,%d,%d.", type, fog, bilinear, wrap[0] * 4 + wrap[1]);
		if (failed)
			*failed = 1;
	}
	return &record;
}

// Looks up each parameter the drawing code may set, then gives the program its sampler units and
// constants. The textures of `Device` are handed over here, so they must exist by now: a texture
// still 0 gets its unit but is not set. FogColorParam must exist as well.
void BindPixelProgramParams(ProgramRecord& record, u32 type, u32 context)
{
	ShaderProgram* program = record.program;
	if (ShaderParameter* fog = Used(program, "g_fFogColor"))
	{
		ParameterName = "g_fFogColor";
		Shaders->Connect(FogColorParam, fog);
	}
	record.sMemory = Used(program, "g_sMemory");
	record.sSrcFinal = Used(program, "g_sSrcFinal");
	record.sBitwiseANDX = Used(program, "g_sBitwiseANDX");
	record.sBitwiseANDY = Used(program, "g_sBitwiseANDY");
	record.sInterlace = Used(program, "g_sInterlace");
	record.sCLUT = Used(program, "g_sCLUT");
	record.fOneColor = Used(program, "g_fOneColor");
	record.fBitBltZ = Used(program, "g_fBitBltZ");
	record.fInvTexDims = Used(program, "g_fInvTexDims");
	record.fTexAlpha2 = Used(program, "fTexAlpha2");
	record.fTexOffset = Used(program, "g_fTexOffset");
	record.fTexDims = Used(program, "g_fTexDims");
	record.fTexBlock = Used(program, "g_fTexBlock");
	record.fClampExts = Used(program, "g_fClampExts");
	record.TexWrapMode = Used(program, "TexWrapMode");
	record.fRealTexDims = Used(program, "g_fRealTexDims");
	record.fTestBlack = Used(program, "g_fTestBlack");
	record.fPageOffset = Used(program, "g_fPageOffset");
	record.fTexAlpha = Used(program, "fTexAlpha");

	// Every sampler has its fixed unit; the block data and conversion textures stay with the program.
	BindSampler(program, "g_sMemory", context ? 1 : 0);
	// g_sSrcFinal and g_sCLUT share unit 2, so one program cannot read different textures through
	// the two.
	BindSampler(program, "g_sSrcFinal", 2);
	BindSampler(program, "g_sCLUT", 2);
	BindSampler(program, "g_sBlocks", 3, Device.blockTexture);
	// Unit 4 is shared too: the type decides which of the three lookup textures a program gets
	// there.
	if (type == 3)
		BindSampler(program, "g_sConv16to32", 4, Device.conv16to32Texture);
	else if (type == 4)
		BindSampler(program, "g_sConv32to16", 4, Device.conv32to16Texture);
	else
		BindSampler(program, "g_sBilinearBlocks", 4, Device.bilinearBlockTexture);
	// Fixed programs (type 0) may read either conversion texture.
	if (type == 0)
	{
		// Texture programs of type 0 also come through here; BindSampler skips the names they do
		// not use.
		BindSampler(program, "g_sConv16to32", 4, Device.conv16to32Texture);
		BindSampler(program, "g_sConv32to16", 4, Device.conv32to16Texture);
	}
	BindSampler(program, "g_sBitwiseANDX", 5);
	BindSampler(program, "g_sBitwiseANDY", 6);
	BindSampler(program, "g_sInterlace", 7);

	// The option changes only the second component, about 0.0035 with it and 1/512 (about 0.00195)
	// without. Options are read while binding, so a later change does not reach a program until
	// its parameters are bound again.
	const bool exactOption = (GameOptions() & GameOption_ExactColor) != 0;
	SetConstant(program, "g_fExactColor", 0.5f, exactOption ? Bits(0x3B666666) : 1.0f / 512, 0.0f, 1.0f / 255);
	SetConstant(program, "g_fBilinear", -0.2f, -0.65f, 0.9f, Bits(0x38000100));
	// A target holds alpha A as A x 255 / 128 (0x80 as 1.0); read as a texture it goes back to A / 255, the scale
	// of GS memory, so that 0x80 drawn, read and drawn again stays 0x80.
	SetConstant(program, "g_fZBias", 1.0f / 256, Bits(0x3F800D1B), 1.0f, 128.0f / 255);
	SetConstant(program, "g_fc0", 0.0f, 1.0f, 0.001f, 0.5f);
	SetConstant(program, "g_fMult", 1.0f / 1024, Bits(0x394CCCCD), 1.0f / 128, 1.0f / 512);
	// The depth blit writes depth as the vertex programs do: linear with "No logz", else logarithmic.
	if (GameOptions() & GameOption_NoLogZ)
		SetConstant(program, "g_fZMin", 1, 0, 0, 0);
	else
		SetConstant(program, "g_fZMin", 0, 1, 0, 0);
}

// Connects the position transform of the context and sets the depth constants. g_fZ and g_fZMin
// follow the same option and have to agree, since one holds the depth weights and the other
// selects linear or logarithmic depth.
void BindVertexProgramParams(ShaderProgram* program, u32 context)
{
	if (ShaderParameter* position = Used(program, "g_fPosXY"))
	{
		ParameterName = "g_fPosXY";
		Shaders->Connect(PosXYParam[context & 1], position);
	}
	ShaderParameter* zMin = Used(program, "g_fZMin");
	float z[4];
	VertexDepthVector(z);
	SetConstant(program, "g_fZ", z[0], z[1], z[2], z[3]);
	if (GameOptions() & GameOption_NoLogZ)
	{
		if (!zMin)
			LogError("Shader file version is outdated! Only log-Z is possible.");
		else
			SetParameter4(zMin, "g_fZMin", 1, 0, 0, 0);
	}
	else
	{
		if (!zMin)
			LogError("Shader file version is outdated! Only log-Z is possible.");
		else
			SetParameter4(zMin, "g_fZMin", 0, 1, 0, 0);
	}
	SetConstant(program, "g_fZNorm", LogDepthScale, 0.0f, 0.0f, 0.0f);
	SetConstant(program, "g_fBilinear", -0.2f, -0.65f, 0.9f, Bits(0x38000100));
	SetConstant(program, "g_fZBias", 1.0f / 256, Bits(0x3F800D1B), 1.0f, 128.0f / 255);
	SetConstant(program, "g_fc0", 0.0f, 1.0f, 0.001f, 0.5f);
}

// The linear weights are about 255/256, 255/65536 and 255/2^24, each 256 times smaller than the
// one before, then 2^-32. The logarithmic set has the same steps from 2^24 down to 2^8, with 2^32
// last.
void VertexDepthVector(float z[4])
{
	if (GameOptions() & GameOption_NoLogZ)
	{
		z[0] = 255.0f / 256;
		z[1] = Bits(0x3B7F0000);
		z[2] = Bits(0x377F00FF);
		z[3] = std::ldexp(1.0f, -32);
	}
	else
	{
		z[0] = 16777216.0f;
		z[1] = 65536.0f;
		z[2] = 256.0f;
		z[3] = 4294967296.0f;
	}
}

void BindVertexProgram(ShaderProgram* program)
{
	// The comparison holds only while every bind of this stage goes through this function. After a
	// bind made any other way, ClearBoundProgramCaches must run first, or a needed bind could be
	// skipped.
	if (program == BoundVertexProgram)
	{
		++SkippedProgramBinds;
		return;
	}
	BoundVertexProgram = program;
	Shaders->BindProgram(program);
}

void BindPixelProgram(ShaderProgram* program)
{
	if (program == BoundPixelProgram)
	{
		++SkippedProgramBinds;
		return;
	}
	BoundPixelProgram = program;
	Shaders->BindProgram(program);
}

void ClearBoundProgramCaches()
{
	BoundVertexProgram = nullptr;
	BoundPixelProgram = nullptr;
}

void EnableProfiles()
{
	// The check lets this be called while no device, and so no runtime, exists.
	if (Shaders)
		Shaders->EnableStages();
}

void DisableProfiles()
{
	if (Shaders)
		Shaders->DisableStages();
}

void SetShaderCaller(const char* function)
{
	CallerName = function;
}

void SetParameter4(ShaderParameter* parameter, const char* name, const float value[4])
{
	if (!parameter)
		return;
	// Recorded before the call, since an error handler that runs during it prints this name.
	ParameterName = name;
	Shaders->SetFloat4(parameter, value);
}

void SetParameter4(ShaderParameter* parameter, const char* name, float x, float y, float z, float w)
{
	const float value[4] = {x, y, z, w};
	SetParameter4(parameter, name, value);
}

void SetTextureParameter(ShaderParameter* sampler, const char* name, u32 texture)
{
	if (!sampler)
		return;
	ParameterName = name;
	Shaders->SetTexture(sampler, texture);
}

void SetDefaultOne(ShaderParameter* parameter)
{
	// "DefaultOne" is only the label shown in error reports; the parameter itself is the one
	// passed in.
	SetParameter4(parameter, "DefaultOne", 1, 1, 1, 1);
}
