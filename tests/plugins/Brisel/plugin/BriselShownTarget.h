#pragma once

// A PSMCT32 render target the frame output's tests put into the render-target cache: a texture (and its surface)
// of its own on the device, over the GS memory of its buffer; what a write-back does is the test's.

#include <functional>
#include <memory>

#include "BriselDevice.h"
#include "BriselTargets.h"
#include "BriselTransfers.h"
#include "TargetCaches.h"

class ShownTarget : public Brisel::CRenderTarget
{
public:
	ShownTarget(s32 fbp_, s32 fbw_, s32 fbh_, std::function<void()> resolve) : m_resolve(std::move(resolve))
	{
		fbp = fbp_;
		fbw = fbw_;
		fbh = height = fbh_;
		const GsMemRange r = Brisel::GetRectMemAddress(0, 0, 0, fbw, fbh, static_cast<u32>(fbp), static_cast<u32>(fbw));
		start = r.start;
		end = r.end;
		::device->CreateTexture(fbw, fbh, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
								nullptr);
		texture->GetSurfaceLevel(0, &surface);
	}
	~ShownTarget() override { Destroy(); }
	void Destroy() override
	{
		if (surface)
			surface->Release();
		if (texture)
			texture->Release();
		surface = nullptr;
		texture = nullptr;
	}
	void Resolve() override { m_resolve(); }
	void Resolve(s32, s32) override {}

	// Puts a new target into the cache under its key.
	template <typename T = ShownTarget, typename... Args>
	static T* Add(s32 fbp, s32 fbw, s32 fbh, Args&&... args)
	{
		auto t = std::make_unique<T>(fbp, fbw, fbh, std::forward<Args>(args)...);
		T* raw = t.get();
		Brisel::RenderTargetCache.targets[Brisel::TargetKey(fbw, fbp)] = std::move(t);
		return raw;
	}

private:
	std::function<void()> m_resolve;
};
