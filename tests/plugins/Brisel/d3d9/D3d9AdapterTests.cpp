// The adapter side of the layer: capability sets, creations made to fail, the lost device and shader profiles.

#include "D3d9TestSupport.h"

// Runs a Direct3D 9 layer through ordinary API calls after telling it what hardware to imitate. A
// test builds a D3d9Adapter from a named capability set, may append failures to it, and installs
// it with D3d9UseAdapter; result codes, caps and the call log then show what the layer made of it.
// The installed adapter is shared state: it shapes a device made afterwards, and it also decides
// later creations and resets on a device that already exists. The d3d and device pointers belong
// to the fixture, so loops that need a new device for each case release the old one at the end of
// the pass.
TEST_F(D3d9Test, CapabilitySetsDriveTheCapsAndTheFormatChecks)
{
	struct Case
	{
		const char* set;
		// maxWidth is the limit for both directions: it is compared with MaxTextureWidth and
		// MaxTextureHeight alike.
		DWORD vs, ps, targets, misc, maxWidth;
		bool floatTargetsBlend;
	};
	constexpr DWORD All =
		D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
	const Case cases[] = {
		{"full", D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), 4, All, 4096, true},
		{"ps2b", D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 4, All, 4096, true},
		{"ps20", D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 1, 0, 2048, false},
		{"vs30ps20", D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), 2, All, 4096, true},
		{"vs11", D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), 1, 0, 2048, false},
	};
	// Ties the table to the layer's own list by count, so a set added there without a row here
	// fails at once.
	ASSERT_EQ(D3d9CapabilitySets().size(), std::size(cases));
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.set);
		// Has to come before MakeDevice, since the new device takes its caps from the adapter
		// installed at that moment.
		D3d9UseAdapter(D3d9MakeAdapter(c.set));
		MakeDevice();
		D3DCAPS9 caps{};
		ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
		EXPECT_EQ(caps.VertexShaderVersion, c.vs);
		EXPECT_EQ(caps.PixelShaderVersion, c.ps);
		EXPECT_EQ(caps.NumSimultaneousRTs, c.targets);
		EXPECT_EQ(caps.PrimitiveMiscCaps, c.misc);
		EXPECT_EQ(caps.MaxTextureWidth, c.maxWidth);
		EXPECT_EQ(caps.MaxTextureHeight, c.maxWidth);
		D3DDISPLAYMODE mode{};
		// The display mode supplies the adapter format that the CheckDeviceFormat calls below need
		// as their third argument.
		ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
		// The plug-in's question: a float render target that blends after the pixel shader.
		EXPECT_EQ(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format,
										 D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
										 D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F),
				  c.floatTargetsBlend ? D3D_OK : D3DERR_NOTAVAILABLE);
		// The same format without the blending query passes in every set, so a refusal above, as
		// for ps20 and vs11, concerns blending alone and not the float target.
		EXPECT_EQ(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_RENDERTARGET,
										 D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F),
				  D3D_OK);
		// L16 is refused as a render target in every set, although the "full" set does make it as
		// a plain texture (see the resource failure test).
		EXPECT_EQ(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_RENDERTARGET,
										 D3DRTYPE_TEXTURE, D3DFMT_L16),
				  D3DERR_NOTAVAILABLE);
		// Textures past the maximum size are refused.
		IDirect3DTexture9* tex = nullptr;
		// Only the width is too large: 4097 x 8 for "full", 2049 x 8 for "ps20".
		EXPECT_EQ(device->CreateTexture(c.maxWidth + 1, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex),
				  D3DERR_INVALIDCALL);
		// A second render target only where there are two.
		ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex),
				  D3D_OK);
		// GetSurfaceLevel adds a reference of its own, so both the level and the texture must be
		// released.
		IDirect3DSurface9* level = nullptr;
		tex->GetSurfaceLevel(0, &level);
		// Index 1 is the second target. It is accepted for "vs30ps20", which has 2 targets, and
		// refused for "ps20" and "vs11", which have 1.
		EXPECT_EQ(device->SetRenderTarget(1, level), c.targets >= 2 ? D3D_OK : D3DERR_INVALIDCALL);
		// Unbinds the surface so that the device does not keep it in use past the releases that
		// follow.
		device->SetRenderTarget(1, nullptr);
		level->Release();
		tex->Release();
		ReleaseDevice();
	}
}

