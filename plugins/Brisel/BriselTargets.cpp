// The render and depth targets on the device: their objects, their write-back into GS memory, the fills from GS
// memory or from another target, the 16/32-bit conversions and the feedback copy.
//
// Antialiased targets are wider (and at levels 2 and 4 taller) by 1 << aaShiftX and 1 << aaShiftY. The passes
// below address the surface through normalised coordinates and whole-surface viewports, so they hold at every
// level; the write-back reads each GS pixel's cell with its real spacing (see ResolveToMemory), and so does a
// partial write-back when it skips the rows above its range.

#include "BriselTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "BriselDevice.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTransfers.h"
#include "GsLocalMemory.h"
#include "GsPsm.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"
#include "TargetResolve.h"

namespace Brisel
{
s32 sceneOpen = 0;
s32 depthTestFrames = 0;
s32 depthHoldFrames = 0;

namespace
{
template <typename T>
void Drop(T*& object)
{
	if (object)
		object->Release();
	object = nullptr;
}

void SetState(D3DRENDERSTATETYPE state, DWORD value)
{
	device->SetRenderState(state, value);
}

void Viewport(s32 width, s32 height)
{
	const D3DVIEWPORT9 v = {0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
	device->SetViewport(&v);
}

// Render target 1 exists only on devices with two of them.
void SetSecondTarget(IDirect3DSurface9* surface)
{
	if (mrtCapable || surface)
		device->SetRenderTarget(1, surface);
}

// The states every copy pass starts from: no scissor, blending, alpha or depth test, all colour channels.
void PlainPassStates(bool stencil)
{
	SetState(D3DRS_SCISSORTESTENABLE, 0);
	SetState(D3DRS_ALPHABLENDENABLE, 0);
	SetState(D3DRS_ALPHATESTENABLE, 0);
	SetState(D3DRS_ZENABLE, 0);
	SetState(D3DRS_ZWRITEENABLE, 0);
	if (stencil)
		SetState(D3DRS_STENCILENABLE, 0);
	SetState(D3DRS_COLORWRITEENABLE, 0xf);
}

// One draw of the full-screen quad, solid even while the user looks at wireframes.
void DrawQuad()
{
	if (!sceneOpen)
	{
		device->BeginScene();
		sceneOpen = 1;
	}
	device->SetVertexShader(quadVertexShader);
	device->SetStreamSource(0, quadBuffer, 0, sizeof(GpuVertex));
	const bool wireframe = (settings.options & Option_Wireframe) != 0;
	if (wireframe)
		SetState(D3DRS_FILLMODE, D3DFILL_SOLID);
	device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
	if (wireframe)
		SetState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
}

// Every pass leaves the scissor on for the draw that follows.
void EndPass()
{
	SetState(D3DRS_SCISSORTESTENABLE, 1);
}

// The texture sampled from sampler 0 or 1 that is about to be released or redrawn is taken off its sampler.
void UnbindStageTexture(const IDirect3DTexture9* texture)
{
	for (u32 i = 0; i < 2; ++i)
		if (texture && stageTextures[i] == static_cast<const IDirect3DBaseTexture9*>(texture))
		{
			device->SetTexture(i, nullptr);
			stageTextures[i] = nullptr;
		}
}

// Target rows between two bases of the same width: a 16-bit buffer has twice the rows in the same bytes.
s32 RowsBetween(s32 fbp, s32 sourceFbp, s32 fbw, u8 psm)
{
	const s32 k = ((fbp - sourceFbp) * 64) / fbw;
	return (psm & 2) ? 2 * k : k;
}

// The texture request of the GS memory under a target: the buffer itself as a texture.
BriselTex0 MemoryRequest(const CRenderTarget& t)
{
	BriselTex0 request = {};
	request.tbp0 = static_cast<u32>(t.fbp);
	request.tbw = static_cast<u32>(t.fbw);
	request.tw = static_cast<u16>(t.fbw);
	request.th = static_cast<u16>(t.fbh);
	request.psm = t.psm;
	return request;
}

} // namespace

TargetCacheHooks targetCacheHooks = {&FindTargetByKey, &DestroyRenderTargetChildren};
TexVarsTexture (*MemoryTextureFor)(const BriselTex0&) = &TargetMemoryTexVars;

void FlushContextsUsing(const CRenderTarget* target)
{
	for (s32 c = 0; c < 2; ++c)
		if (drawContexts[c].renderTarget == target || drawContexts[c].depthTarget == target)
			Flush(c);
}

// ---------------------------------------------------------------------------------------------------------
// CRenderTarget

CRenderTarget::~CRenderTarget()
{
	CRenderTarget::Destroy();
}

s32 CRenderTarget::SurfaceWidth() const
{
	return fbw << aaShiftX;
}

s32 CRenderTarget::SurfaceHeight() const
{
	return fbh << aaShiftY;
}

void CRenderTarget::SetPosXY()
{
	const float w = static_cast<float>(fbw), h = static_cast<float>(fbh);
	posXY[0] = 8191.75f / w;
	posXY[1] = -8191.75f / h;
	posXY[2] = (static_cast<float>(x0) - 0.5f) / w - 1.0f;
	posXY[3] = (static_cast<float>(y0) + 0.5f) / h + 1.0f;
}

bool CRenderTarget::Create(const FrameRecord& frame)
{
	// A target made again writes its old picture back first.
	if (texture || surface)
	{
		Resolve();
		Destroy();
	}
	lastUsed = MillisecondClock();
	fbp = frame.fbp;
	fbw = frame.fbw;
	fbh = frame.fbh;
	psm = static_cast<u8>(frame.psm);
	fbm = frame.fbm;
	parent = nullptr;
	status = 0;
	SetPosXY();
	if (fbw < 1 || fbh < 1)
	{
		start = end = 0;
		return true;
	}
	const GsMemRange range = GetRectMemAddress(psm, 0, 0, fbw, fbh, static_cast<u32>(fbp), static_cast<u32>(fbw));
	start = range.start;
	end = range.end;

	const UINT w = static_cast<UINT>(SurfaceWidth()), h = static_cast<UINT>(SurfaceHeight());
	if (FAILED(device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, renderTargetFormat, D3DPOOL_DEFAULT, &texture)))
		texture = nullptr;
	if (texture &&
		FAILED(device->CreateOffscreenPlainSurface(w, h, renderTargetFormat, D3DPOOL_SYSTEMMEM, &readbackSurface)))
		readbackSurface = nullptr;
	if (readbackSurface && FAILED(texture->GetSurfaceLevel(0, &surface)))
		surface = nullptr;
	if (!surface)
	{
		Destroy();
		return false;
	}
	height = fbh;
	status = TargetStatusStale;
	return true;
}

void CRenderTarget::Destroy()
{
	Drop(surface);
	Drop(readbackSurface);
	Drop(texture);
	Drop(feedbackSurface);
	Drop(feedbackTexture);
}

namespace
{
// Reads the target back and writes rows of it from base on into GS memory, skipping the target rows above.
void WriteBack(CRenderTarget& t, u32 base, s32 rows, s32 skipRows)
{
	rows = std::min(rows, t.fbh - skipRows);
	if (rows <= 0 || FAILED(device->GetRenderTargetData(t.surface, t.readbackSurface)))
		return;
	D3DLOCKED_RECT locked;
	if (FAILED(t.readbackSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
		return;
	// An antialiased surface holds 1 << aaShiftY surface rows a target row.
	const u8* bits = static_cast<const u8*>(locked.pBits) +
					 static_cast<ptrdiff_t>(skipRows << aaShiftY) * static_cast<ptrdiff_t>(locked.Pitch);
	ResolveToMemory(base, LockedSurface{locked.Pitch, bits}, t.fbw, rows, t.psm, t.fbm);
	t.readbackSurface->UnlockRect();
}
} // namespace

void CRenderTarget::Resolve(s32 from, s32 to)
{
	if (!surface || (status & (TargetStatusResolved | TargetStatusStale)))
		return;
	FlushContextsUsing(this);
	if ((gameOptions & GameOption_NoTargetResolve) || x0 != 0 || y0 != 0)
	{
		status = TargetStatusResolved;
		return;
	}
	const PartialResolvePlan plan = PlanPartialResolve(static_cast<u32>(fbp), fbw, fbh, psm, start, end, from, to);
	if (plan.write)
		WriteBack(*this, plan.base, plan.rows, plan.skipRows);
	status = TargetStatusResolved;
}

void CRenderTarget::Resolve()
{
	if (!surface || (status & (TargetStatusResolved | TargetStatusStale)))
		return;
	FlushContextsUsing(this);
	if (!WholeResolveOnlyMarks(IsDepth(), depthWritten, resolveCount, gameOptions, x0, y0))
		WriteBack(*this, static_cast<u32>(fbp), fbh, 0);
	status = TargetStatusResolved;
}

void CRenderTarget::Update(s32, CRenderTarget* other)
{
	const s32 w = SurfaceWidth();
	const s32 rowsDrawn = height << aaShiftY;
	PlainPassStates(false);
	SetSecondTarget(nullptr);
	device->SetRenderTarget(0, surface);
	SetVertexConstant(VsBitBltPos, 1, 1, -0.5f / static_cast<float>(w), 0.5f / static_cast<float>(rowsDrawn));

	CRenderTarget* source = nullptr;
	if (updateSourceKey != 0)
	{
		source = targetCacheHooks.find(false, updateSourceKey);
		if (!source)
			source = targetCacheHooks.find(true, updateSourceKey);
		if (source == this)
		{
			std::printf("brisel: updating self\n");
			source = nullptr;
		}
		if (!source)
			updateSourceKey = 0;
	}

	if (source)
	{
		device->SetTexture(2, source->texture);
		const float sh = static_cast<float>(source->fbh);
		const s32 k = RowsBetween(fbp, source->fbp, fbw, psm);
		SetVertexConstant(VsBitBltTex, 1, static_cast<float>(height) / sh, 0.25f / static_cast<float>(w),
						  0.25f / static_cast<float>(source->fbh << aaShiftY) + static_cast<float>(k) / sh);
		SetPixelConstant(PsOneColor, 1, 1, 1, 1);
		device->SetPixelShader(textureColorShader);
		updateSourceKey = 0;
		Viewport(w, SurfaceHeight());
	}
	else
	{
		const BriselTex0 request = MemoryRequest(*this);
		SetTexVariablesInt(0, (aaShiftX || aaShiftY) ? 2 : 0, request, MemoryTextureFor(request));
		SetVertexConstant(VsBitBltTex, 1, 1, 0, 0);
		// Float surfaces hold alpha 0x80 as 1.0, as the draws blend it; an A8R8G8B8 surface keeps GS alpha as
		// it is, since doubling it would saturate everything from 0x80 up and the write-back could not undo it.
		SetPixelConstant(PsOneColor, 1, renderTargetFormat == D3DFMT_A8R8G8B8 ? 1.0f : 2.0f, 0, 0);
		Viewport(w, rowsDrawn);
		if (depthWritten)
		{
			SetState(D3DRS_STENCILENABLE, 1);
			SetState(D3DRS_STENCILWRITEMASK, 0xff);
			SetState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
			SetState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
		}
		// One program per horizontal spacing: the one of 2x also serves 4x, its step comes with the
		// texture constants of mode 2.
		device->SetPixelShader(memoryUpdateShaders[aaShiftX == 0 ? 0 : 1]);
	}
	DrawQuad();

	// Where depth is written through the second target, the stencil marks the pixels whose alpha is full.
	if (depthWritten && !(gameOptions & GameOption_DisableStencil))
	{
		SetState(D3DRS_COLORWRITEENABLE, 0);
		SetState(D3DRS_ALPHATESTENABLE, 1);
		SetState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
		SetState(D3DRS_ALPHAREF, 0xff);
		SetState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
		SetState(D3DRS_STENCILREF, 1);
		DrawQuad();
		SetState(D3DRS_COLORWRITEENABLE, 0xf);
	}
	EndPass();
	if (mrtDepth && other && depthWritten)
		SetSecondTarget(other->surface);
	status = TargetStatusResolved;
	drawContexts[0].texVarsValid = 0;
}

void CRenderTarget::ConvertTo32()
{
	Convert(true);
}

void CRenderTarget::ConvertTo16()
{
	Convert(false);
}

void CRenderTarget::Convert(bool to32)
{
	targetCacheHooks.destroyRenderChildren(this);
	const s32 w = SurfaceWidth(), h = SurfaceHeight();
	const s32 newH = to32 ? h / 2 : h * 2;
	IDirect3DTexture9* made = nullptr;
	if (newH < 1 || FAILED(device->CreateTexture(static_cast<UINT>(w), static_cast<UINT>(newH), 1,
												 D3DUSAGE_RENDERTARGET, renderTargetFormat, D3DPOOL_DEFAULT, &made)))
	{
		std::printf("Failed to create feedback\n");
		return;
	}
	IDirect3DSurface9* madeSurface = nullptr;
	made->GetSurfaceLevel(0, &madeSurface);

	PlainPassStates(true);
	const float fw = static_cast<float>(w), fh = static_cast<float>(h);
	SetVertexConstant(VsBitBltPos, 1, 1, -0.5f / fw, 0.5f / fh);
	SetVertexConstant(VsBitBltTex, 1, 1, 0.25f / fw, 0.25f / fh);
	const float bw = static_cast<float>(fbw), bh = static_cast<float>(fbh);
	if (to32)
	{
		SetPixelConstant(PsOneColor, 1, 1, 1, 1);
		SetPixelConstant(PsTexOffset, 16 / bw, 64 / bh, 8 / bw, 32 / bh);
		SetPixelConstant(PsPageOffset, 8 / bw, 0, 0, 0.25f);
		SetPixelConstant(PsTexDims, 1, -0.5f, 0, 0.0001f);
		SetPixelConstant(PsTexBlock, 0, -0.5f, 0, 0.0001f);
	}
	else
	{
		SetPixelConstant(PsOneColor, 1, 1, 1, 2);
		SetPixelConstant(PsTexOffset, 16 / bw, 32 / bh, 8 / bw, 16 / bh);
		SetPixelConstant(PsPageOffset, 256.0f / 255.0f, 256.0f / 255.0f, 1.0f / 5120.0f, -1.0f / 256000.0f);
		SetPixelConstant(PsTexDims, -0.5f, 1, 0, -0.1f / bh);
	}

	SetSecondTarget(nullptr);
	device->SetRenderTarget(0, madeSurface);
	if (to32)
		device->SetTexture(4, conv32to16Texture);
	else
		device->SetTexture(4, conv16to32Texture);
	device->SetTexture(2, texture);
	device->SetSamplerState(4, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	device->SetSamplerState(4, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
	device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
	device->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
	UnbindStageTexture(texture);

	fbh = to32 ? fbh / 2 : fbh * 2;
	height = to32 ? height / 2 : height * 2;
	Viewport(w, std::min(height << aaShiftY, newH));
	device->SetPixelShader(convertShaders[to32 ? 0 : 1]);
	DrawQuad();
	EndPass();

	posXY[1] = -8191.75f / static_cast<float>(fbh);
	posXY[3] = 0.5f / static_cast<float>(fbh) + 1.0f;

	device->SetTexture(2, nullptr);
	Destroy();
	texture = made;
	surface = madeSurface;
	// The read-back copy takes the new texture's own size, which an odd antialiased height leaves one row
	// taller than the new buffer.
	if (FAILED(device->CreateOffscreenPlainSurface(static_cast<UINT>(w), static_cast<UINT>(newH), renderTargetFormat,
												   D3DPOOL_SYSTEMMEM, &readbackSurface)))
		readbackSurface = nullptr;

	device->SetTexture(4, BlockLayoutQuadTexture);
	device->SetSamplerState(4, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
	device->SetSamplerState(4, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
	device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
	device->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);

	status = TargetStatusResolved;
	if (boundContextIndex >= 0)
	{
		drawContexts[boundContextIndex].texVarsValid = 0;
		drawContexts[boundContextIndex].targetsBound = 0;
	}
	drawContexts[0].texVarsValid = 0;
}

void CRenderTarget::CreateFeedback()
{
	const s32 w = SurfaceWidth(), h = SurfaceHeight();
	if (!feedbackTexture)
	{
		if (FAILED(device->CreateTexture(static_cast<UINT>(w), static_cast<UINT>(h), 1, D3DUSAGE_RENDERTARGET,
										 renderTargetFormat, D3DPOOL_DEFAULT, &feedbackTexture)))
		{
			feedbackTexture = nullptr;
			std::printf("Failed to create feedback\n");
			return;
		}
		feedbackTexture->GetSurfaceLevel(0, &feedbackSurface);
	}
	PlainPassStates(true);
	SetSecondTarget(nullptr);
	const float fw = static_cast<float>(w), fh = static_cast<float>(h);
	SetVertexConstant(VsBitBltPos, 1, 1, -0.5f / fw, 0.5f / fh);
	SetVertexConstant(VsBitBltTex, 1, 1, 0.25f / fw, 0.25f / fh);
	SetPixelConstant(PsOneColor, 1, 1, 1, 1);

	device->SetRenderTarget(0, feedbackSurface);
	device->SetTexture(2, texture);
	UnbindStageTexture(feedbackTexture);
	Viewport(w, std::min(height << aaShiftY, h));
	device->SetPixelShader(textureColorShader);
	DrawQuad();
	EndPass();

	std::swap(texture, feedbackTexture);
	std::swap(surface, feedbackSurface);
	device->SetTexture(2, nullptr);
	status |= TargetStatusFeedback;
	if (boundContextIndex >= 0)
		drawContexts[boundContextIndex].texVarsValid = 0;
}

// ---------------------------------------------------------------------------------------------------------
// CDepthTarget

CDepthTarget::~CDepthTarget()
{
	CDepthTarget::Destroy();
}

bool CDepthTarget::Create(const FrameRecord& frame)
{
	if (!CRenderTarget::Create(frame))
		return false;
	fbm = (psm == PSMT24Z) ? 0xff000000u : 0;
	// A buffer without width or height has no objects, like its colour part.
	if (!texture)
		return true;
	const auto make = [&](s32 w, s32 h)
	{
		return SUCCEEDED(device->CreateDepthStencilSurface(static_cast<UINT>(w), static_cast<UINT>(h), D3DFMT_D24S8,
														   D3DMULTISAMPLE_NONE, 0, 0, &depthStencilSurface));
	};
	if (!make(SurfaceWidth(), SurfaceHeight()) && !make(fbw, fbh))
	{
		depthStencilSurface = nullptr;
		return false;
	}
	status = TargetStatusStale;
	return true;
}

void CDepthTarget::ReleaseDepthStencil()
{
	Drop(depthStencilSurface);
}

void CDepthTarget::Destroy()
{
	if (device)
	{
		SetSecondTarget(nullptr);
		device->SetDepthStencilSurface(nullptr);
		drawContexts[0].targetsBound = 0;
		drawContexts[1].targetsBound = 0;
	}
	CRenderTarget::Destroy();
	ReleaseDepthStencil();
}

namespace
{
DepthResolveDecision DepthDecision(const CRenderTarget& t, bool whole)
{
	DepthResolveInputs in = {};
	in.depthTestFrames = depthTestFrames;
	in.mrtDepth = mrtDepth;
	in.depthWritten = depthWritten;
	in.status = t.status;
	in.gameOptions = gameOptions;
	in.whole = whole;
	in.startOrSize = t.start != 0 || t.end != t.start;
	return DecideDepthResolve(in);
}

void AfterDepthDecision(CRenderTarget& t, const DepthResolveDecision& d)
{
	if (!d.real)
	{
		FlushContextsUsing(&t);
		if (d.markResolved)
			t.status |= TargetStatusResolved;
	}
	if (d.holdDepth)
	{
		depthWritten = 1;
		depthHoldFrames = 4;
	}
}
} // namespace

void CDepthTarget::Resolve(s32 from, s32 to)
{
	const DepthResolveDecision d = DepthDecision(*this, false);
	if (d.real)
		CRenderTarget::Resolve(from, to);
	AfterDepthDecision(*this, d);
}

void CDepthTarget::Resolve()
{
	const DepthResolveDecision d = DepthDecision(*this, true);
	if (d.real)
		CRenderTarget::Resolve();
	AfterDepthDecision(*this, d);
}

void CDepthTarget::Update(s32, CRenderTarget* other)
{
	CRenderTarget* source = nullptr;
	if (updateSourceKey != 0)
	{
		source = targetCacheHooks.find(true, updateSourceKey);
		if (!source || source == this)
		{
			std::printf("brisel: updating self\n");
			source = nullptr;
			updateSourceKey = 0;
		}
	}
	const BriselTex0 request = MemoryRequest(*this);
	TexVarsTexture memory = {};
	if (!source)
		memory = MemoryTextureFor(request);

	const s32 w = SurfaceWidth(), h = SurfaceHeight();
	SetState(D3DRS_SCISSORTESTENABLE, 0);
	SetState(D3DRS_ALPHABLENDENABLE, 0);
	SetState(D3DRS_ALPHATESTENABLE, 0);
	SetState(D3DRS_STENCILENABLE, 0);
	SetState(D3DRS_ZENABLE, 1);
	SetState(D3DRS_ZWRITEENABLE, 1);
	SetState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
	SetVertexConstant(VsBitBltPos, 1, 1, -0.5f / static_cast<float>(w), 0.5f / static_cast<float>(h));

	if (source)
	{
		device->SetTexture(2, source->texture);
		const float sh = static_cast<float>(source->fbh);
		const s32 k = RowsBetween(fbp, source->fbp, fbw, psm);
		SetVertexConstant(VsBitBltTex, 1, static_cast<float>(fbh) / sh, 0.25f / static_cast<float>(w),
						  0.25f / static_cast<float>(source->fbh << aaShiftY) + static_cast<float>(k) / sh);
	}
	else
	{
		SetTexVariablesInt(0, 0, request, memory);
		SetVertexConstant(VsBitBltTex, 1, 1, 0.5f / static_cast<float>(fbw), 0.5f / static_cast<float>(fbh));
	}
	SetPixelConstant(PsOneColor, 1, 2, (psm & 3) == 2 ? 1.0f : 0.0f, 0.999f / (32.0f * std::log(2.0f)));
	// The bytes of a depth value as weights, scaled so that 255 in each byte stays below 1.0; Z24 has no
	// fourth byte and the 16-bit formats no third.
	const float scale = 65025.0f / 65536.0f;
	const bool z32 = psm == PSMT32Z, z24 = psm == PSMT24Z;
	SetPixelConstant(PsBitBltZ, 65536.0f * scale, 256.0f * scale, (z32 || z24) ? scale : 0.0f,
					 z32 ? 16777216.0f * scale : 0.0f);

	// Depth goes into the depth-stencil surface; the colour texture holds it too where depth is written through
	// the second target, and the partner's picture stays as it is wherever the masks allow.
	IDirect3DSurface9* partner = other ? other->surface : nullptr;
	if (depthWritten && mrtDepth)
	{
		if (independentWriteMasks && partner)
		{
			device->SetRenderTarget(1, surface);
			device->SetRenderTarget(0, partner);
			SetState(D3DRS_COLORWRITEENABLE, 0);
			SetState(D3DRS_COLORWRITEENABLE1, 0xf);
		}
		else
			device->SetRenderTarget(0, surface);
	}
	else if (independentWriteMasks && partner)
	{
		device->SetRenderTarget(0, partner);
		SetState(D3DRS_COLORWRITEENABLE, 0);
	}
	else
		device->SetRenderTarget(0, surface);

	Viewport(w, height << aaShiftY);
	device->SetDepthStencilSurface(depthStencilSurface);
	device->SetPixelShader(source ? depthCopyShaders[mrtDepth ? 1 : 0] : depthLoadShaders[mrtDepth ? 1 : 0]);
	DrawQuad();
	EndPass();
	status = TargetStatusResolved;
	if (mrtDepth && independentWriteMasks)
		SetState(D3DRS_COLORWRITEENABLE, 0xf);
	if (!depthWritten)
		SetSecondTarget(nullptr);
}
} // namespace Brisel
