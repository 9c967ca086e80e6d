// The device on the recording backend: the call log of a small program, references, leaks, locks and copies.

#include "D3d9TestSupport.h"

#include <gtest/gtest-spi.h>

#include <atomic>
#include <thread>

namespace
{
// The members add up to 28 bytes, the stride that the tests below count in: four s16 (8), the
// colour (4), four bytes (4) and three floats (12). The fixed last four values make vertices
// differ only in position and colour. 32767 is 1.0 in a normalised short, so w is 1.
TestVertex Vertex(s16 x, s16 y, u32 colour)
{
	return {x, y, 0, 32767, colour, {1, 2, 3, 4}, {0.5f, 0.25f, 1.0f}};
}

// Copies the bits instead of casting the pointer, which would break the aliasing rules. It lets a
// test name a float by its exact bit pattern.
float Float(DWORD bits)
{
	float f;
	std::memcpy(&f, &bits, sizeof(f));
	return f;
}

// The reverse of Float. SetRenderState takes a DWORD, so a state that holds a float is passed as
// the float's bits and not as a converted number: 1.0f goes in as 0x3F800000, not as 1.
DWORD Bits(float f)
{
	DWORD d;
	std::memcpy(&d, &f, sizeof(d));
	return d;
}
} // namespace

// Compares the whole log line for line, so an added, missing or reordered call fails the test.
// Object numbers come from one count shared by all kinds: the device's own two surfaces take 1 and
// 2, so the declaration is #3 and the buffer #4.
TEST_F(D3d9Test, ASmallProgramGivesItsCallLog)
{
	MakeDevice(64, 32);
	device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
	device->SetRenderState(D3DRS_LIGHTING, 0);
	device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	// The log must show this as 1.5e-05, so the backend has to know that this state holds a float
	// and turn the bits back.
	device->SetRenderState(D3DRS_DEPTHBIAS, Bits(0.000015f));
	device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
	IDirect3DVertexDeclaration9* decl = nullptr;
	ASSERT_EQ(device->CreateVertexDeclaration(TestVertexElements, &decl), D3D_OK);
	device->SetVertexDeclaration(decl);
	IDirect3DVertexBuffer9* vb = nullptr;
	ASSERT_EQ(device->CreateVertexBuffer(512 * 28, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb),
			  D3D_OK);
	const TestVertex triangle[3] = {Vertex(-32767, 32767, 0xFF0000FF), Vertex(32767, 32767, 0xFF00FF00),
									Vertex(0, -32767, 0xFFFF0000)};
	void* data = nullptr;
	ASSERT_EQ(vb->Lock(0, sizeof(triangle), &data, D3DLOCK_DISCARD), D3D_OK);
	std::memcpy(data, triangle, sizeof(triangle));
	ASSERT_EQ(vb->Unlock(), D3D_OK);
	device->SetStreamSource(0, vb, 0, sizeof(TestVertex));
	// The second and fourth values are given as bits so that no decimal rounding enters the test.
	// The log prints them as 0.003515625 and 0.003921569, the latter being 1/255 to seven digits.
	const float exact[4] = {0.5f, Float(0x3b666666), 0, Float(0x3b808081)};
	device->SetPixelShaderConstantF(27, exact, 1);
	// Remembers the log's length here, so that Since(mark) later gives only the lines from
	// BeginScene on.
	const size_t mark = D3d9CallLogOf(device).Mark();
	ASSERT_EQ(device->BeginScene(), D3D_OK);
	ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
	ASSERT_EQ(device->EndScene(), D3D_OK);
	ASSERT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
	// Neither of these two releases leaves a line in the expected log, because the device still
	// holds a reference to both objects. Their Release lines come only once the device goes and
	// the last reference is dropped.
	decl->Release();
	vb->Release();
	device->Release();
	// The device is gone, so the log is read through d3d from here on.
	device = nullptr;

	const std::vector<std::string> expected = {
		"Direct3DCreate9(32)",
		"CreateDevice(D3DDEVTYPE_HAL, HARDWARE_VERTEXPROCESSING|PUREDEVICE, 64x32 D3DFMT_A8R8G8B8, windowed, depth "
		"D3DFMT_D24S8) -> device",
		"SetRenderState(D3DRS_ZENABLE, 1)",
		"SetRenderState(D3DRS_LIGHTING, FALSE)",
		"SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE)",
		"SetRenderState(D3DRS_DEPTHBIAS, 1.5e-05)",
		"SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)",
		"CreateVertexDeclaration({0, 0, 10, 0, 0}, {0, 8, 4, 10, 0}, {0, 12, 5, 5, 0}, {0, 16, 2, 5, 1}) -> decl#3",
		"SetVertexDeclaration(decl#3)",
		"CreateVertexBuffer(14336, WRITEONLY|DYNAMIC, 0, D3DPOOL_DEFAULT) -> vb#4",
		"Lock(vb#4, 0, 84, DISCARD)",
		"Unlock(vb#4)",
		"SetStreamSource(0, vb#4, 0, 28)",
		"SetPixelShaderConstantF(27, {0.5, 0.003515625, 0, 0.003921569}, 1)",
		"BeginScene()",
		"DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1)",
		"EndScene()",
		"Present()",
		// The device lets go of what is bound: the stream's buffer, then the declaration.
		"Release(device)",
		"Release(vb#4)",
		"Release(decl#3)",
	};
	// The numbers follow from the calls above: 512 * 28 = 14336 bytes for the buffer and 3 * 28 =
	// 84 for the lock.
	EXPECT_EQ(Log(), expected);
	// One stretch of the log on its own: the draw and what follows it.
	const std::vector<std::string> draw = {"BeginScene()", "DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1)", "EndScene()"};
	EXPECT_TRUE(D3d9LogContains(D3d9CallLogOf(d3d).Since(mark), draw));
	// The lines must stand directly behind one another to match. The draw lies between these two,
	// so the same stretch of log does not contain them as a run.
	EXPECT_FALSE(D3d9LogContains(D3d9CallLogOf(d3d).Since(mark), {"BeginScene()", "EndScene()"}));
}

