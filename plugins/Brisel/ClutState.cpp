// The CLUT and texture state: TEX0 writes waiting as pending until a primitive needs them, TEX2, the CLD rules
// of the CLUT buffer's loads, the loads into ClutCopy, and the texture constants of a context's draw.

#include <cmath>
#include <cstring>

#include "BriselClut.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "GsClut.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"

float uvScale[2][2] = {{0.0625f, 0.0625f}, {0.0625f, 0.0625f}};
void* stageTextures[2] = {};

namespace
{
// On the device once there is one; the records hand their textures over as IDirect3DBaseTexture9.
void DeviceBind(u32 stage, void* texture)
{
	if (device)
		device->SetTexture(stage, static_cast<IDirect3DBaseTexture9*>(texture));
}

// CPSM (bits 19-22) and CSA (bits 24-28) of a TEX0 high word.
constexpr u32 ClutSelectBits = 0x1F780000;
// CBP, CPSM, CSM and CSA.
constexpr u32 ClutFieldBits = 0x1FFFFFE0;
// TH's high bits, TCC and TFX.
constexpr u32 HighTextureBits = 0x1F;

inline u32 TexturePsm(u32 lo)
{
	const u32 psm = (lo >> 20) & 0x3F;
	return psm == 9 ? 1 : psm;
}

inline u32 Cld(u32 hi)
{
	return hi >> 29;
}

inline u32 ClutEntries(u32 psm)
{
	return (psm & 3) == 3 ? 256 : 16;
}

// A 32-bit CLUT has 16 places in the buffer, a 16-bit one 32.
inline u8 Csa(u32 hi, u32 cpsm)
{
	return static_cast<u8>(cpsm == 0 ? (hi >> 24) & 0xF : (hi >> 24) & 0x1F);
}

void DecodeClutFields(DrawContext& ctx, u32 hi)
{
	ctx.tex0.cbp = (hi >> 5) & 0x3FFF;
	ctx.tex0.cpsm = static_cast<u8>((hi >> 19) & 0xE);
	ctx.tex0.csm = static_cast<u8>((hi >> 23) & 1);
	ctx.tex0.csa = Csa(hi, ctx.tex0.cpsm);
	ctx.tex0.cld = static_cast<u8>(Cld(hi));
}

// The byte address of entry i of a CLUT taken from row COV of an image at CBP (CSM 1), not yet wrapped.
u32 Csm1Address(u32 cpsm, u32 cbp, u32 i)
{
	const u32 pagesPerRow = gs.texclut[0] / 64, x = gs.texclut[1] + i, y = gs.texclut[2];
	const u32 base = cbp * GsBlockSize;
	if (cpsm == 0)
		return base +
			   4 * (((y >> 5) * pagesPerRow + (x >> 6)) * 2048 + PageTables[Layout_PSMCT32][(y & 31) * 64 + (x & 63)]);
	const u32* layout = PageTables[cpsm == PSMCT16 ? Layout_PSMCT16 : Layout_PSMCT16S];
	return base + 2 * (((y >> 6) * pagesPerRow + (x >> 6)) * 4096 + layout[(y & 63) * 64 + (x & 63)]);
}

inline u32 Load32(u32 address)
{
	u32 v;
	std::memcpy(&v, GsLocalMemory + (address & GsMemoryMask), 4);
	return v;
}

inline u16 Load16(u32 address)
{
	u16 v;
	std::memcpy(&v, GsLocalMemory + (address & GsMemoryMask), 2);
	return v;
}

// 16-bit slot e of ClutCopy: the low halves of the 32-bit entries first, then their high halves.
inline u32 Slot16Offset(u32 e)
{
	return e < 256 ? 4 * e : 4 * (e - 256) + 2;
}

} // namespace

void (*BindStageTexture)(u32 stage, void* texture) = &DeviceBind;

void Tex0WriteToContext(DrawContext& ctx, const u32* d)
{
	const u32 lo = d[0], hi = d[1];
	const u32 psm = TexturePsm(lo);
	if (Brisel::PsmInfoTable[psm].bitsPerPixel == 0)
		return;
	ctx.pendingTex0[0] = lo;
	ctx.pendingTex0[1] = hi;
	ctx.tex0Pending = 1;
	if (!IsClutFormat(psm))
		return;
	// A load that would change the CLUT cannot wait: the next TEX0 might load over it first.
	if (CheckClutChange(hi, psm))
		ApplyPendingTex0(ctx);
	else if ((hi ^ ctx.latchedTex0[1]) & ClutSelectBits)
		Flush(ctx.contextIndex);
}

