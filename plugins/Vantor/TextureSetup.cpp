#include "TextureSetup.h"

#include <cmath>

#include "GsState.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorShaders.h"

GLuint SamplerTexture[2] = {};

MemoryReadParameters ComputeMemoryReadParameters(const PsmInfo& info, u32 tw, u32 th, u32 tbp0, u32 tbw, bool bilinear,
												 const MemoryTextureShape& shape, s32 memoryWidth, float blockScale)
{
	MemoryReadParameters p = {};
	const float w = static_cast<float>(tw), h = static_cast<float>(th);
	if (bilinear)
	{
		p.realTexDims[0] = w;
		p.realTexDims[1] = h;
		p.realTexDims[2] = 1.0f / w;
		p.realTexDims[3] = 1.0f / h;
		p.texDims[0] = info.texDims[0] * w / 128;
		p.texDims[1] = info.texDims[1] * h / 512;
		p.texDims[2] = 0.000109375f;
		p.texDims[3] = 0.0001953125f;
	}
	else
	{
		p.texDims[0] = info.texDims[0] * w;
		p.texDims[1] = info.texDims[1] * h;
		p.texDims[2] = 0.014f;
		p.texDims[3] = 0.1f;
	}
	for (int i = 0; i < 4; ++i)
		p.texBlock[i] = info.texBlock[i];

	const float rowWords = static_cast<float>(memoryWidth * shape.widthFactor);
	const float a = (1.0f / static_cast<float>(memoryWidth) / static_cast<float>(shape.widthFactor)) * 64.0f *
					static_cast<float>(tbp0);
	const float f = std::floor(a);
	// One page is 2048 words. A row of pages holds as many pages as the buffer width needs: 8-bit and 4-bit
	// layouts count a partial page of their 128 pixels as a whole one, as GS memory does.
	const u32 pagesPerRow = info.width == 128 ? (tbw + 127) >> 7 : tbw >> 6;
	float scale = blockScale / static_cast<float>(shape.widthFactor);
	if (blockScale > 1.0f)
		scale *= static_cast<float>(info.bpp) / 32.0f;
	p.texOffset[0] = 2048.0f / rowWords;
	p.texOffset[1] = 2048.0f * static_cast<float>(pagesPerRow) / rowWords;
	p.texOffset[2] = scale;
	p.texOffset[3] = a - f;

	p.pageOffset[0] = f - static_cast<float>(shape.copyFirstRow) / static_cast<float>(shape.widthFactor) + 0.5f;
	p.pageOffset[1] = 1.0f;
	p.pageOffset[2] = static_cast<float>(shape.texWidth);
	p.pageOffset[3] = 0.5f;
	return p;
}

void SetTexVariablesInt(u32 index, u32 bilinearRequest, const TextureRequest& request, bool valid,
						ProgramRecord* program)
{
	DrawContext& ctx = contexts[index & 1];
	CMemoryTexture* mt = CreateMemoryTexture(request, true);
	if (!mt || !program || !mt->shared)
	{
		LogError("SetTexVariablesInt error.");
		return;
	}
	if (valid && ctx.lastMemoryTexture == reinterpret_cast<uintptr_t>(mt))
		return;
	SetShaderCaller("SetTexVariablesInt");
	const bool bilinear = bilinearRequest >= 2 || (bilinearRequest == 1 && config.bilinear != 0);
	const PsmInfo& info = PsmInfoTable[request.psm & 63];
	if (info.bpp == 0)
	{
		LogError("Undefined tex psm 0x%x!", request.psm);
		return;
	}
	const MemoryReadParameters p = ComputeMemoryReadParameters(
		info, request.tw, request.th, static_cast<u32>(request.tbp), request.tbw, bilinear,
		{mt->copyFirstRow, mt->texWidth, mt->widthFactor}, MemoryTextureWidth, DeviceLimits.blockDataScale);
	if (bilinear)
	{
		ShaderParameter* real =
			program->fRealTexDims ? program->fRealTexDims : Shaders->Parameter(program->program, "g_fRealTexDims");
		SetParameter4(real, "g_fRealTexDims", p.realTexDims);
	}
	SetParameter4(program->fTexDims, "g_fTexDims", p.texDims);
	SetParameter4(program->fTexBlock, "g_fTexBlock", p.texBlock);
	SetParameter4(program->fTexOffset, "g_fTexOffset", p.texOffset);
	SetParameter4(program->fPageOffset, "g_fPageOffset", p.pageOffset);
	SamplerTexture[index & 1] = mt->shared->texture;
	ctx.lastMemoryTexture = reinterpret_cast<uintptr_t>(mt);
	ctx.texFilterValid = 0;
}