namespace
{
// The plug-in's three device attempts, in its order; the error of the last when all fail.
HRESULT CreateLikeThePlugin(IDirect3D9* d3d, IDirect3DDevice9** device)
{
	D3DPRESENT_PARAMETERS p = TestPresentParameters(32, 16);
	// Each further attempt runs only if the one before it failed, so the reference device is
	// reached only after both HAL attempts are refused.
	HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, 1,
								   D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &p, device);
	if (FAILED(hr))
		hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, 1, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, device);
	if (FAILED(hr))
		hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, 1, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, device);
	return hr;
}
} // namespace

TEST_F(D3d9Test, EachDeviceAttemptCanBeMadeToFail)
{
	struct Case
	{
		// Listed in the order in which CreateLikeThePlugin tries them, because the log entries are
		// checked by position.
		std::vector<D3d9Creation> failing;
		HRESULT result;
		// Compared only when a device was made; the value in the row where all three attempts fail
		// is not read.
		D3DDEVTYPE made;
	};
	const Case cases[] = {
		{{}, D3D_OK, D3DDEVTYPE_HAL},
		{{D3d9Creation::HalPureDevice}, D3D_OK, D3DDEVTYPE_HAL},
		{{D3d9Creation::HalPureDevice, D3d9Creation::HalSoftwareDevice}, D3D_OK, D3DDEVTYPE_REF},
		{{D3d9Creation::HalPureDevice, D3d9Creation::HalSoftwareDevice, D3d9Creation::ReferenceDevice},
		 D3DERR_NOTAVAILABLE,
		 D3DDEVTYPE_HAL},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.failing.size());
		D3d9Adapter adapter = D3d9MakeAdapter("full");
		for (D3d9Creation f : c.failing)
			adapter.failures.push_back({f, D3DFMT_UNKNOWN, D3DERR_NOTAVAILABLE});
		D3d9UseAdapter(adapter);
		// Made directly and not through MakeDevice, because the device itself has to come from
		// CreateLikeThePlugin.
		d3d = Direct3DCreate9(D3D_SDK_VERSION);
		ASSERT_EQ(CreateLikeThePlugin(d3d, &device), c.result);
		// Entry 0 precedes the attempts, hence the leading 1 in the count and the index. With two
		// failures the log holds 1 + 2 + 1 = 4 entries, the failures at 1 and 2; with all three it
		// holds 1 + 3 + 0 = 4.
		const std::vector<std::string> log = Log();
		// One logged attempt for each failure, then the device (or nothing).
		ASSERT_EQ(log.size(), 1 + c.failing.size() + (c.result == D3D_OK ? 1 : 0));
		for (size_t i = 0; i < c.failing.size(); ++i)
			EXPECT_TRUE(log[1 + i].ends_with(" -> D3DERR_NOTAVAILABLE")) << log[1 + i];
		if (c.result == D3D_OK)
		{
			D3DCAPS9 caps{};
			device->GetDeviceCaps(&caps);
			// Tells HAL from REF only. That the second HAL attempt made the device, and not the
			// first, shows in the number of log entries.
			EXPECT_EQ(caps.DeviceType, c.made);
		}
		ReleaseDevice();
	}
	D3d9Adapter none = D3d9MakeAdapter("full");
	// Direct3DCreate9 has no result code to return, so this failure shows as a null pointer.
	none.failures.push_back({D3d9Creation::Direct3D});
	D3d9UseAdapter(none);
	EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
	EXPECT_EQ(Direct3DCreate9(31), nullptr) << "another SDK";
}