void ApplyPendingTex0ToContext(DrawContext& ctx)
{
	ctx.tex0Pending = 0;
	const u32 lo = ctx.pendingTex0[0], hi = ctx.pendingTex0[1];
	const u32 psm = TexturePsm(lo);
	u32* latched = ctx.latchedTex0;
	if (lo == latched[0] && ((hi ^ latched[1]) & HighTextureBits) == 0)
	{
		if (!IsClutFormat(psm))
			return;
		if (((hi ^ latched[1]) & ClutFieldBits) == 0)
		{
			if (Cld(hi) == 0)
				return;
			LoadClutIfNeeded(ctx);
			ctx.texVarsValid = 0;
			return;
		}
		if (Cld(hi) == 0)
		{
			if ((hi ^ latched[1]) & 0x1FF10000)
				Flush(ctx.contextIndex);
			latched[1] = (latched[1] & ~ClutSelectBits) | (hi & ClutSelectBits);
			ctx.tex0.cpsm = static_cast<u8>((hi >> 19) & 0xE);
			ctx.tex0.csa = Csa(hi, ctx.tex0.cpsm);
			LoadClutIfNeeded(ctx);
			ctx.texVarsValid = 0;
			return;
		}
	}
	Flush(ctx.contextIndex);
	latched[0] = lo;
	latched[1] = hi;
	ctx.clampValid = 0;
	ctx.texVarsValid = 0;
	ctx.tex0.tbp0 = lo & 0x3FFF;
	const u32 tbw = ((lo >> 14) & 0x3F) * 64;
	ctx.tex0.tbw = tbw ? tbw : 64;
	ctx.tex0.psm = static_cast<u8>(psm);
	u32 tw = (lo >> 26) & 0xF, th = (lo >> 30) | (hi & 3) << 2;
	if (tw > 10)
		tw = 10;
	if (th > 10)
		th = 10;
	ctx.tex0.tw = static_cast<u16>(1 << tw);
	ctx.tex0.th = static_cast<u16>(1 << th);
	ctx.tex0.tcc = static_cast<u8>((hi >> 2) & 1);
	ctx.tex0.tfx = static_cast<u8>((hi >> 3) & 3);
	uvScale[ctx.contextIndex][0] = 0.0625f / ctx.tex0.tw;
	uvScale[ctx.contextIndex][1] = 0.0625f / ctx.tex0.th;
	if (IsClutFormat(psm))
	{
		DecodeClutFields(ctx, hi);
		LoadClutIfNeeded(ctx);
	}
}

void Tex2WriteToContext(DrawContext& ctx, const u32* d)
{
	if (ctx.tex0Pending)
		ApplyPendingTex0(ctx);
	const u32 lo = d[0], hi = d[1];
	const u32 psm = TexturePsm(lo);
	u32* latched = ctx.latchedTex0;
	if (((lo ^ latched[0]) & (0x3Fu << 20)) == 0)
	{
		if (!IsClutFormat(psm))
			return;
		if (((hi ^ latched[1]) & ClutFieldBits) == 0)
		{
			if (Cld(hi) == 0)
				return;
			ctx.tex0.cld = static_cast<u8>(Cld(hi));
			LoadClutIfNeeded(ctx);
			ctx.texVarsValid = 0;
			return;
		}
	}
	Flush(ctx.contextIndex);
	ctx.texVarsValid = 0;
	ctx.clampValid = 0;
	latched[0] = (latched[0] & ~(0x3Fu << 20)) | psm << 20;
	latched[1] = (hi & ~HighTextureBits) | (latched[1] & HighTextureBits);
	ctx.tex0.psm = static_cast<u8>(psm);
	if (IsClutFormat(psm))
	{
		DecodeClutFields(ctx, hi);
		LoadClutIfNeeded(ctx);
	}
}

bool CheckClutChange(u32 hi, u32 psm)
{
	const u32 cld = Cld(hi), cbp = (hi >> 5) & 0x3FFF;
	switch (cld)
	{
		case 0: return false;
		case 4: return cbp != gs.cbp0;
		case 5: return cbp != gs.cbp1;
		default: break;
	}
	if (((hi >> 19) & 0xE) != 0 || ((hi >> 23) & 1) != 0)
		return true;
	// A 32-bit CLUT stored at CBP, read in the order of a CLUT taken from an image row (as it always was).
	// CSA has 4 bits for a 32-bit CLUT: the compare stays inside ClutCopy.
	const u32 entries = ClutEntries(psm);
	const u8* copy = ClutCopy + 64 * ((hi >> 24) & 0xF);
	for (u32 i = 0; i < entries; ++i)
	{
		u32 stored;
		std::memcpy(&stored, copy + 4 * i, 4);
		if (stored != Load32(Csm1Address(0, cbp, i)))
			return true;
	}
	return false;
}

