#pragma once

// A device on the recording backend as the plug-in makes one, released at the end of every test with a check
// that nothing made from it leaked.

#include "D3d9Adapter.h"
#include "D3d9Backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Fails the running test when a leak was reported since the last check, naming each object.
inline void ExpectNoLeaks()
{
	std::string reports;
	for (const std::string& r : D3d9LeakReports())
		reports += "\n  " + r;
	EXPECT_EQ(D3d9LeaksReported(), 0u) << "leaked:" << reports;
	D3d9ForgetLeaks();
}

// The plug-in's 28-byte vertex: SHORT4N position, colour, UBYTE4 texture set 0, FLOAT3 texture set 1.
struct TestVertex
{
	s16 x, y, z, w;
	u32 colour;
	u8 s0[4];
	float t[3];
};
static_assert(sizeof(TestVertex) == 28);

inline const D3DVERTEXELEMENT9 TestVertexElements[] = {
	{0, 0, D3DDECLTYPE_SHORT4N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
	{0, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
	{0, 12, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
	{0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
	D3DDECL_END(),
};

inline D3DPRESENT_PARAMETERS TestPresentParameters(UINT width, UINT height)
{
	D3DPRESENT_PARAMETERS p{};
	p.BackBufferWidth = width;
	p.BackBufferHeight = height;
	p.BackBufferFormat = D3DFMT_A8R8G8B8;
	p.SwapEffect = D3DSWAPEFFECT_DISCARD;
	p.Windowed = 1;
	p.EnableAutoDepthStencil = 1;
	p.AutoDepthStencilFormat = D3DFMT_D24S8;
	p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
	return p;
}

class D3d9Test : public ::testing::Test
{
protected:
	void SetUp() override
	{
		D3d9UseAdapter(D3d9MakeAdapter("full"));
		D3d9ForgetLeaks();
	}

	void TearDown() override
	{
		ReleaseDevice();
		ExpectNoLeaks();
		D3d9UseAdapter(D3d9MakeAdapter("full"));
	}

	// The Direct3D object and a hardware device with a back buffer of the size and its depth-stencil surface.
	void MakeDevice(UINT width = 16, UINT height = 8)
	{
		d3d = Direct3DCreate9(D3D_SDK_VERSION);
		ASSERT_NE(d3d, nullptr);
		D3DPRESENT_PARAMETERS p = TestPresentParameters(width, height);
		ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, 1,
									D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &p, &device),
				  D3D_OK);
	}

	// Releases the device and the Direct3D object, each of which must go with its last reference.
	void ReleaseDevice()
	{
		if (device)
		{
			EXPECT_EQ(device->Release(), 0u);
		}
		if (d3d)
		{
			EXPECT_EQ(d3d->Release(), 0u);
		}
		device = nullptr;
		d3d = nullptr;
	}

	// The plug-in's vertex declaration and a dynamic buffer of that many vertices, both bound; the caller holds
	// one reference of the buffer.
	IDirect3DVertexBuffer9* BindStream(UINT vertices)
	{
		IDirect3DVertexDeclaration9* decl = nullptr;
		device->CreateVertexDeclaration(TestVertexElements, &decl);
		device->SetVertexDeclaration(decl);
		decl->Release();
		IDirect3DVertexBuffer9* vb = nullptr;
		device->CreateVertexBuffer(vertices * sizeof(TestVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
								   D3DPOOL_DEFAULT, &vb);
		device->SetStreamSource(0, vb, 0, sizeof(TestVertex));
		return vb;
	}

	std::vector<std::string> Log() const { return D3d9CallLogOf(d3d).Lines(); }
	const std::vector<D3d9RecordedDraw>& Draws() const { return *D3d9RecordedDraws(device); }

	IDirect3D9* d3d = nullptr;
	IDirect3DDevice9* device = nullptr;
};