// Fills the buffer with vertices that all differ, then checks that the recorded draw holds a copy
// of just the range it read. An error in the stream offset, the start vertex or the count would
// pick other bytes.
TEST_F(D3d9Test, ADrawIsKeptWithTheVerticesAndConstantsItUsed)
{
	MakeDevice();
	IDirect3DVertexBuffer9* vb = BindStream(16);
	TestVertex* v = nullptr;
	ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_DISCARD), D3D_OK);
	for (int i = 0; i < 16; ++i)
		v[i] = Vertex(static_cast<s16>(i), static_cast<s16>(-i), 0xFF000000u | static_cast<u32>(i));
	vb->Unlock();
	// The offset is in bytes: 2 * 28 skips two vertices. Together with the draw's start vertex 3,
	// the first vertex read is number 5, at byte 140.
	device->SetStreamSource(0, vb, 2 * 28, 28);
	// The stream binding keeps the buffer alive, which is also why v can still be read further
	// down.
	vb->Release();
	const float c5[4] = {65536, 256, 1, 16777216};
	device->SetVertexShaderConstantF(5, c5, 1);
	device->BeginScene();
	// A strip of 3 triangles from the fourth vertex after the stream's offset: vertices 5 to 9.
	ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 3, 3), D3D_OK);
	device->EndScene();

	ASSERT_EQ(Draws().size(), 1u);
	const D3d9RecordedDraw& d = Draws()[0];
	// A strip of n triangles uses n + 2 vertices, so 3 triangles give 5.
	EXPECT_EQ(d.vertexCount, 5u);
	ASSERT_EQ(d.vertices.size(), 5u * 28);
	EXPECT_EQ(std::memcmp(d.vertices.data(), v + 5, 5 * 28), 0);
	// Register 5, fourth component. 16777216 is 2 to the 24th, which a float holds exactly, so
	// comparing with == is sound.
	EXPECT_EQ(d.vertexConstants[5][3], 16777216.0f);
	// The surfaces the device made for itself, the back buffer first and then the depth-stencil
	// surface.
	EXPECT_EQ(d.renderTarget0, "surf#1");
	EXPECT_EQ(d.depthStencil, "surf#2");
	EXPECT_EQ(d.pixelShader, "NULL");
}