void LoadClutIfNeeded(DrawContext& ctx)
{
	texflushSeen = false;
	if (deviceLost)
		return;
	const u32 cbp = ctx.tex0.cbp;
	switch (ctx.tex0.cld)
	{
		case 0: return;
		case 2: gs.cbp0 = cbp; break;
		case 3: gs.cbp1 = cbp; break;
		case 4:
			if (cbp == gs.cbp0)
				return;
			gs.cbp0 = cbp;
			break;
		case 5:
			if (cbp == gs.cbp1)
				return;
			gs.cbp1 = cbp;
			break;
		default: break; // 1, 6, 7
	}
	// The CLUT changes under the other context's pending primitives, not under this one's.
	Flush(ctx.contextIndex ^ 1);
	texClutWrite(ctx);
}

void texClutWrite(DrawContext& ctx)
{
	const BriselTex0& t = ctx.tex0;
	const u32 entries = ClutEntries(t.psm);
	if (t.csm == 0)
	{
		// A CLUT stored as a small image at CBP: the shared loader's CSM1 arrangement.
		ClutLoadParams params{t.cbp, t.psm, t.cpsm, 0, t.csa, 0, 0, 0};
		WriteClut(params);
		return;
	}
	if (t.cpsm != 0 && t.cpsm != PSMCT16 && t.cpsm != PSMCT16S)
		return;
	if (Csm1Address(t.cpsm, t.cbp, entries - 1) >= GsMemorySize)
	{
		LogMessage("texClutWrite out of bounds\n");
		return;
	}
	if (t.cpsm == 0)
	{
		for (u32 i = 0; i < entries; ++i)
		{
			const u32 v = Load32(Csm1Address(0, t.cbp, i));
			std::memcpy(ClutCopy + 64 * t.csa + 4 * i, &v, 4);
		}
		return;
	}
	for (u32 i = 0; i < entries; ++i)
	{
		const u16 v = Load16(Csm1Address(t.cpsm, t.cbp, i));
		std::memcpy(ClutCopy + Slot16Offset(16 * t.csa + i), &v, 2);
	}
}

void TexflushReload(DrawContext& ctx)
{
	if (!texflushSeen)
		return;
	if (IsClutFormat(ctx.tex0.psm))
		LoadClutIfNeeded(ctx);
	else
		texflushSeen = false;
}

void SetTexVariablesInt(s32 c, s32 mode, const BriselTex0& tex0, const TexVarsTexture& texture)
{
	const bool bilinear = mode > 1 || (mode != 0 && settings.bilinear != 0);
	const float tw = tex0.tw, th = tex0.th;
	if (bilinear)
	{
		const float real[4] = {tw, th, 1.0f / tw, 1.0f / th};
		SetPixelShaderConstant(14 + c, real);
	}
	const Brisel::PsmInfo& info = Brisel::PsmInfoTable[tex0.psm & 63];
	if (info.bitsPerPixel == 0)
	{
		LogMessage("Brisel: Undefined tex psm 0x%x!\n", tex0.psm);
		return;
	}
	if (bilinear)
	{
		const float dims[4] = {tw * info.invPageSizeU / 128, th * info.invPageSizeV / 512, 0.000109375f, 0.000390625f};
		SetPixelShaderConstant(6 + c, dims);
	}
	else
	{
		const float dims[4] = {tw * info.invPageSizeU, th * info.invPageSizeV, 0.014f, 0.2f};
		SetPixelShaderConstant(6 + c, dims);
	}
	const float block[4] = {info.pageSizeU, info.pageSizeV, info.originU, info.originV};
	SetPixelShaderConstant(8 + c, block);

	const float scale = static_cast<float>(Brisel::blockLayoutScale);
	const float k = 1.0f / scale, g = blockValueScale, w = static_cast<float>(texture.width);
	const float y = k / w * (64.0f * static_cast<float>(tex0.tbp0) + 0.05f);
	const float third = g > 1.0f ? static_cast<float>(info.bitsPerPixel) / 32.0f * g / w : g / w;
	// Pages across the buffer as GS memory counts them: an 8- or 4-bit buffer narrower than its 128-pixel page
	// still takes a whole page per row.
	const float pagesAcross = std::ceil(static_cast<float>(tex0.tbw) / static_cast<float>(info.pageWidth));
	const float offset[4] = {2048.0f * k / w, 2048.0f * pagesAcross / (w * scale), third, y - std::floor(y)};
	SetPixelShaderConstant(4 + c, offset);
	const float r = 1.0f / std::ceil(static_cast<float>(texture.size) / w);
	const float page[4] = {(std::floor(y) - static_cast<float>(texture.start) / w + 0.5f) * r, r, third,
						   y - std::floor(y)};
	SetPixelShaderConstant(18 + c, page);

	BindStageTexture(static_cast<u32>(c), texture.texture);
	stageTextures[c] = texture.texture;
	DrawContext& ctx = drawContexts[c];
	ctx.textureObject = texture.record;
	ctx.texVarsValid = 0;
}
