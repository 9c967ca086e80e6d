#pragma once

// A render or depth target for the draw made of real device surfaces (a render-target texture, and for a depth
// target its D24S8 surface), seen by the draw through DrawHooks::view as the target code's targets are.

#include <cstdio>

#include "BriselDevice.h"
#include "BriselFlush.h"

struct FakeDrawTarget
{
	IDirect3DTexture9* texture = nullptr;
	IDirect3DSurface9* surface = nullptr;
	IDirect3DSurface9* depth = nullptr;
	s32 fbp = 0, fbw = 0, fbh = 0, height = 0;
	u32 psm = 0;
	float posXY[4] = {};
	s32 scissor[4] = {};
	u16 status = 0;

	// The surfaces of a w x h target of the format, and the position values of a draw into all of it.
	bool Make(UINT w, UINT h, D3DFORMAT format, bool withDepth)
	{
		fbw = static_cast<s32>(w);
		fbh = height = static_cast<s32>(h);
		const float fw = static_cast<float>(w), fh = static_cast<float>(h);
		const float pos[4] = {8191.75f / fw, -8191.75f / fh, -0.5f / fw - 1, 0.5f / fh + 1};
		for (int i = 0; i < 4; ++i)
			posXY[i] = pos[i];
		if (FAILED(device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture)))
			return false;
		texture->GetSurfaceLevel(0, &surface);
		return !withDepth ||
			   SUCCEEDED(device->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &depth));
	}
	void Release()
	{
		for (IDirect3DSurface9* s : {surface, depth})
			if (s)
				s->Release();
		if (texture)
			texture->Release();
		*this = FakeDrawTarget{};
	}

	static DrawTargetView View(void* target)
	{
		auto* t = static_cast<FakeDrawTarget*>(target);
		return {t->surface, t->texture, t->depth, t->fbp,   t->fbw,     t->fbh,    t->height,
				0,          0,          t->psm,   t->posXY, t->scissor, &t->status};
	}
};

// The draw's hooks with two targets that every frame check gives context c, and no texture constants.
template <FakeDrawTarget* Colour, FakeDrawTarget* Depth>
DrawHooks FakeTargetHooks()
{
	DrawHooks hooks = DefaultDrawHooks();
	hooks.view = &FakeDrawTarget::View;
	hooks.checkFrame = [](s32 c, u32)
	{
		drawContexts[c].renderTarget = Colour;
		drawContexts[c].depthTarget = Depth;
		drawContexts[c].needFrameCheck = drawContexts[c].needDepthCheck = 0;
	};
	hooks.setTexVariables = [](s32) {};
	return hooks;
}