// AddRef and Release return the count after the change, and the test reads reference counts
// through these return values alone.
TEST_F(D3d9Test, CreationsGiveOneReferenceAndTheGettersAddOne)
{
	MakeDevice();
	IDirect3DTexture9* tex = nullptr;
	ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
	IDirect3DSurface9* level = nullptr;
	ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
	// A level counts its references on its texture.
	EXPECT_EQ(tex->AddRef(), 3u);
	EXPECT_EQ(tex->Release(), 2u);
	EXPECT_EQ(level->Release(), 1u);

	IDirect3DSurface9 *target = nullptr, *back = nullptr, *depth = nullptr;
	ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
	ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
	ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
	EXPECT_EQ(target, back);
	// The device holds one reference of each while it is bound; the getters added one each.
	EXPECT_EQ(back->Release(), 2u);
	EXPECT_EQ(target->Release(), 1u);
	EXPECT_EQ(depth->Release(), 1u);
	IDirect3DSurface9* none = nullptr;
	// Only target 0 is bound. The failed getter hands out no surface, so there is nothing to
	// release.
	EXPECT_EQ(device->GetRenderTarget(1, &none), D3DERR_NOTFOUND);

	// Bound, a released texture lives on until it is unbound.
	device->SetTexture(3, tex);
	// SetTexture took a second reference, so giving up the creation's leaves 1, the device's own.
	EXPECT_EQ(tex->Release(), 1u);
	const size_t mark = D3d9CallLogOf(device).Mark();
	device->SetTexture(3, nullptr);
	// Unbinding drops the last reference within the call, so the texture's Release line comes
	// before the line of the SetTexture that caused it.
	EXPECT_EQ(D3d9CallLogOf(device).Since(mark), (std::vector<std::string>{"Release(tex#3)", "SetTexture(3, NULL)"}));

	// The unary plus turns each lambda into a plain function pointer. Without it every lambda has
	// its own type and the list has no common element type for auto. The makers drop the HRESULT,
	// so a failed creation shows as a null object.
	for (auto make : {+[](IDirect3DDevice9* d) -> D3d9Object*
					  {
						  IDirect3DVolumeTexture9* t = nullptr;
						  d->CreateVolumeTexture(32, 32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
						  return t;
					  },
					  +[](IDirect3DDevice9* d) -> D3d9Object*
					  {
						  IDirect3DSurface9* s = nullptr;
						  d->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s);
						  return s;
					  },
					  +[](IDirect3DDevice9* d) -> D3d9Object*
					  {
						  IDirect3DSurface9* s = nullptr;
						  d->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &s);
						  return s;
					  },
					  +[](IDirect3DDevice9* d) -> D3d9Object*
					  {
						  IDirect3DPixelShader9* s = nullptr;
						  d->CreatePixelShader("// ps_2_0 probe\n", &s);
						  return s;
					  }})
	{
		D3d9Object* object = make(device);
		ASSERT_NE(object, nullptr);
		EXPECT_EQ(object->Release(), 0u);
	}
}

namespace
{
// A device that goes while a texture it made is still held.
void LeakOneTexture()
{
	IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
	D3DPRESENT_PARAMETERS p = TestPresentParameters(8, 8);
	IDirect3DDevice9* device = nullptr;
	d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, 1, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device);
	IDirect3DTexture9* tex = nullptr;
	device->CreateTexture(4, 4, 1, 0, D3DFMT_L16, D3DPOOL_MANAGED, &tex);
	device->Release();
	d3d->Release();
}
} // namespace

