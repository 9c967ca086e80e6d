#pragma once

// Brisel's device with every device object, made on the drawing layer's OpenGL backend (Mesa's software renderer,
// headless), for the tests of its programs; a test is skipped where no OpenGL context can be had.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselSettings.h"
#include "D3d9Adapter.h"
#include "D3d9OpenGl.h"
#include "D3d9TestSupport.h"

class BriselGlTest : public D3d9Test
{
protected:
	void SetUp() override
	{
		D3d9Test::SetUp();
		if (!gl.Ready())
			GTEST_SKIP() << gl.Error();
		D3d9Adapter adapter = D3d9MakeAdapter("full");
		adapter.makeBackend = [](IDirect3DDevice9&) { return D3d9MakeOpenGlBackend(); };
		D3d9UseAdapter(adapter);
		settings = BriselSettings{};
		testing::internal::CaptureStdout();
		const HRESULT hr = CreateGsDevice(8, 8);
		const HRESULT objects = SUCCEEDED(hr) ? CreateDeviceObjects() : hr;
		const std::string out = testing::internal::GetCapturedStdout();
		ASSERT_EQ(objects, S_OK) << out;
	}
	void TearDown() override
	{
		ReleaseDeviceObjects(1);
		D3d9Test::TearDown();
	}

	void Constant(bool pixel, UINT reg, float x, float y, float z, float w)
	{
		const float v[4] = {x, y, z, w};
		if (pixel)
			::device->SetPixelShaderConstantF(reg, v, 1);
		else
			::device->SetVertexShaderConstantF(reg, v, 1);
	}

	// What a test quad carries: its vertex colour, fog value and depth bytes, and texture coordinates from (s0, t0)
	// at the top left to (s1, t1) at the bottom right.
	struct Quad
	{
		u32 colour = 0;
		s16 fog = 32767;
		float s0 = 0, t0 = 0, s1 = 1, t1 = 1;
		const u8* depth = nullptr;
	};

	// Draws the quad over a whole width x height A8R8G8B8 target through the program pair and returns the
	// target's texels; with second, a second target of that size takes the second colour output.
	std::vector<u32> DrawQuad(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps, s32 width, s32 height,
							  const Quad& quad, std::vector<u32>* second = nullptr)
	{
		IDirect3DTexture9* textures[2] = {};
		IDirect3DSurface9* targets[2] = {};
		for (int i = 0; i < (second ? 2 : 1); ++i)
		{
			EXPECT_EQ(::device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
											  &textures[i]),
					  D3D_OK);
			textures[i]->GetSurfaceLevel(0, &targets[i]);
			::device->SetRenderTarget(i, targets[i]);
		}
		::device->SetRenderState(D3DRS_COLORWRITEENABLE1, second ? 0xf : 0);
		::device->SetDepthStencilSurface(nullptr);
		::device->SetRenderState(D3DRS_ZENABLE, 0);
		::device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
		::device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
		IDirect3DVertexBuffer9* vb = nullptr;
		::device->CreateVertexBuffer(4 * sizeof(GpuVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb);
		void* data = nullptr;
		vb->Lock(0, 0, &data, 0);
		GpuVertex v[4] = {};
		const s16 xs[4] = {-32767, 32767, -32767, 32767}, ys[4] = {32767, 32767, -32767, -32767};
		for (int i = 0; i < 4; ++i)
		{
			v[i].x = xs[i];
			v[i].y = ys[i];
			v[i].z = quad.fog;
			v[i].colour = quad.colour;
			if (quad.depth)
				std::memcpy(v[i].texture0, quad.depth, 4);
			v[i].s = (i & 1) ? quad.s1 : quad.s0;
			v[i].t = (i >> 1) ? quad.t1 : quad.t0;
			v[i].q = 1;
		}
		std::memcpy(data, v, sizeof(v));
		vb->Unlock();
		::device->SetStreamSource(0, vb, 0, sizeof(GpuVertex));
		::device->SetVertexShader(vs);
		::device->SetPixelShader(ps);
		::device->BeginScene();
		EXPECT_EQ(::device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
		::device->EndScene();
		std::vector<u32> texels[2];
		for (int i = 0; i < (second ? 2 : 1); ++i)
		{
			IDirect3DSurface9* copy = nullptr;
			::device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy);
			::device->GetRenderTargetData(targets[i], copy);
			texels[i].resize(static_cast<size_t>(width) * height);
			std::memcpy(texels[i].data(), copy->bytes.data(), texels[i].size() * 4);
			copy->Release();
		}
		::device->SetRenderTarget(1, nullptr);
		::device->SetRenderTarget(0, backBufferSurface);
		::device->SetStreamSource(0, nullptr, 0, 0);
		::device->SetPixelShader(nullptr);
		vb->Release();
		for (int i = 0; i < 2; ++i)
			if (targets[i])
			{
				targets[i]->Release();
				textures[i]->Release();
			}
		if (second)
			*second = std::move(texels[1]);
		return std::move(texels[0]);
	}

	D3d9HeadlessGl gl;
};
