#pragma once

// The shader pack and the programs made from it: the pack linked into the plug-in, the texture programs made on
// first use, the fixed programs made with the device, their parameter records and constants, and the binding of
// programs with the last-bound program of each stage cached.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Cg/ShaderRuntime.h"
#include "ShaderPackIds.h"
#include "Utilities/Types.h"

// The parameters of a pixel program the drawing code sets; null where the program does not use one.
struct ProgramRecord
{
	ShaderProgram* program;
	u32 packId; // the pack entry it was made from
	ShaderParameter* sMemory;
	ShaderParameter* sSrcFinal;
	ShaderParameter* sBitwiseANDX;
	ShaderParameter* sBitwiseANDY;
	ShaderParameter* sInterlace;
	ShaderParameter* sCLUT;
	ShaderParameter* fOneColor;
	ShaderParameter* fBitBltZ;
	ShaderParameter* fInvTexDims;
	ShaderParameter* fTexAlpha2;
	ShaderParameter* fTexOffset;
	ShaderParameter* fTexDims;
	ShaderParameter* fTexBlock;
	ShaderParameter* fClampExts;
	ShaderParameter* TexWrapMode;
	ShaderParameter* fRealTexDims;
	ShaderParameter* fTestBlack;
	ShaderParameter* fPageOffset;
	ShaderParameter* fTexAlpha;
};

// Shader level bits: 1 reduced (no bilinear variants, bilinear filtering off), 2 accurate (the accurate
// decompression variants where the pack has them).
enum ShaderFlagBits : u32
{
	ShaderFlag_Reduced = 1,
	ShaderFlag_Accurate = 2,
};
extern u32 ShaderFlags;
// "full", "reduced", "accurate", "accurate-reduced".
const char* ShaderLevelName(u32 flags);

// The runtime of the device; null without one.
extern std::unique_ptr<ShaderRuntime> Shaders;

// The pack the device loads from: the one linked in, unless a test gives another before the device is made.
struct ShaderPackData
{
	const u8* data;
	size_t size;
};
extern ShaderPackData ShaderPackOverride;
// The pack linked into the plug-in.
ShaderPackData LinkedShaderPack();

// The unpacked texts by id, checked: false with a reason when the pack is damaged (inflation failing or giving
// another size than stated, an entry outside the data, a text without its NUL).
struct UnpackedShaderPack
{
	std::vector<u8> data;
	std::map<u32, const char*> texts;
};
bool UnpackShaderPack(ShaderPackData pack, UnpackedShaderPack& out, std::string& reason);

// Program tables.
extern ProgramRecord TexturePrograms[ShaderIds::TextureProgramCount];
extern ProgramRecord UntexturedPrograms[4]; // fog + 2 x writeDepth
extern ShaderProgram* VertexPrograms[16];   // (TME + 2 FGE) x 2 + context + 8 writeDepth
extern ProgramRecord ProgramBitBlt, ProgramBitBltAA, ProgramBitBltDepth, ProgramZero, ProgramBaseTexture;
extern ProgramRecord ProgramConvert16to32, ProgramConvert32to16;
extern ProgramRecord ProgramCRTCTarg[2], ProgramCRTC[2], ProgramCRTC24[2]; // progressive, interlaced
extern ShaderProgram* ProgramBitBltVS;
extern ShaderParameter *BitBltPosParam, *BitBltTexParam, *BitBltTransParam;
extern u32 crtcBilinear;
// The shared parameters: the fog colour and each context's position transform.
extern ShaderParameter* FogColorParam;
extern ShaderParameter* PosXYParam[2];

// Finds the shader pack linked into the plug-in.
bool LockShaderPack();
// Starts the shader side of a new device: the runtime, the pack, the basic shader test, the fixed programs.
bool LoadEffects();
bool LoadShaderPackEntries();
bool VTshLoadExtraEffects();
// Destroys every program and the runtime (device destruction).
void DestroyAllPrograms();

// The texture program of the variant, made on first use; null when the pack has none or it does not build
// (*failed then 1). Wrap modes are WMS and WMT.
ProgramRecord* GetTextureProgram(u32 type, u32 bilinear, u32 fog, u32 testAem, u32 exactColor, const u32 wrap[2],
								 u32 context, u8* failed = nullptr);
void BindPixelProgramParams(ProgramRecord& record, u32 type, u32 context);
// A fixed pixel program of the pack by id, its parameters bound; false when it is not made.
bool CreatePackedPixelProgram(ProgramRecord& record, u32 id);
void BindVertexProgramParams(ShaderProgram* program, u32 context);

// Binding with the last-bound program of each stage remembered: a bind of the bound program does nothing.
void BindVertexProgram(ShaderProgram* program);
void BindPixelProgram(ShaderProgram* program);
// Forgets the bound vertex and pixel programs, so the next bind of each happens.
void ClearBoundProgramCaches();
// Binds that the cache skipped since the device was made.
extern u32 SkippedProgramBinds;
void EnableProfiles();
void DisableProfiles();

// Parameter setting for the drawing code: the routine's and the parameter's names are recorded for error
// reports first. Null parameters are skipped.
void SetShaderCaller(const char* function);
void SetParameter4(ShaderParameter* parameter, const char* name, const float value[4]);
void SetParameter4(ShaderParameter* parameter, const char* name, float x, float y, float z, float w);
void SetTextureParameter(ShaderParameter* sampler, const char* name, u32 texture);
void SetDefaultOne(ShaderParameter* parameter);

// 0.999 / (32 x ln 2): scales the logarithm of the depth into 0..1 ("g_fZNorm", the depth blit).
extern const float LogDepthScale;

// The depth vector "g_fZ" of the vertex programs: linear with "No logz", else logarithmic.
void VertexDepthVector(float z[4]);