// Leaves three objects with references of the program's own and one that only the device holds,
// then compares the reports in full, their order included.
TEST_F(D3d9Test, ReleasingTheDeviceReportsEachObjectLeftAndTheSuiteFailsOnIt)
{
	MakeDevice();
	IDirect3DTexture9* tex = nullptr;
	device->CreateTexture(8, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &tex);
	IDirect3DVertexBuffer9* vb = nullptr;
	device->CreateVertexBuffer(280, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb);
	// A second reference, so that the report has to give the real count and the plural.
	vb->AddRef();
	IDirect3DSurface9* back = nullptr;
	device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
	// Bound objects the program released are not leaks: the device lets go of them itself.
	IDirect3DPixelShader9* ps = nullptr;
	device->CreatePixelShader("// ps_3_0 bound\n", &ps);
	device->SetPixelShader(ps);
	ps->Release();
	// Returns 0 although objects are left, so these objects hold no reference on the device. The
	// reports are written during this call.
	EXPECT_EQ(device->Release(), 0u);
	device = nullptr;

	// Only the program's references are counted. The back buffer was held by the device and by the
	// getter's caller, and 1 remains. It comes last although its number is the lowest. The pixel
	// shader is missing because its one reference was the device's.
	EXPECT_EQ(D3d9LeakReports(),
			  (std::vector<std::string>{
				  "tex#3 (texture 8x4 D3DFMT_A16B16G16R16F D3DPOOL_DEFAULT RENDERTARGET), 1 reference",
				  "vb#4 (vertex buffer of 280 bytes WRITEONLY D3DPOOL_DEFAULT), 2 references",
				  "surf#1 (device surface 16x8 D3DFMT_A8R8G8B8 D3DPOOL_DEFAULT), 1 reference",
			  }));
	// The leaks above were wanted. Their reports are cleared so that the check below meets only
	// the one from LeakOneTexture.
	D3d9ForgetLeaks();
	// Passes only if the block gives exactly one non-fatal failure whose text contains the given
	// string. The texture is tex#3 again, since numbering starts anew with the new device.
	EXPECT_NONFATAL_FAILURE(
		{
			LeakOneTexture();
			ExpectNoLeaks();
		},
		"tex#3 (texture 4x4 D3DFMT_L16 D3DPOOL_MANAGED), 1 reference");
}