TEST_F(D3d9Test, AnyResourceKindOrFormatCanBeMadeToFail)
{
	MakeDevice();
	struct Case
	{
		// A failure given without a format applies to whatever format the creation asks for, as
		// the volume texture and depth-stencil rows show.
		D3d9Failure failure;
		// Makes the resource (and releases it); its result.
		HRESULT (*make)(IDirect3DDevice9*, D3DFORMAT);
		D3DFORMAT format;
		// A format that must still work while the failure is installed; D3DFMT_UNKNOWN skips that
		// check.
		D3DFORMAT another;
	};
	// The lambdas capture nothing, which is what lets them convert to the plain function pointer;
	// device and format arrive as arguments.
	const Case cases[] = {
		{{D3d9Creation::Texture, D3DFMT_L16},
		 [](IDirect3DDevice9* d, D3DFORMAT f)
		 {
			 // Stays null when the creation is refused, so the release below is for a success
			 // only.
			 IDirect3DTexture9* t = nullptr;
			 const HRESULT hr = d->CreateTexture(8, 8, 1, 0, f, D3DPOOL_MANAGED, &t);
			 if (t)
				 t->Release();
			 return hr;
		 },
		 D3DFMT_L16,
		 D3DFMT_R32F},
		{{D3d9Creation::RenderTargetTexture, D3DFMT_A16B16G16R16F},
		 [](IDirect3DDevice9* d, D3DFORMAT f)
		 {
			 IDirect3DTexture9* t = nullptr;
			 const HRESULT hr = d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, f, D3DPOOL_DEFAULT, &t);
			 if (t)
				 t->Release();
			 return hr;
		 },
		 D3DFMT_A16B16G16R16F,
		 D3DFMT_A8R8G8B8},
		{{D3d9Creation::VolumeTexture},
		 [](IDirect3DDevice9* d, D3DFORMAT f)
		 {
			 IDirect3DVolumeTexture9* t = nullptr;
			 const HRESULT hr = d->CreateVolumeTexture(32, 32, 32, 1, 0, f, D3DPOOL_MANAGED, &t);
			 if (t)
				 t->Release();
			 return hr;
		 },
		 D3DFMT_A8R8G8B8,
		 D3DFMT_UNKNOWN},
		{{D3d9Creation::OffscreenSurface, D3DFMT_A8R8G8B8},
		 [](IDirect3DDevice9* d, D3DFORMAT f)
		 {
			 IDirect3DSurface9* s = nullptr;
			 const HRESULT hr = d->CreateOffscreenPlainSurface(8, 8, f, D3DPOOL_SYSTEMMEM, &s);
			 if (s)
				 s->Release();
			 return hr;
		 },
		 D3DFMT_A8R8G8B8,
		 D3DFMT_A16B16G16R16F},
		{{D3d9Creation::DepthStencilSurface},
		 [](IDirect3DDevice9* d, D3DFORMAT f)
		 {
			 IDirect3DSurface9* s = nullptr;
			 const HRESULT hr = d->CreateDepthStencilSurface(8, 8, f, D3DMULTISAMPLE_NONE, 0, 0, &s);
			 if (s)
				 s->Release();
			 return hr;
		 },
		 D3DFMT_D24S8,
		 D3DFMT_UNKNOWN},
		{{D3d9Creation::VertexBuffer},
		 [](IDirect3DDevice9* d, D3DFORMAT)
		 {
			 IDirect3DVertexBuffer9* b = nullptr;
			 const HRESULT hr =
				 d->CreateVertexBuffer(0x700000, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &b);
			 if (b)
				 b->Release();
			 return hr;
		 },
		 D3DFMT_UNKNOWN,
		 D3DFMT_UNKNOWN},
		{{D3d9Creation::VertexDeclaration},
		 [](IDirect3DDevice9* d, D3DFORMAT)
		 {
			 IDirect3DVertexDeclaration9* v = nullptr;
			 const HRESULT hr = d->CreateVertexDeclaration(TestVertexElements, &v);
			 if (v)
				 v->Release();
			 return hr;
		 },
		 D3DFMT_UNKNOWN,
		 D3DFMT_UNKNOWN},
		{{D3d9Creation::VertexShader},
		 [](IDirect3DDevice9* d, D3DFORMAT)
		 {
			 IDirect3DVertexShader9* s = nullptr;
			 // The shader blob is plain text here, its first line giving the profile and the
			 // shader's name.
			 const HRESULT hr = d->CreateVertexShader("// vs_2_0 draw\n", &s);
			 if (s)
				 s->Release();
			 return hr;
		 },
		 D3DFMT_UNKNOWN,
		 D3DFMT_UNKNOWN},
		{{D3d9Creation::PixelShader},
		 [](IDirect3DDevice9* d, D3DFORMAT)
		 {
			 IDirect3DPixelShader9* s = nullptr;
			 const HRESULT hr = d->CreatePixelShader("// ps_2_0 probe\n", &s);
			 if (s)
				 s->Release();
			 return hr;
		 },
		 D3DFMT_UNKNOWN,
		 D3DFMT_UNKNOWN},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(static_cast<int>(c.failure.what));
		// One device serves all rows, so the failing adapter left by the previous row must be
		// replaced first.
		D3d9UseAdapter(D3d9MakeAdapter("full"));
		// Shows that the creation works without the failure, so the error below can only come from
		// the failure added.
		EXPECT_EQ(c.make(device, c.format), D3D_OK);
		D3d9Adapter failing = D3d9MakeAdapter("full");
		failing.failures.push_back(c.failure);
		D3d9UseAdapter(failing);
		// Taken after the successful creation, so that Since returns the refused one alone.
		const size_t mark = D3d9CallLogOf(device).Mark();
		// The rows name no result code; this is the one a failure gives by default.
		EXPECT_EQ(c.make(device, c.format), D3DERR_OUTOFVIDEOMEMORY);
		const std::vector<std::string> logged = D3d9CallLogOf(device).Since(mark);
		ASSERT_EQ(logged.size(), 1u);
		EXPECT_TRUE(logged[0].ends_with(" -> D3DERR_OUTOFVIDEOMEMORY")) << logged[0];
		// A failure for one format leaves the others.
		if (c.another != D3DFMT_UNKNOWN)
		{
			EXPECT_EQ(c.make(device, c.another), D3D_OK);
		}
	}
}

