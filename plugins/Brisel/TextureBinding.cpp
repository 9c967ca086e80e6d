#include "TextureBinding.h"

#include <bit>
#include <cstring>

#include "BriselClut.h"
#include "BriselDevice.h"
#include "BriselKicks.h"
#include "BriselPlugin.h"
#include "BriselShaders.h"
#include "BriselTexSetup.h"
#include "GsPsm.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"

namespace Brisel
{
std::vector<IDirect3DTexture9*> temporaryTextures;
s32 targetTextureResolves = 0;
s32 indexedTargetResolved = 0;

namespace
{
// "Tex Target checking": a texture inside the context's own frame buffer is read from its render target.
constexpr u32 GameOption_TexTargetChecking = 0x1;

bool IsDepthFormat(u32 psm)
{
	return (psm & 0x30) == 0x30;
}

// The fields of the texture the choice looks for: those of the TEX0 still waiting when there is one.
struct TextureLocation
{
	u32 tbp0, tbw, psm;
};
TextureLocation LocationOf(const DrawContext& ctx)
{
	if (!ctx.tex0Pending)
		return {ctx.tex0.tbp0, ctx.tex0.tbw, ctx.tex0.psm};
	const u32 lo = ctx.pendingTex0[0];
	const u32 tbw = ((lo >> 14) & 0x3F) * 64;
	return {lo & 0x3FFF, tbw ? tbw : 64, (lo >> 20) & 0x3F};
}

// A whole write-back of the target for a texture read from GS memory; the context's own primitives are held
// back so that the write-back's flushes do not draw them before their texture is ready.
void ResolveForTexture(DrawContext& ctx, CRenderTarget& target)
{
	const s32 held = ctx.vertexCount;
	ctx.vertexCount = 0;
	target.Resolve();
	ctx.vertexCount = held;
}

// Replaces a counted reference.
template <typename T>
void Share(T*& mine, T* theirs)
{
	if (mine == theirs)
		return;
	if (theirs)
		theirs->AddRef();
	if (mine)
		mine->Release();
	mine = theirs;
}

// The draw samples the target it draws into: it reads a copy taken before the draw. A partial target draws into
// its parent's storage, so it shares the parent's copy, which stays current for the following draws into the
// parent's partial targets.
void TakeFeedback(DrawContext& ctx, CRenderTarget& t)
{
	if (CRenderTarget* p = t.parent)
	{
		Share(t.feedbackSurface, static_cast<IDirect3DSurface9*>(nullptr));
		Share(t.feedbackTexture, static_cast<IDirect3DTexture9*>(nullptr));
		if (!p->feedbackTexture || !(p->status & TargetStatusFeedback))
			p->CreateFeedback();
		// The parent's copy swapped its surfaces since this target was bound: the draw must go into the
		// parent's current surface, not into the copy it samples.
		if (t.surface != p->surface)
			ctx.targetsBound = 0;
		Share(t.texture, p->texture);
		Share(t.surface, p->surface);
		Share(t.feedbackTexture, p->feedbackTexture);
		Share(t.feedbackSurface, p->feedbackSurface);
	}
	else if (!t.feedbackTexture || !(t.status & TargetStatusFeedback))
		t.CreateFeedback();
	IDirect3DSurface9* second =
		depthWritten && ctx.depthTarget ? static_cast<CRenderTarget*>(ctx.depthTarget)->surface : nullptr;
	if (mrtCapable || second)
		device->SetRenderTarget(1, second);
}

// An 8-bit texture over a 32-bit target of half its width: the target is written back once a frame and the
// texture read from GS memory at the target's base. None when no such target is current.
bool IndexedFromHalfWidthTarget(s32 c, const TextureLocation& at)
{
	DrawContext& ctx = drawContexts[c];
	const u32 half = at.tbw / 2;
	for (const u32 mask : {0u, 0x7FFu, 0xFFFu})
	{
		const u32 base = at.tbp0 & ~mask;
		CRenderTarget* t = FindTargetByKey(false, TargetKey(static_cast<s32>(half), static_cast<s32>(base)));
		// A target found under a masked base must start at or below it.
		if (!t || (mask && t->start > static_cast<s32>(base * 256)))
			continue;
		if (t->status & TargetStatusStale)
			return false;
		CRenderTarget& written = t->parent ? *t->parent : *t;
		if (!indexedTargetResolved)
		{
			ResolveForTexture(ctx, written);
			indexedTargetResolved = 1;
		}
		BriselTex0 request = ctx.tex0;
		request.tbp0 = t->parent ? static_cast<u32>(t->parent->fbp) : base;
		const TexVarsTexture m = MemoryTextureTexVars(request);
		if (m.record)
		{
			SetTexVariablesInt(c, static_cast<s32>(ChooseBilinear(ctx)), request, m);
			ctx.texVarsValid = 1;
		}
		return true;
	}
	return false;
}

// Texture constants of the TEXA alpha expansion: the texture's colours are 24- or 16-bit.
u32 TexaAlpha(u32 tcc, u32 colourFormat)
{
	return tcc && (gs.texa & 0xFFFF) && (colourFormat == PSMCT24 || colourFormat == PSMCT16 || colourFormat == PSMCT16S)
			   ? 1
			   : 0;
}

u32 LinearFilters(s32 c, const DrawContext& ctx)
{
	u32 linear = 0;
	if (ctx.tex1[2])
	{
		device->SetSamplerState(static_cast<DWORD>(c), D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
		linear |= 1;
	}
	if (ctx.tex1[3])
	{
		device->SetSamplerState(static_cast<DWORD>(c), D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
		linear |= 2;
	}
	return linear;
}

void BindStage(s32 c, IDirect3DTexture9* texture)
{
	device->SetTexture(static_cast<DWORD>(c), texture);
	stageTextures[c] = texture;
}

// The conversion table of modes 3 and 4 on sampler 4, which must not wrap.
void BindConversion(IDirect3DBaseTexture9* table)
{
	device->SetSamplerState(4, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	device->SetSamplerState(4, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
	device->SetTexture(4, table);
}

float Bits(u32 value)
{
	return std::bit_cast<float>(value);
}
} // namespace

void ReleaseTemporaryTextures()
{
	if (temporaryTextures.empty())
		return;
	if (device)
		device->SetTexture(2, nullptr);
	for (IDirect3DTexture9* t : temporaryTextures)
		t->Release();
	temporaryTextures.clear();
}

IDirect3DTexture9* MakeClutTexture(const BriselTex0& tex0)
{
	const bool clut16 = tex0.cpsm > 1;
	IDirect3DTexture9* texture = nullptr;
	if (FAILED(
			device->CreateTexture(256, 1, 1, 0, clut16 ? D3DFMT_A1R5G5B5 : D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
		return nullptr;
	D3DLOCKED_RECT locked;
	if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_NOSYSLOCK)))
	{
		texture->Release();
		return nullptr;
	}
	const std::vector<u8> entries = CurrentClut(tex0);
	std::memcpy(locked.pBits, entries.data(), entries.size());
	texture->UnlockRect(0);
	return texture;
}

DrawTextureSource ChooseTextureSource(s32 c)
{
	DrawContext& ctx = drawContexts[c];
	const TextureLocation at = LocationOf(ctx);
	CRenderTarget* t = FindTargetByKey(false, TargetKey(static_cast<s32>(at.tbw), static_cast<s32>(at.tbp0)));
	if (!t && at.psm == PSMT8 && IndexedFromHalfWidthTarget(c, at))
		return {nullptr, true};
	if (!t && IsDepthFormat(at.psm))
		t = FindTargetByKey(true, TargetKey(static_cast<s32>(at.tbw), static_cast<s32>(at.tbp0)));
	auto* own = static_cast<CRenderTarget*>(ctx.renderTarget);
	if (!t && (gameOptions & GameOption_TexTargetChecking) && !IsClutFormat(at.psm) && own &&
		at.tbp0 >= ctx.acceptedFrame[0] && static_cast<s32>(at.tbp0 * 256) < own->end)
		t = own;
	if (!t || (t->status & TargetStatusStale))
		return {};
	if (!IsClutFormat(at.psm) || at.psm == PSMT8H || at.psm == PSMT8)
	{
		if (t == own)
			TakeFeedback(ctx, *t);
		return {t, false};
	}
	// 4-bit textures are read from GS memory; a target over them is written back twice a frame at most.
	if (at.psm == PSMT4 && targetTextureResolves <= 1)
	{
		ResolveForTexture(ctx, *t);
		++targetTextureResolves;
	}
	return {};
}

void BindTexture(s32 c, void* target, const KeptTexture* kept, u32 exactTest, DrawBindingResult& result)
{
	const DrawContext& ctx = drawContexts[c];
	const BriselTex0& tex = ctx.tex0;
	const u32 fge = (ctx.lastPrimAttr >> 2) & 1;
	const auto program = [&](u32 mode, u32 bilinear, u32 colourFormat)
	{
		return LoadPixelShader(mode, bilinear, fge, TexaAlpha(tex.tcc, colourFormat), ctx.clamp[0], ctx.clamp[1],
							   static_cast<u32>(c), exactTest);
	};
	const float tw = tex.tw, th = tex.th;
	result = {};

	if (kept && kept->texture)
	{
		result.shader = program(1, 0, tex.psm);
		result.textureMode = 1;
		BindStage(c, kept->texture);
		result.linearFilters = LinearFilters(c, ctx);
		SetPixelConstant(PsTexDims + static_cast<UINT>(c), tw / static_cast<float>(kept->fbw),
						 th / static_cast<float>(kept->fbh), 0, 0);
		SetPixelConstant(PsPageOffset + static_cast<UINT>(c), 0, 0, 0, 0);
		return;
	}

	const u32 colourFormat = TexelColourFormat(tex.psm, tex.cpsm);
	auto* t = static_cast<CRenderTarget*>(target);
	if (!t)
	{
		result.shader = program(0, ChooseBilinear(ctx), colourFormat);
		return;
	}

	const bool depth = IsDepthFormat(t->psm);
	if (depth)
		MarkDepthWritten();
	const float w = depth ? -1.0f : 0.0f;
	const float fbw = static_cast<float>(t->fbw), fbh = static_cast<float>(t->fbh);
	const UINT reg = static_cast<UINT>(c);
	u32 mode = 1;
	float page[4] = {0, 0, 0, w};
	if ((tex.psm == PSMT8 || tex.psm == PSMT8H) && !(gameOptions & GameOption_NoTargetClut))
	{
		if (IDirect3DTexture9* clut = MakeClutTexture(tex))
		{
			temporaryTextures.push_back(clut);
			device->SetTexture(2, clut);
		}
		mode = 2;
		if (psLevel > 0 && (t->psm & 2))
		{
			mode = 4;
			SetPixelConstant(PsTexOffset + reg, 16 / fbw, 64 / fbh, 8 / fbw, 32 / fbh);
			const float indexed[4] = {1.0f, -0.5f, 0.0f, Bits(0x38D1B717)};
			std::memcpy(page, indexed, sizeof(page));
			BindConversion(conv32to16Texture);
		}
	}
	else if (!IsClutFormat(tex.psm) && ((tex.psm ^ t->psm) & 2) && !(psLevel == 0 && fge) && (tex.psm & 2))
	{
		// A 16-bit texture over a 32-bit target.
		mode = 3;
		SetPixelConstant(PsTexOffset + reg, 16 / tw, 64 / th, 8 / tw, 32 / th);
		const float halves[4] = {Bits(0xB9CCCCCD), Bits(0xB683126F), -0.1f / fbh, w};
		std::memcpy(page, halves, sizeof(page));
		BindConversion(conv16to32Texture);
	}

	result.shader = program(mode, 0, colourFormat);
	result.textureMode = static_cast<s32>(mode);
	BindStage(c, t == ctx.renderTarget ? t->feedbackTexture : t->texture);
	result.linearFilters = LinearFilters(c, ctx);

	// Where the texture starts inside the target: whole rows of pages down, then pages across, from the target's
	// own place in its parent's picture.
	const float height = static_cast<float>(t->height);
	float x = static_cast<float>(t->x0) / fbw, y = static_cast<float>(t->y0) / height;
	if (static_cast<s32>(tex.tbp0) > t->fbp && t->fbw >= 64)
	{
		const s32 d = static_cast<s32>(tex.tbp0) - t->fbp, rowBlocks = (t->fbw / 64) * 32;
		x = static_cast<float>(t->x0 + (d % rowBlocks) * 2) / fbw;
		y = static_cast<float>(((t->psm & 2) ? 64 : 32) * (d / rowBlocks) + t->y0) / height;
	}
	if (mode == 4)
		x += 8 / fbw;
	SetPixelConstant(PsTexDims + reg, tw / fbw, th / height, x, y);
	SetPixelConstant(PsPageOffset + reg, page[0], page[1], page[2], page[3]);
}
} // namespace Brisel
