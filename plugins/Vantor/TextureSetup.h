#pragma once

// The texture set-up of a draw: which texture program reads the texture and the parameters that tell it where
// the texture lies and how to decode, clamp, wrap and filter it.

#include "GlFunctions.h"
#include "GsMemoryLayout.h"
#include "MemoryTextures.h"
#include "Utilities/Types.h"

struct ProgramRecord;
struct DrawContext;
struct GsTex0Record;
struct GsTex1Record;
class CRenderTarget;

// The texture "g_sMemory" of each context's program is to read: a memory texture's or a target's.
extern GLuint SamplerTexture[2];

// Where a memory texture's rows lie: its first GS-memory row, its width in texels and its width factor.
struct MemoryTextureShape
{
	s32 copyFirstRow;
	s32 texWidth;
	s32 widthFactor;
};

// The float4 parameters of a GS-memory read ("g_fTexDims", "g_fTexBlock", "g_fTexOffset", "g_fPageOffset",
// "g_fRealTexDims") for a texture of tw x th texels at tbp0 (blocks) with the buffer width tbw (pixels) in the
// format whose layout is `info`, read from a memory texture of that shape; bilinear for the filtered programs.
// memoryWidth is the memory texture's row in words and blockScale the block data's scale (both of the device).
struct MemoryReadParameters
{
	float texDims[4];
	float texBlock[4];
	float texOffset[4];
	float pageOffset[4];
	float realTexDims[4];
};
MemoryReadParameters ComputeMemoryReadParameters(const PsmInfo& info, u32 tw, u32 th, u32 tbp0, u32 tbw, bool bilinear,
												 const MemoryTextureShape& shape, s32 memoryWidth, float blockScale);

// The memory texture of the request in context `index`'s texture slot, and the program's parameters for reading
// it; bilinearRequest 2 forces the filtered parameters, 1 asks for them when bilinear filtering is on. Nothing is
// set again when `valid` and the context's last memory texture is this one.
void SetTexVariablesInt(u32 index, u32 bilinearRequest, const TextureRequest& request, bool valid,
						ProgramRecord* program);

// ---------------------------------------------------------------------------------------------------------
// The texture of a draw

// Texture program types: GS memory (0) and a target read as a texture: 32-bit texels (1), CLUT texels whose
// index is the target's alpha (2), 16-bit texels from a 32-bit target (3), CLUT texels from a 16-bit target (4).
enum TextureProgramType : u32
{
	TextureType_Memory = 0,
	TextureType_Target32 = 1,
	TextureType_TargetClut = 2,
	TextureType_Target32To16 = 3,
	TextureType_Target16To8 = 4,
};

// The format the texels have once read: the CLUT's for CLUT formats, and for a depth format read as a texture the
// colour format of its size (PSMZ24 as PSMCT24, PSMZ16S as PSMCT16S), whose TEXA rules it follows.
u32 TexelFormat(const GsTex0Record& tex0);
// 32-bit texel formats: PSMCT32, PSMCT24, PSMZ32, PSMZ24.
inline bool Is32BitTexel(u32 format)
{
	return (format & 0xCF) < 2;
}
// The draw needs the black test of TEXA.AEM: colour formats without a real alpha whose alpha the texture uses.
bool TestAemNeeded(const GsTex0Record& tex0);
// 1 when the draw's filtering asks for the filtered memory programs.
u32 WantsBilinear(const GsTex1Record& tex1);

// The texture program reading the draw's texture from the target, its parameters set and its samplers bound.
// filterFlags gets 1 (magnification) and 2 (minification) for the filters set to NEAREST on the target's texture.
ProgramRecord* SetTextureProgramFromTarget(DrawContext& ctx, CRenderTarget* target, u32& filterFlags, u32 exactColor,
										   u32 index);
// The texture program reading the draw's texture from GS memory; null (logged) when there is none.
ProgramRecord* SetTextureProgramFromMemory(DrawContext& ctx, u32 exactColor, u32 index);
// The texture parameters and samplers of the draw, with or without a target.
void SetTextureUnits(ProgramRecord* program, DrawContext& ctx, CRenderTarget* target, u32 index);

u32 ChooseTargetTextureType(GLuint& clut, DrawContext& ctx, const CRenderTarget& target);
// The CLUT as a 256 x 1 texture for the target programs; deleted at the end of the frame.
void CreateClutTexture(const DrawContext& ctx, GLuint& name);
void FlushSetPageOffset(u32 type, const CRenderTarget& target, ProgramRecord* program);
void FlushSetTexOffset(const DrawContext& ctx, const CRenderTarget& target, ProgramRecord* program, u32 type);
void FlushTextureDims(const DrawContext& ctx, const CRenderTarget& target, ProgramRecord* program, u32 type);
void BindTargetTexture(const CRenderTarget& target, u32 index, const DrawContext& ctx, u32& filterFlags);

// The texture function, alpha and wrap parameters of context `index`, computed again when they changed.
void SetTexVariables(u32 index, ProgramRecord* program);
void SetTexClamping(u32 index, ProgramRecord* program);

// The REGION_REPEAT masks whose bitmask textures were bound last (0xFFFFFFFF: none yet).
extern u32 LastBitmaskMaskU, LastBitmaskMaskV;