TEST_F(D3d9Test, ALostDevicePresentsNothingUntilAResetSucceeds)
{
	MakeDevice(32, 16);
	ASSERT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
	D3d9LoseDevice(device);
	EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
	// Asked twice because presenting must not clear the lost state.
	EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);

	// A reset while default-pool resources or the device's own surfaces are held fails; the device stays lost.
	IDirect3DTexture9* target = nullptr;
	device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target);
	IDirect3DTexture9* managed = nullptr;
	device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed);
	IDirect3DSurface9* back = nullptr;
	device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
	// Differs from the 32 x 16 of the first device, so the sizes read after the reset can only be
	// the new ones.
	D3DPRESENT_PARAMETERS p = TestPresentParameters(1000, 744);
	EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
	target->Release();
	// With the target gone, the back buffer reference alone must still block the reset.
	EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL) << "the back buffer is held";
	EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
	back->Release();

	// A reset made to fail.
	D3d9Adapter failing = D3d9MakeAdapter("full");
	// The code differs from the D3DERR_INVALIDCALL of held resources, which shows that this
	// refusal comes from the adapter and not from a leftover reference.
	failing.failures.push_back({D3d9Creation::Reset, D3DFMT_UNKNOWN, D3DERR_DEVICELOST});
	D3d9UseAdapter(failing);
	EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);
	EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
	D3d9UseAdapter(D3d9MakeAdapter("full"));

	// The managed texture survives; the back buffer takes the new size and the states their defaults.
	device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
	ASSERT_EQ(device->Reset(&p), D3D_OK);
	EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
	device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
	EXPECT_EQ(back->width, 1000u);
	EXPECT_EQ(back->height, 744u);
	back->Release();
	// It was set to 0 just before the reset, so the 1 is the default put back by the reset.
	EXPECT_EQ(device->State().renderStates[D3DRS_ZWRITEENABLE], 1u);
	EXPECT_EQ(device->State().viewport.Width, 1000u);
	D3DLOCKED_RECT l{};
	EXPECT_EQ(managed->LockRect(0, &l, nullptr, 0), D3D_OK);
	managed->UnlockRect(0);
	managed->Release();
}

