#pragma once

// The plug-in's device and device objects on the drawing layer's OpenGL backend (Mesa's software renderer,
// headless), made as the GS open makes them, for the tests of the shader pack's programs; with the helpers those
// tests share.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BriselDevice.h"
#include "BriselFlush.h"
#include "BriselPlugin.h"
#include "BriselSettings.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "D3d9Adapter.h"
#include "D3d9OpenGl.h"
#include "D3d9TestSupport.h"

class BriselGlDevice : public D3d9Test
{
protected:
	void SetUp() override
	{
		D3d9Test::SetUp();
		if (!gl.Ready())
			GTEST_SKIP() << gl.Error();
		D3d9UseAdapter(D3d9MakeOpenGlAdapter());
		settings = BriselSettings{};
		// A game's options and constants from an earlier test would change what the programs draw.
		gameOptions = 0;
		lastCrc = 0;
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

	static void Constant(bool pixel, UINT reg, float x, float y, float z, float w)
	{
		const float v[4] = {x, y, z, w};
		if (pixel)
			::device->SetPixelShaderConstantF(reg, v, 1);
		else
			::device->SetVertexShaderConstantF(reg, v, 1);
	}

	// A strip of draw vertices over the whole target (texture coordinates (s0, t0) at the top left to (s1, t1) at
	// the bottom right), of one colour, GS depth and fog; the caller releases it.
	static IDirect3DVertexBuffer9* FlatQuad(u32 colour, u32 z = 0, s16 fog = 32767, float s0 = 0, float t0 = 0,
											float s1 = 1, float t1 = 1)
	{
		IDirect3DVertexBuffer9* vb = nullptr;
		EXPECT_EQ(::device->CreateVertexBuffer(4 * sizeof(GpuVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb),
				  D3D_OK);
		void* data = nullptr;
		vb->Lock(0, 0, &data, 0);
		GpuVertex v[4] = {};
		const s16 xs[4] = {-32767, 32767, -32767, 32767}, ys[4] = {32767, 32767, -32767, -32767};
		for (int i = 0; i < 4; ++i)
		{
			v[i].x = xs[i];
			v[i].y = ys[i];
			v[i].z = fog;
			v[i].colour = colour;
			std::memcpy(v[i].texture0, &z, 4);
			v[i].s = (i & 1) ? s1 : s0;
			v[i].t = (i >> 1) ? t1 : t0;
			v[i].q = 1;
		}
		std::memcpy(data, v, sizeof(v));
		vb->Unlock();
		return vb;
	}

	// Draws a strip of four vertices through the program pair, inside a scene.
	static void DrawStrip(IDirect3DVertexBuffer9* vb, IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps)
	{
		::device->SetStreamSource(0, vb, 0, sizeof(GpuVertex));
		::device->SetVertexShader(vs);
		::device->SetPixelShader(ps);
		::device->BeginScene();
		EXPECT_EQ(::device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
		::device->EndScene();
		::device->SetStreamSource(0, nullptr, 0, 0);
	}

	D3d9HeadlessGl gl;
};

// The same for tests of the whole draw: A8R8G8B8 targets (a surface word is the GS word), the register state
// reset, no stencil or depth-colour state left from before, and the draw's hooks put back afterwards.
class BriselDrawGlDevice : public BriselGlDevice
{
protected:
	void SetUp() override
	{
		BriselGlDevice::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		savedFormat = renderTargetFormat;
		renderTargetFormat = D3DFMT_A8R8G8B8;
		ResetGsState();
		alphaStencilActive = 0;
		depthWritten = 0;
		Brisel::sceneOpen = 0;
	}
	void TearDown() override
	{
		drawHooks = DefaultDrawHooks();
		ResetGsState();
		renderTargetFormat = savedFormat;
		depthWritten = 0;
		alphaStencilActive = 0;
		BriselGlDevice::TearDown();
	}

	D3DFORMAT savedFormat = D3DFMT_A16B16G16R16F;
};