// Follows one dynamic buffer through discard, append and discard again, with a draw between the
// first two, and then tries the lock forms on a static buffer.
TEST_F(D3d9Test, DiscardGivesAFreshBufferAndNoOverwriteKeepsIt)
{
	MakeDevice();
	IDirect3DVertexBuffer9* vb = BindStream(8);
	device->BeginScene();
	u8* p = nullptr;
	ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&p), D3DLOCK_DISCARD), D3D_OK);
	std::memset(p, 0xAB, 3 * 28);
	vb->Unlock();
	device->DrawPrimitive(D3DPT_POINTLIST, 0, 3);

	// No-overwrite: the same content, the next vertices appended behind it.
	ASSERT_EQ(vb->Lock(3 * 28, 28, reinterpret_cast<void**>(&p), D3DLOCK_NOOVERWRITE), D3D_OK);
	// The lock starts at byte 84, so p[-1] is byte 83, the last one written before the draw. It
	// must still be there.
	EXPECT_EQ(p[-1], 0xAB);
	*p = 0x11;
	vb->Unlock();
	// Discard: fresh storage; the draw made before keeps the vertices it read.
	ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&p), D3DLOCK_DISCARD), D3D_OK);
	// Byte 0 held 0xAB and byte 84 held 0x11, and both must be gone. The zeros are this backend's
	// behaviour; Direct3D itself leaves the content undefined after a discard.
	EXPECT_EQ(p[0], 0);
	EXPECT_EQ(p[3 * 28], 0);
	vb->Unlock();
	device->EndScene();
	ASSERT_EQ(Draws().size(), 1u);
	// The draw read 3 vertices, 84 bytes. Neither the append nor the discard after it may show in
	// them.
	EXPECT_EQ(Draws()[0].vertices, std::vector<u8>(3 * 28, 0xAB));

	// The forms Direct3D refuses.
	IDirect3DVertexBuffer9* fixed = nullptr;
	// Made without D3DUSAGE_DYNAMIC, which discard and no-overwrite need, and with WRITEONLY,
	// which rules out a read-only lock.
	device->CreateVertexBuffer(4 * 28, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &fixed);
	void* any = nullptr;
	EXPECT_EQ(fixed->Lock(0, 0, &any, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
	EXPECT_EQ(fixed->Lock(0, 0, &any, D3DLOCK_NOOVERWRITE), D3DERR_INVALIDCALL);
	EXPECT_EQ(fixed->Lock(0, 0, &any, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
	// 5 * 28 = 140 bytes do not fit in the buffer's 112.
	EXPECT_EQ(fixed->Lock(0, 5 * 28, &any, 0), D3DERR_INVALIDCALL);
	// Succeeds only if the refused locks above left the buffer unlocked. While this lock is held a
	// second one is refused, and after its Unlock another Unlock is refused too.
	ASSERT_EQ(fixed->Lock(0, 0, &any, D3DLOCK_NOSYSLOCK), D3D_OK);
	EXPECT_EQ(fixed->Lock(0, 0, &any, 0), D3DERR_INVALIDCALL);
	fixed->Unlock();
	EXPECT_EQ(fixed->Unlock(), D3DERR_INVALIDCALL);
	fixed->Release();
	vb->Release();
}

// The width of 13 is odd so that any row padding would show: at 2 bytes a texel the pitch must be
// 26, not 28.
TEST_F(D3d9Test, TexturesAndSurfacesLockInTheManagedAndSystemPoolsWithExactPitches)
{
	MakeDevice();
	struct Case
	{
		D3DFORMAT format;
		D3DPOOL pool;
		DWORD usage;
		// What LockRect must return. Where it is a refusal, the pitch is not looked at.
		HRESULT lock;
		INT pitch;
	};
	const Case cases[] = {
		{D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, D3D_OK, 13 * 4},
		{D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, 0, D3D_OK, 13 * 2},
		{D3DFMT_L16, D3DPOOL_SYSTEMMEM, 0, D3D_OK, 13 * 2},
		{D3DFMT_G16R16, D3DPOOL_MANAGED, 0, D3D_OK, 13 * 4},
		{D3DFMT_R32F, D3DPOOL_SYSTEMMEM, 0, D3D_OK, 13 * 4},
		{D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM, 0, D3D_OK, 13 * 8},
		{D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, 0, D3D_OK, 13 * 16},
		{D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, D3DERR_INVALIDCALL, 0},
		{D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, D3DERR_INVALIDCALL, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "format " << c.format << " pool " << c.pool);
		IDirect3DTexture9* tex = nullptr;
		// Creation succeeds in every case, the default-pool ones too; it is the lock that may be
		// refused.
		ASSERT_EQ(device->CreateTexture(13, 5, 1, c.usage, c.format, c.pool, &tex), D3D_OK);
		D3DLOCKED_RECT whole{}, part{};
		EXPECT_EQ(tex->LockRect(0, &whole, nullptr, 0), c.lock);
		if (c.lock == D3D_OK)
		{
			EXPECT_EQ(whole.Pitch, c.pitch);
			EXPECT_EQ(tex->LockRect(0, &part, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
			EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
			// Left 3, top 2. For a 4-byte format the pointer must lie 2 * 52 + 3 * 4 = 116 bytes
			// behind that of the whole lock. c.pitch / 13 gives the bytes per texel. The
			// comparison also needs the storage to stay in place between the two locks.
			const RECT r{3, 2, 5, 4};
			ASSERT_EQ(tex->LockRect(0, &part, &r, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK), D3D_OK);
			EXPECT_EQ(static_cast<u8*>(part.pBits) - static_cast<u8*>(whole.pBits), 2 * c.pitch + 3 * (c.pitch / 13));
			tex->UnlockRect(0);
			// The right edge, 14, is one past the texture's width.
			const RECT outside{10, 0, 14, 1};
			EXPECT_EQ(tex->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
		}
		tex->Release();
	}
	// A system-memory surface locks; the render target and the depth-stencil surface do not.
	IDirect3DSurface9 *sys = nullptr, *back = nullptr, *depth = nullptr;
	device->CreateOffscreenPlainSurface(7, 3, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys);
	device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
	device->GetDepthStencilSurface(&depth);
	D3DLOCKED_RECT l{};
	ASSERT_EQ(sys->LockRect(&l, nullptr, 0), D3D_OK);
	EXPECT_EQ(l.Pitch, 28);
	sys->UnlockRect();
	EXPECT_EQ(back->LockRect(&l, nullptr, 0), D3DERR_INVALIDCALL);
	EXPECT_EQ(depth->LockRect(&l, nullptr, 0), D3DERR_INVALIDCALL);
	for (IDirect3DSurface9* s : {sys, back, depth})
		s->Release();

	// The 32-cubed volume texture's box.
	IDirect3DVolumeTexture9* volume = nullptr;
	ASSERT_EQ(device->CreateVolumeTexture(32, 32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume), D3D_OK);
	D3DLOCKED_BOX box{};
	ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
	// 32 texels of 4 bytes make a row of 128 bytes, and 32 rows make a slice of 4096.
	EXPECT_EQ(box.RowPitch, 128);
	EXPECT_EQ(box.SlicePitch, 4096);
	// The last texel. In u32 steps a slice is 1024 and a row 32, so the index is 31744 + 992 + 31
	// = 32767. The write must reach the volume's own bytes, which are read directly after the
	// unlock.
	static_cast<u32*>(box.pBits)[31 * 1024 + 31 * 32 + 31] = 0x7FFF;
	volume->UnlockBox(0);
	EXPECT_EQ(volume->bytes.size(), 32u * 32 * 32 * 4);
	EXPECT_EQ(reinterpret_cast<const u32*>(volume->bytes.data())[32767], 0x7FFFu);
	volume->Release();
}

// Clears a half-float target, reads it back through a system-memory copy, and then copies a
// texture from system memory to the default pool. Each copy is followed by the forms it must
// refuse.
TEST_F(D3d9Test, RenderTargetDataAndTextureUpdatesCopyEveryByte)
{
	MakeDevice();
	IDirect3DTexture9* target = nullptr;
	ASSERT_EQ(device->CreateTexture(4, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &target),
			  D3D_OK);
	IDirect3DSurface9* level = nullptr;
	target->GetSurfaceLevel(0, &level);
	device->SetRenderTarget(0, level);
	// The clear writes the target's bytes: 0x80FF4000 is alpha 128/255, red 1, green 64/255, blue 0 in halves.
	ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF4000u, 1.0f, 0), D3D_OK);
	IDirect3DSurface9* copy = nullptr;
	ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 2, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM, &copy), D3D_OK);
	ASSERT_EQ(device->GetRenderTargetData(level, copy), D3D_OK);
	D3DLOCKED_RECT l{};
	ASSERT_EQ(copy->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
	const u16* h = static_cast<const u16*>(l.pBits);
	// Runs through the 4 x 2 texels as one array, which works because rows have no padding. In
	// memory the order is red, green, blue, alpha, the reverse of the format's name.
	for (int texel = 0; texel < 8; ++texel)
	{
		EXPECT_EQ(h[texel * 4 + 0], 0x3C00) << texel; // 1.0
		// 64/255 is about 0.25098. Halves from 0.25 up step by 1/4096, so it lies about 4 steps
		// above 0x3400.
		EXPECT_EQ(h[texel * 4 + 1], 0x3404) << texel; // 64/255 rounded to the nearest half
		EXPECT_EQ(h[texel * 4 + 2], 0x0000) << texel;
		// 128/255 is about 0.50196. From 0.5 up the step is 1/2048, again about 4 steps, above
		// 0x3800.
		EXPECT_EQ(h[texel * 4 + 3], 0x3804) << texel; // 128/255
	}
	copy->UnlockRect();

	// The copies Direct3D refuses: another size, another format, a destination outside system memory.
	IDirect3DSurface9 *small = nullptr, *other = nullptr, *plain = nullptr;
	device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM, &small);
	device->CreateOffscreenPlainSurface(4, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &other);
	device->CreateOffscreenPlainSurface(4, 2, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &plain);
	EXPECT_EQ(device->GetRenderTargetData(level, small), D3DERR_INVALIDCALL);
	EXPECT_EQ(device->GetRenderTargetData(level, other), D3DERR_INVALIDCALL);
	EXPECT_EQ(device->GetRenderTargetData(level, plain), D3DERR_INVALIDCALL);
	EXPECT_EQ(device->GetRenderTargetData(copy, small), D3DERR_INVALIDCALL) << "not a render target";
	for (IDirect3DSurface9* s : {small, other, plain, copy, level})
		s->Release();

	// A system-memory texture into a default-pool one, byte for byte.
	IDirect3DTexture9 *sys = nullptr, *gpu = nullptr, *managed = nullptr;
	device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys);
	device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &gpu);
	device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed);
	ASSERT_EQ(sys->LockRect(0, &l, nullptr, 0), D3D_OK);
	// The multiplier is odd, so modulo 2 to the 32nd each i gives a different value and a
	// misplaced row or texel cannot go unnoticed. For i = 2 the product wraps to 1013904226.
	for (u32 i = 0; i < 65536; ++i)
		static_cast<u32*>(l.pBits)[i] = i * 2654435761u;
	sys->UnlockRect(0);
	ASSERT_EQ(device->UpdateTexture(sys, gpu), D3D_OK);
	// Compares the stored bytes directly, since a default-pool texture cannot be locked.
	EXPECT_EQ(gpu->Level().bytes, sys->Level().bytes);
	// The source must be in system memory and the destination in the default pool; these two calls
	// each break that.
	EXPECT_EQ(device->UpdateTexture(sys, managed), D3DERR_INVALIDCALL);
	EXPECT_EQ(device->UpdateTexture(gpu, sys), D3DERR_INVALIDCALL);
	for (IDirect3DTexture9* t : {sys, gpu, managed, target})
		t->Release();
}