TEST_F(D3d9Test, ShadersAreMadeOnlyForTheProfilesTheDeviceHas)
{
	struct Case
	{
		const char* set;
		const char* blob;
		bool pixel;
		HRESULT result;
		const char* logged;
	};
	// Every shader that is made expects number 3, so numbering must start again with each new
	// device. "ps2b" and "ps20" both report pixel shader version 2.0, yet only "ps2b" takes
	// ps_2_a: the version alone does not decide. The AsPixel row is refused for its kind, a vertex
	// profile given to CreatePixelShader.
	const Case cases[] = {
		{"full", "// ps_3_0 ZeroPS\nvoid main() {}\n", true, D3D_OK, "CreatePixelShader(ZeroPS) -> ps#3"},
		{"ps2b", "// ps_2_a probe\n", true, D3D_OK, "CreatePixelShader(probe) -> ps#3"},
		{"ps20", "// ps_2_a probe\n", true, D3DERR_INVALIDCALL, "CreatePixelShader(probe) -> D3DERR_INVALIDCALL"},
		{"ps20", "// ps_2_0 probe\n", true, D3D_OK, "CreatePixelShader(probe) -> ps#3"},
		{"vs30ps20", "// ps_3_0 ZeroPS\n", true, D3DERR_INVALIDCALL, "CreatePixelShader(ZeroPS) -> D3DERR_INVALIDCALL"},
		{"vs30ps20", "// vs_3_0 RegularVS\n", false, D3D_OK, "CreateVertexShader(RegularVS) -> vs#3"},
		{"ps20", "// vs_3_0 RegularVS\n", false, D3DERR_INVALIDCALL,
		 "CreateVertexShader(RegularVS) -> D3DERR_INVALIDCALL"},
		{"full", "// vs_2_0 AsPixel\n", true, D3DERR_INVALIDCALL, "CreatePixelShader(AsPixel) -> D3DERR_INVALIDCALL"},
		// Without a header line the blob is named by the FNV-1a hash of its text.
		{"full", "void main() {}\n", true, D3D_OK, "CreatePixelShader(blob 9AF43C31) -> ps#3"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.logged);
		D3d9UseAdapter(D3d9MakeAdapter(c.set));
		MakeDevice();
		// The common base lets both branches share one release; it stays null when the shader is
		// refused.
		D3d9Object* made = nullptr;
		HRESULT hr;
		if (c.pixel)
		{
			IDirect3DPixelShader9* s = nullptr;
			hr = device->CreatePixelShader(c.blob, &s);
			made = s;
		}
		else
		{
			IDirect3DVertexShader9* s = nullptr;
			hr = device->CreateVertexShader(c.blob, &s);
			made = s;
		}
		EXPECT_EQ(hr, c.result);
		// Compares the newest entry, so no other logged call may come between the creation and
		// this check.
		EXPECT_EQ(Log().back(), c.logged);
		if (made)
			made->Release();
		ReleaseDevice();
	}
}
