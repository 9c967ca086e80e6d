#pragma once

// The texture set-up of a draw: which texture program reads the texture and the parameters that tell it where
// the texture lies and how to decode, clamp, wrap and filter it.

#include "GlFunctions.h"
#include "GsMemoryLayout.h"
#include "MemoryTextures.h"
#include "Utilities/Types.h"

struct ProgramRecord;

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