// Three clears on an 8 x 4 target, each under tighter limits, then a check of every pixel. The
// colours repeat one digit, so the expected picture can be written as digits.
TEST_F(D3d9Test, ClearsCoverTheViewportCutByRectanglesAndTheScissor)
{
	MakeDevice(8, 4);
	IDirect3DSurface9 *back = nullptr, *depth = nullptr, *copy = nullptr;
	device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
	device->GetDepthStencilSurface(&depth);
	device->CreateOffscreenPlainSurface(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy);
	// Comes before SetViewport, so it covers the whole target and gives every pixel a known
	// colour, depth and stencil.
	device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x11111111u, 0.5f, 0x5A);
	// Columns 1 to 6 of all four rows.
	const D3DVIEWPORT9 viewport{1, 0, 6, 4, 0, 1};
	device->SetViewport(&viewport);
	// The viewport cuts the first rectangle to columns 1 and 2 of row 0, and the second to columns
	// 5 and 6 of rows 2 and 3.
	const D3DRECT rects[2] = {{0, 0, 3, 1}, {5, 2, 8, 4}};
	device->Clear(2, rects, D3DCLEAR_TARGET, 0x22222222u, 0, 0);
	// Row 3 only. Cut by the viewport, the next clear covers columns 1 to 6 there and replaces the
	// 2s that the second rectangle left in that row.
	const RECT scissor{0, 3, 8, 4};
	device->SetScissorRect(&scissor);
	device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
	// Stencil only: the depth bits stay.
	device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0x33333333u, 0, 0xA5);
	device->GetRenderTargetData(back, copy);
	D3DLOCKED_RECT l{};
	copy->LockRect(&l, nullptr, D3DLOCK_READONLY);
	const char* expected[4] = {"12211111", "11111111", "11111221", "13333331"};
	for (int y = 0; y < 4; ++y)
		for (int x = 0; x < 8; ++x)
			EXPECT_EQ(static_cast<const u32*>(l.pBits)[y * 8 + x], 0x11111111u * static_cast<u32>(expected[y][x] - '0'))
				<< x << ", " << y;
	copy->UnlockRect();
	const u32* d = reinterpret_cast<const u32*>(depth->bytes.data());
	// 0.5 * 0xFFFFFF is 8388607.5, which rounds to 0x800000.
	EXPECT_EQ(d[0], 0x8000005Au); // depth 0.5 in bits 8-31, stencil 0x5A
	// Row 3, column 1, inside viewport and scissor: the stencil is new and the depth old, though
	// the clear passed a depth of 0.
	EXPECT_EQ(d[3 * 8 + 1], 0x800000A5u);
	EXPECT_EQ(d[3 * 8 + 0], 0x8000005Au) << "outside the viewport";
	for (IDirect3DSurface9* s : {back, depth, copy})
		s->Release();
}

// Removes the reasons for refusal step by step until the same draw succeeds. The buffer holds 6
// vertices, just enough for two separate triangles.
TEST_F(D3d9Test, DrawsDirect3DRefusesAreLoggedAndDrawNothing)
{
	MakeDevice();
	IDirect3DVertexDeclaration9* decl = nullptr;
	device->CreateVertexDeclaration(TestVertexElements, &decl);
	IDirect3DVertexBuffer9* vb = nullptr;
	device->CreateVertexBuffer(6 * 28, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb);
	device->SetStreamSource(0, vb, 0, 28);
	EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL) << "outside a scene";
	device->BeginScene();
	EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL) << "no declaration";
	device->SetVertexDeclaration(decl);
	// Starting at vertex 1, the draw would need vertices 1 to 6, and the last one is number 5.
	EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2), D3DERR_INVALIDCALL) << "past the buffer";
	void* p = nullptr;
	vb->Lock(0, 0, &p, D3DLOCK_NOOVERWRITE);
	EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL) << "buffer locked";
	vb->Unlock();
	EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
	// Three separate lines also use exactly 6 vertices.
	EXPECT_EQ(device->DrawPrimitive(D3DPT_LINELIST, 0, 3), D3D_OK);
	EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
	EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_INVALIDCALL) << "inside a scene";
	device->EndScene();
	// Only the two accepted draws are recorded; the refused ones appear in the log alone, with
	// their result behind the call.
	EXPECT_EQ(Draws().size(), 2u);
	const std::vector<std::string> log = Log();
	EXPECT_TRUE(D3d9LogContains(log, {"DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2) -> D3DERR_INVALIDCALL"}));
	decl->Release();
	vb->Release();
}

// Every set writes four equal values that grow with n, so a torn or stale constant shows in the
// recorded draws without any timing in the test.
TEST_F(D3d9Test, AConstantSetFromAnotherThreadIsSeenByTheNextDraw)
{
	MakeDevice();
	// The device's stream binding keeps the buffer after this release.
	BindStream(1)->Release();
	device->BeginScene();

	// The options thread sets c27 to (n, n, n, n) over and over while this thread draws.
	constexpr int Sets = 2000;
	// Holds the setting thread back until this thread is ready to draw, so that the two loops are
	// likely to overlap.
	std::atomic<bool> go{false};
	std::thread options(
		[&]
		{
			while (!go)
				std::this_thread::yield();
			for (int n = 1; n <= Sets; ++n)
			{
				const float v[4] = {float(n), float(n), float(n), float(n)};
				device->SetPixelShaderConstantF(27, v, 1);
			}
		});
	go = true;
	for (int i = 0; i < 500; ++i)
		device->DrawPrimitive(D3DPT_POINTLIST, 0, 1);
	// Must be reached before the function is left: destroying a thread that is still joinable ends
	// the program. An ASSERT_ between the start and this line could return early and do that.
	options.join();
	// The join makes sure that all sets are done, so this draw must see the last value, 2000.
	device->DrawPrimitive(D3DPT_POINTLIST, 0, 1);
	device->EndScene();

	// Starts at 0, so draws made before the first set pass as long as their constants are equal
	// and not negative.
	float last = 0;
	for (const D3d9RecordedDraw& d : Draws())
	{
		// The values are whole numbers up to 2000, which floats hold exactly, so the equality
		// tests below are exact.
		const float* c = d.pixelConstants[27];
		// Never half of one set and half of another, never going back.
		EXPECT_TRUE(c[0] == c[1] && c[1] == c[2] && c[2] == c[3]) << c[0] << " " << c[3];
		EXPECT_GE(c[0], last);
		last = c[0];
	}
	EXPECT_EQ(Draws().back().pixelConstants[27][0], float(Sets));
}
