// The OpenGL backend against Direct3D 9's rules: pixel read-backs through GetRenderTargetData, CPU formulas for
// blending, stencil and the alpha test, and the recording backend's call log.

#include "D3d9Internal.h"
#include "D3d9OpenGl.h"
#include "D3d9TestSupport.h"

#include <array>
#include <cmath>

namespace
{
// Makes small draws on the OpenGL backend and compares the pixels read back with values worked out
// by Direct3D 9's rules. MakeTarget creates the device, a render-target texture, the stream and
// the shaders and opens the scene; Draw refills the stream and draws from its start; Read copies a
// target into system memory. Objects handed to Hold must be released before the device, by
// EndDevice in tests that loop over devices and otherwise by TearDown. The shader texts use names
// they do not declare, such as POSITION, c0 and oC0, so the backend has to supply them.
const char* const PassVs = "// vs_3_0 pass\n"
						   "out vec4 colour;\n"
						   "out vec4 uv;\n"
						   "void main() { gl_Position = vec4(POSITION.xyz, 1.0); colour = COLOR0; uv = TEXCOORD1; }\n";
// The way the plug-in's full-screen quads reach texel centres: positions moved by vertex constant c0 (half a pixel
// up and left is (-1/W, +1/H)), since SHORT4N positions cannot go past the edges.
const char* const OffsetVs =
	"// vs_3_0 offset\n"
	"out vec4 colour;\n"
	"out vec4 uv;\n"
	"void main() { gl_Position = vec4(POSITION.xy + c0.xy, 0.0, 1.0); colour = COLOR0; uv = TEXCOORD1; }\n";
// The first line of a shader text is data as well: the word after the profile is the shader's name
// in the call log, as in "CreatePixelShader(broken)".
const char* const ColourPs = "// ps_3_0 colour\n"
							 "in vec4 colour;\n"
							 "in vec4 uv;\n"
							 "void main() { oC0 = colour; oC1 = colour; }\n";
// Gives each target its own constant, so a test with two targets can tell their outputs apart.
const char* const ConstantPs = "// ps_3_0 constant\n"
							   "in vec4 colour;\n"
							   "in vec4 uv;\n"
							   "void main() { oC0 = c0; oC1 = c1; }\n";
const char* const TexturePs = "// ps_3_0 texture\n"
							  "uniform sampler2D s0;\n"
							  "in vec4 colour;\n"
							  "in vec4 uv;\n"
							  "void main() { oC0 = texture(s0, uv.xy); }\n";

// Direct3D screen position (pixel centres on integers) to the SHORT4N clip position of a W x H viewport.
s16 ClipX(float x, UINT w)
{
	// For w = 8, x = 0 gives -32767, x = 4 gives 0 and x = 8 gives 32767. x has to stay within
	// 0..w: -0.5 would need -36863, which does not fit in 16 bits.
	return static_cast<s16>(std::lround((2.0f * x / static_cast<float>(w) - 1.0f) * 32767.0f));
}
s16 ClipY(float y, UINT h)
{
	// Turned round against ClipX, because screen y grows downwards and clip y upwards: y = 0 gives
	// 32767.
	return static_cast<s16>(std::lround((1.0f - 2.0f * y / static_cast<float>(h)) * 32767.0f));
}

u16 Half(float value)
{
	// Exact for the values these tests use (multiples of 1/1024 in 0..4 and small negatives).
	u32 f;
	std::memcpy(&f, &value, 4);
	// Zero has no exponent to rebias; the shift keeps its sign, so -0.0 becomes 0x8000.
	if ((f & 0x7FFFFFFF) == 0)
		return static_cast<u16>(f >> 16);
	// Moves the exponent from bias 127 to bias 15, hence 112, and keeps the top 10 mantissa bits.
	// 0.75 has exponent 126 and so 14, with mantissa 0x200, giving 0x3A00. Values below 2^-14 or
	// with more mantissa bits are outside what this handles.
	const u32 sign = (f >> 16) & 0x8000, exp = ((f >> 23) & 0xFF) - 112, mant = (f >> 13) & 0x3FF;
	return static_cast<u16>(sign | exp << 10 | mant);
}
} // namespace

class D3d9GlTest : public D3d9Test
{
protected:
	// Makes no device, since size, format and shaders differ by test. The adapter is put in place
	// here so that the device a test makes later runs on OpenGL.
	void SetUp() override
	{
		D3d9Test::SetUp();
		if (!gl.Ready())
			GTEST_SKIP() << gl.Error();
		D3d9UseAdapter(D3d9MakeOpenGlAdapter());
	}

	// The held objects go first: the base TearDown expects the device's count to reach 0 and then
	// checks for leaks.
	void TearDown() override
	{
		ReleaseHeld();
		D3d9Test::TearDown();
	}

	void ReleaseHeld()
	{
		for (D3d9Object* o : held)
			o->Release();
		// Emptied so that TearDown does not release the same objects again after EndDevice has
		// done so.
		held.clear();
	}

	// Ends the scene and lets go of everything, for a test that makes one device after another.
	void EndDevice()
	{
		// MakeDevice overwrites the d3d and device pointers, so a loop that did not come through
		// here would lose the previous pair. Afterwards stream points to a released buffer until
		// MakeTarget sets it again.
		device->EndScene();
		ReleaseHeld();
		ReleaseDevice();
	}

	// Takes over the one reference the caller owns, so the caller must not release the object
	// itself. It must not be null, because ReleaseHeld calls each entry unchecked.
	template <typename T>
	T* Hold(T* object)
	{
		held.push_back(object);
		return object;
	}

	// A device whose first target is a texture of the format, with the plug-in's stream bound and the shaders set.
	IDirect3DSurface9* MakeTarget(UINT w, UINT h, D3DFORMAT format, const char* ps = ColourPs,
								  const char* vsBlob = PassVs)
	{
		MakeDevice(w, h);
		IDirect3DTexture9* tex = nullptr;
		EXPECT_EQ(device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &tex), D3D_OK);
		Hold(tex);
		IDirect3DSurface9* level = nullptr;
		// Getting the surface adds a reference of its own, so it is held separately from its
		// texture.
		tex->GetSurfaceLevel(0, &level);
		Hold(level);
		device->SetRenderTarget(0, level);
		// The device comes with a depth buffer, so depth testing is turned off here, and culling
		// too, so that a quad draws whatever its depth and winding. The tests of depth turn it on
		// again.
		device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
		device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
		// 64 vertices is the most one Draw can take, since Draw copies its list without a check.
		stream = Hold(BindStream(64));
		IDirect3DVertexShader9* vs = nullptr;
		device->CreateVertexShader(vsBlob, &vs);
		device->SetVertexShader(Hold(vs));
		SetPixelShader(ps);
		device->BeginScene();
		return level;
	}

	void SetPixelShader(const char* blob)
	{
		IDirect3DPixelShader9* p = nullptr;
		ASSERT_EQ(device->CreatePixelShader(blob, &p), D3D_OK);
		device->SetPixelShader(Hold(p));
	}

	void Draw(D3DPRIMITIVETYPE type, const std::vector<TestVertex>& vertices, UINT primitives)
	{
		// Discards the old contents, so draws already issued keep their vertices, and writes from
		// the start of the buffer. The primitive count is the caller's to match: 4 vertices make 2
		// triangles of a strip, 2 vertices make 1 line.
		void* p = nullptr;
		ASSERT_EQ(stream->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
		std::memcpy(p, vertices.data(), vertices.size() * sizeof(TestVertex));
		stream->Unlock();
		ASSERT_EQ(device->DrawPrimitive(type, 0, primitives), D3D_OK);
	}

	// A quad from (x0, y0) to (x1, y1) in Direct3D screen units of a W x H target, texture set 1 from (0, 0) to (1, 1).
	std::vector<TestVertex> Quad(float x0, float y0, float x1, float y1, UINT w, UINT h, u32 colour = 0xFFFFFFFF)
	{
		const auto v = [&](float x, float y, float s, float t) {
			return TestVertex{ClipX(x, w), ClipY(y, h), 0, 32767, colour, {0, 0, 0, 0}, {s, t, 0}};
		};
		// Top left, top right, bottom left, bottom right: the order in which a strip's two
		// triangles fill the rectangle.
		return {v(x0, y0, 0, 0), v(x1, y0, 1, 0), v(x0, y1, 0, 1), v(x1, y1, 1, 1)};
	}

	// The target's bytes through a system-memory copy.
	std::vector<u8> Read(IDirect3DSurface9* target)
	{
		// The copy has the target's own size and format, as GetRenderTargetData requires, so the
		// bytes come back unconverted and callers must read them by the target's format. They are
		// copied out before the surface is released.
		IDirect3DSurface9* copy = nullptr;
		EXPECT_EQ(device->CreateOffscreenPlainSurface(target->width, target->height, target->format, D3DPOOL_SYSTEMMEM,
													  &copy),
				  D3D_OK);
		EXPECT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
		std::vector<u8> bytes = copy->bytes;
		copy->Release();
		return bytes;
	}

	D3d9HeadlessGl gl;
	IDirect3DVertexBuffer9* stream = nullptr;
	std::vector<D3d9Object*> held;
};

TEST_F(D3d9GlTest, RowZeroIsTheTopRow)
{
	IDirect3DSurface9* target = MakeTarget(8, 8, D3DFMT_A8R8G8B8);
	device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
	// NDC y from 0 to 1 is the upper half in Direct3D.
	const auto v = [](s16 x, s16 y) { return TestVertex{x, y, 0, 32767, 0xFFFF0000, {}, {}}; };
	// The strip spans the full width from clip y 1 down to 0, which is screen y 0 to 4. Row 4 has
	// its centre on the bottom edge and is left out, so rows 0 to 3 are red; a picture read upside
	// down would have them at the other end.
	Draw(D3DPT_TRIANGLESTRIP, {v(-32767, 32767), v(32767, 32767), v(-32767, 0), v(32767, 0)}, 2);
	const std::vector<u8> bytes = Read(target);
	for (int y = 0; y < 8; ++y)
		EXPECT_EQ(reinterpret_cast<const u32*>(bytes.data())[y * 8 + 3], y < 4 ? 0xFFFF0000u : 0u) << "row " << y;
}

TEST_F(D3d9GlTest, PrimitivesCoverThePixelsDirect3DGives)
{
	IDirect3DSurface9* target = MakeTarget(8, 8, D3DFMT_A8R8G8B8);
	device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
	// A 3 x 3 quad at integer corners: pixels (1..3, 2..4).
	Draw(D3DPT_TRIANGLESTRIP, Quad(1, 2, 4, 5, 8, 8, 0xFF0000FF), 2);
	// Points at pixel centres (6, 1) and (0, 7); a one-pixel line along row 6 from x 4 to 7.
	const auto at = [](float x, float y, u32 colour)
	{ return TestVertex{ClipX(x, 8), ClipY(y, 8), 0, 32767, colour, {}, {}}; };
	Draw(D3DPT_POINTLIST, {at(6, 1, 0xFF00FF00), at(0, 7, 0xFF00FF00)}, 2);
	Draw(D3DPT_LINELIST, {at(4, 6, 0xFFFF0000), at(7, 6, 0xFFFF0000)}, 1);
	const std::vector<u8> bytes = Read(target);
	// The quad's edges run through pixel centres. The top-left rule gives it column 1 and row 2
	// and keeps it out of column 4 and row 5. The line leaves out its end pixel (7, 6), so three
	// pixels are red and not four.
	const char* expected[8] = {"........", "......G.", ".BBB....", ".BBB....",
							   ".BBB....", "........", "....RRR.", "G......."};
	for (int y = 0; y < 8; ++y)
		for (int x = 0; x < 8; ++x)
		{
			const u32 p = reinterpret_cast<const u32*>(bytes.data())[y * 8 + x];
			// Another colour becomes '?', which matches nothing in the expected picture, so a
			// blended or wrong value fails as well.
			const char c = p == 0 ? '.' : p == 0xFF0000FF ? 'B' : p == 0xFF00FF00 ? 'G' : p == 0xFFFF0000 ? 'R' : '?';
			EXPECT_EQ(c, expected[y][x]) << x << ", " << y;
		}
}

TEST_F(D3d9GlTest, AFullScreenCopyAtHalfPixelOffsetsIsBitExact)
{
	for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16F})
	{
		SCOPED_TRACE(format);
		const UINT w = 16, h = 8;
		IDirect3DSurface9* target = MakeTarget(w, h, format, TexturePs, OffsetVs);
		IDirect3DTexture9 *sys = nullptr, *source = nullptr;
		device->CreateTexture(w, h, 1, 0, format, D3DPOOL_SYSTEMMEM, &sys);
		device->CreateTexture(w, h, 1, 0, format, D3DPOOL_DEFAULT, &source);
		Hold(sys);
		Hold(source);
		for (size_t i = 0; i < sys->Level().bytes.size(); ++i)
			sys->Level().bytes[i] = static_cast<u8>(i * 7 + 3);
		// Arbitrary bytes could form NaNs or infinities, whose bits need not survive a shader. The
		// 16 * 8 * 4 = 512 values used instead run from 0x3C00 to 0x3DFF, which are finite and lie
		// between 1 and 1.5.
		if (format == D3DFMT_A16B16G16R16F)
			for (size_t i = 0; i < w * h * 4; ++i)
			{
				const u16 v = static_cast<u16>(0x3C00 + i); // distinct halves from 1.0 up
				std::memcpy(&sys->Level().bytes[i * 2], &v, 2);
			}
		// A plain default-pool texture cannot be locked, so its contents come from the
		// system-memory one.
		ASSERT_EQ(device->UpdateTexture(sys, source), D3D_OK);
		device->SetTexture(0, source);
		// The whole target, moved half a pixel up and left as Direct3D programs do to hit texel centres.
		const float offset[4] = {-1.0f / w, 1.0f / h, 0, 0};
		device->SetVertexShaderConstantF(0, offset, 1);
		Draw(D3DPT_TRIANGLESTRIP, Quad(0, 0, static_cast<float>(w), static_cast<float>(h), w, h), 2);
		EXPECT_EQ(Read(target), sys->Level().bytes);
		device->SetTexture(0, nullptr);
		EndDevice();
	}
}

TEST_F(D3d9GlTest, FloatTargetsKeepValuesOutsideZeroToOne)
{
	IDirect3DSurface9* target = MakeTarget(4, 4, D3DFMT_A16B16G16R16F, ConstantPs);
	const float c0[4] = {2.0f, -1.0f, 0.5f, 3.0f};
	device->SetPixelShaderConstantF(0, c0, 1);
	Draw(D3DPT_TRIANGLESTRIP, Quad(0, 0, 4, 4, 4, 4), 2);
	const std::vector<u8> bytes = Read(target);
	// The format's name runs from the high bits to the low ones, so in memory red comes first and
	// alpha last, the order of c0.
	const u16* h = reinterpret_cast<const u16*>(bytes.data());
	EXPECT_EQ(h[0], Half(2.0f));
	EXPECT_EQ(h[1], Half(-1.0f));
	EXPECT_EQ(h[2], Half(0.5f));
	EXPECT_EQ(h[3], Half(3.0f));
}

TEST_F(D3d9GlTest, BlendingMatchesTheFormulaForEveryOperationAndFactor)
{
	IDirect3DSurface9* target = MakeTarget(2, 2, D3DFMT_A16B16G16R16F, ConstantPs);
	// Sums of a few powers of two, so a half stores them exactly and the first draw leaves
	// precisely dst in the target.
	const float src[4] = {0.75f, 0.5f, 0.25f, 0.625f}, dst[4] = {0.25f, 0.5f, 0.125f, 0.375f};
	// BLENDFACTOR 0x40806020: a 64/255, r 128/255, g 96/255, b 32/255.
	const float factor[4] = {128 / 255.0f, 96 / 255.0f, 32 / 255.0f, 64 / 255.0f};
	const auto value = [&](DWORD blend, int ch) -> float
	{
		switch (blend)
		{
			case D3DBLEND_ZERO: return 0;
			case D3DBLEND_ONE: return 1;
			case D3DBLEND_SRCALPHA: return src[3];
			case D3DBLEND_INVSRCALPHA: return 1 - src[3];
			case D3DBLEND_DESTALPHA: return dst[3];
			case D3DBLEND_INVDESTALPHA: return 1 - dst[3];
			case D3DBLEND_BLENDFACTOR: return factor[ch];
			case D3DBLEND_INVBLENDFACTOR: return 1 - factor[ch];
		}
		// Outside anything the formulas can give, so a factor added to the list but not to this
		// switch fails the comparison.
		return -100;
	};
	// Minimum and maximum ignore the factors, as in Direct3D. Subtraction can go below 0, for
	// example 0 - 0.25 for red with factors zero and one, which a float target keeps.
	const auto apply = [](DWORD op, float s, float d, float sf, float df) -> float
	{
		switch (op)
		{
			case D3DBLENDOP_ADD: return s * sf + d * df;
			case D3DBLENDOP_SUBTRACT: return s * sf - d * df;
			case D3DBLENDOP_REVSUBTRACT: return d * df - s * sf;
			case D3DBLENDOP_MIN: return std::min(s, d);
			case D3DBLENDOP_MAX: return std::max(s, d);
		}
		return -100;
	};
	const DWORD factors[] = {D3DBLEND_ZERO,      D3DBLEND_ONE,          D3DBLEND_SRCALPHA,    D3DBLEND_INVSRCALPHA,
							 D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR};
	const DWORD ops[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN, D3DBLENDOP_MAX};
	device->SetRenderState(D3DRS_BLENDFACTOR, 0x40806020);
	// Without this the alpha operation and factors set in the loop would be ignored and alpha
	// would follow the colour's.
	device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
	const auto quad = Quad(0, 0, 2, 2, 2, 2);
	// 5 operations with 8 * 8 factor pairs: 320 combinations, each with two draws and a read-back.
	for (DWORD op : ops)
		for (DWORD sf : factors)
			for (DWORD df : factors)
			{
				// The destination drawn first without blending; then the source over it. Alpha takes the factors
				// swapped, so the separate alpha path is checked too.
				device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
				device->SetPixelShaderConstantF(0, dst, 1);
				Draw(D3DPT_TRIANGLESTRIP, quad, 2);
				// The order matters: the first draw has to put dst down unblended, since it would
				// otherwise mix with the previous combination's result.
				device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
				device->SetRenderState(D3DRS_BLENDOP, op);
				device->SetRenderState(D3DRS_SRCBLEND, sf);
				device->SetRenderState(D3DRS_DESTBLEND, df);
				device->SetRenderState(D3DRS_BLENDOPALPHA, op);
				device->SetRenderState(D3DRS_SRCBLENDALPHA, df);
				device->SetRenderState(D3DRS_DESTBLENDALPHA, sf);
				device->SetPixelShaderConstantF(0, src, 1);
				Draw(D3DPT_TRIANGLESTRIP, quad, 2);
				const std::vector<u8> bytes = Read(target);
				const u16* h = reinterpret_cast<const u16*>(bytes.data());
				for (int ch = 0; ch < 4; ++ch)
				{
					// Add with source alpha and inverse source alpha gives red 0.75 * 0.625 + 0.25
					// * 0.375 = 0.5625. Alpha has the factors swapped: 0.625 * 0.375 + 0.375 *
					// 0.625 = 0.46875.
					const float expected = ch < 3 ? apply(op, src[ch], dst[ch], value(sf, ch), value(df, ch))
												  : apply(op, src[3], dst[3], value(df, 3), value(sf, 3));
					// The half the target stores: exact up to the half's rounding of the formula's float.
					const float stored = [&]
					{
						// The reverse of Half, with exponent 0 read as a subnormal number. 0x3A00
						// has exponent 14 and mantissa 0x200, so (0x200 + 0x400) * 2^(14 - 25) =
						// 0.75.
						const u16 v = h[ch];
						const int e = (v >> 10) & 0x1F, m = v & 0x3FF;
						const float mag = e == 0 ? std::ldexp(static_cast<float>(m), -24)
												 : std::ldexp(static_cast<float>(m | 0x400), e - 25);
						return (v & 0x8000) ? -mag : mag;
					}();
					// 1/1024 of the value is about one step of a half's 10-bit mantissa; the fixed
					// part covers results close to 0, where a relative tolerance vanishes.
					EXPECT_NEAR(stored, expected, std::fabs(expected) / 1024 + 1e-7)
						<< "op " << op << " src " << sf << " dst " << df << " channel " << ch;
				}
			}
}

TEST_F(D3d9GlTest, TheAlphaTestComparesAlphaRefOver255)
{
	IDirect3DSurface9* target = MakeTarget(3, 1, D3DFMT_A8R8G8B8, ConstantPs);
	device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
	device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
	// Equality is the strictest choice: the three points have alpha 127/255, 128/255 and 129/255,
	// and with a reference of 0x80 = 128 just the middle one may pass.
	device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_EQUAL);
	device->SetRenderState(D3DRS_ALPHAREF, 0x80);
	for (int x = 0; x < 3; ++x)
	{
		const float c0[4] = {1, 1, 1, (127 + x) / 255.0f};
		device->SetPixelShaderConstantF(0, c0, 1);
		Draw(D3DPT_POINTLIST, {TestVertex{ClipX(float(x), 3), ClipY(0, 1), 0, 32767, 0, {}, {}}}, 1);
	}
	const std::vector<u8> bytes = Read(target);
	const u32* p = reinterpret_cast<const u32*>(bytes.data());
	EXPECT_EQ(p[0], 0u) << "127/255";
	EXPECT_EQ(p[1], 0x80FFFFFFu) << "128/255 passes";
	EXPECT_EQ(p[2], 0u) << "129/255";
}

TEST_F(D3d9GlTest, StencilFunctionsAndOperationsWithTheirMasks)
{
	struct Case
	{
		DWORD func, pass, fail, ref, mask, writeMask;
		u8 before, after;
		bool drawn;
	};
	// The comparison reads reference first: LESS with reference 1 passes on 5 and fails on 0. The
	// second row replaces 0x30 with 0xFF through write mask 0x0F, so the high half stays and 0x3F
	// results. The third compares under mask 0x0F, where 0xF3 equals 3, and then steps the whole
	// value to 0xF4; the fourth differs only in its mask and fails.
	const Case cases[] = {
		{D3DCMP_ALWAYS, D3DSTENCILOP_REPLACE, D3DSTENCILOP_KEEP, 4, 0xFF, 0x1E, 0x00, 0x04, true},
		{D3DCMP_ALWAYS, D3DSTENCILOP_REPLACE, D3DSTENCILOP_KEEP, 0xFF, 0xFF, 0x0F, 0x30, 0x3F, true},
		{D3DCMP_EQUAL, D3DSTENCILOP_INCRSAT, D3DSTENCILOP_ZERO, 3, 0x0F, 0xFF, 0xF3, 0xF4, true},
		{D3DCMP_EQUAL, D3DSTENCILOP_INCRSAT, D3DSTENCILOP_ZERO, 3, 0xFF, 0xFF, 0xF3, 0x00, false},
		{D3DCMP_LESS, D3DSTENCILOP_DECR, D3DSTENCILOP_INVERT, 1, 0xFF, 0xFF, 0x00, 0xFF, false},
		{D3DCMP_LESS, D3DSTENCILOP_DECR, D3DSTENCILOP_INVERT, 1, 0xFF, 0xFF, 0x05, 0x04, true},
		{D3DCMP_GREATER, D3DSTENCILOP_INCR, D3DSTENCILOP_KEEP, 9, 0xFF, 0xFF, 0xFF, 0xFF, false},
		{D3DCMP_NOTEQUAL, D3DSTENCILOP_INCR, D3DSTENCILOP_KEEP, 9, 0xFF, 0xFF, 0xFF, 0x00, true},
		{D3DCMP_NEVER, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECRSAT, 0, 0xFF, 0xFF, 0x00, 0x00, false},
		{D3DCMP_GREATEREQUAL, D3DSTENCILOP_ZERO, D3DSTENCILOP_KEEP, 7, 0xFF, 0xFF, 0x07, 0x00, true},
		{D3DCMP_LESSEQUAL, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE, 7, 0xFF, 0xFF, 0x06, 0x07, false},
	};
	IDirect3DSurface9* target = MakeTarget(1, 1, D3DFMT_A8R8G8B8, ConstantPs);
	const float c0[4] = {1, 1, 1, 1};
	device->SetPixelShaderConstantF(0, c0, 1);
	device->SetRenderState(D3DRS_STENCILENABLE, 1);
	IDirect3DSurface9* depth = nullptr;
	device->GetDepthStencilSurface(&depth);
	Hold(depth);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "func " << c.func << " ref " << c.ref << " before " << int(c.before));
		// The write mask of the previous case is still set here, and the clear has to ignore it.
		// After the first case, whose mask is 0x1E, a masked clear to 0x30 would leave 0x10 and
		// the second case would end at 0x1F.
		device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0, 1, c.before);
		device->SetRenderState(D3DRS_STENCILFUNC, c.func);
		device->SetRenderState(D3DRS_STENCILPASS, c.pass);
		device->SetRenderState(D3DRS_STENCILFAIL, c.fail);
		device->SetRenderState(D3DRS_STENCILREF, c.ref);
		device->SetRenderState(D3DRS_STENCILMASK, c.mask);
		device->SetRenderState(D3DRS_STENCILWRITEMASK, c.writeMask);
		Draw(D3DPT_POINTLIST, {TestVertex{ClipX(0, 1), ClipY(0, 1), 0, 32767, 0, {}, {}}}, 1);
		EXPECT_EQ(reinterpret_cast<const u32*>(Read(target).data())[0], c.drawn ? 0xFFFFFFFFu : 0u);
		// The stencil through a draw that passes only where it equals the expected value.
		device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
		// The value cannot be read back directly, so it becomes the reference of an equality test
		// that keeps the stencil either way: a white pixel means it matches.
		device->SetRenderState(D3DRS_STENCILREF, c.after);
		device->SetRenderState(D3DRS_STENCILMASK, 0xFF);
		device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
		device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
		// Clears the colour alone; clearing the stencil as well would wipe out the value being
		// checked.
		device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
		Draw(D3DPT_POINTLIST, {TestVertex{ClipX(0, 1), ClipY(0, 1), 0, 32767, 0, {}, {}}}, 1);
		EXPECT_EQ(reinterpret_cast<const u32*>(Read(target).data())[0], 0xFFFFFFFFu)
			<< "stencil is not " << int(c.after);
	}
}

TEST_F(D3d9GlTest, FormatsReadAsDirect3DDefinesThem)
{
	struct Case
	{
		D3DFORMAT format;
		std::vector<u8> texel;
		u32 read; // A8R8G8B8 of the sampled texel
	};
	// Texels are bytes in memory order, low byte first: 0x1F, 0x80 is 0x801F, the alpha bit with
	// full blue. Channels a format lacks read as 1, so R32F holding 0.5 gives 0xFF80FFFF and
	// G16R16 with full red and no green gives 0xFFFF00FF. L16 spreads its value over red, green
	// and blue.
	const Case cases[] = {
		{D3DFMT_A1R5G5B5, {0x1F, 0x80}, 0xFF0000FF},
		{D3DFMT_L16, {0xFF, 0xFF}, 0xFFFFFFFF},
		{D3DFMT_L16, {0x00, 0x80}, 0xFF808080},
		{D3DFMT_R32F, {0x00, 0x00, 0x00, 0x3F}, 0xFF80FFFF},
		{D3DFMT_A8R8G8B8, {0x11, 0x22, 0x33, 0x44}, 0x44332211},
		{D3DFMT_G16R16, {0xFF, 0xFF, 0x00, 0x00}, 0xFFFF00FF},
		// Red 0.25, green 0.5, blue 0.75, alpha 1 as floats in that order.
		{D3DFMT_A32B32G32R32F, {0, 0, 0x80, 0x3E, 0, 0, 0, 0x3F, 0, 0, 0x40, 0x3F, 0, 0, 0x80, 0x3F}, 0xFF4080BF},
		{D3DFMT_A16B16G16R16F, {0x00, 0x34, 0x00, 0x38, 0x00, 0x3A, 0x00, 0x3C}, 0xFF4080BF},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.format << " " << c.read);
		IDirect3DSurface9* target = MakeTarget(1, 1, D3DFMT_A8R8G8B8, TexturePs);
		IDirect3DTexture9* tex = nullptr;
		// Managed, so that it can be locked and filled directly. With a single texel neither the
		// pitch nor the sampling position matters.
		ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, c.format, D3DPOOL_MANAGED, &tex), D3D_OK);
		Hold(tex);
		D3DLOCKED_RECT l{};
		tex->LockRect(0, &l, nullptr, 0);
		std::memcpy(l.pBits, c.texel.data(), c.texel.size());
		tex->UnlockRect(0);
		device->SetTexture(0, tex);
		Draw(D3DPT_TRIANGLESTRIP, Quad(0, 0, 1, 1, 1, 1), 2);
		// Compared byte by byte with a tolerance of 1, because 0.5 * 255 = 127.5 may round either
		// way.
		const u32 p = reinterpret_cast<const u32*>(Read(target).data())[0];
		for (int shift = 0; shift < 32; shift += 8)
			EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), static_cast<int>((c.read >> shift) & 0xFF), 1)
				<< "byte " << shift / 8 << " of " << std::hex << p;
		device->SetTexture(0, nullptr);
		EndDevice();
	}
}

TEST_F(D3d9GlTest, ThisBackendGivesTheRecordingBackendsCallLog)
{
	// Runs the same calls on whichever adapter is installed, so the two logs can differ only
	// through the backends.
	const auto program = [&]
	{
		IDirect3DSurface9* target = MakeTarget(4, 4, D3DFMT_A8R8G8B8, ConstantPs);
		device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1, 0);
		const float c0[4] = {0.25f, 0.5f, 0.75f, 1};
		device->SetPixelShaderConstantF(0, c0, 1);
		device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x5);
		Draw(D3DPT_TRIANGLESTRIP, Quad(0, 0, 2, 2, 4, 4), 2);
		device->EndScene();
		Read(target);
		ReleaseHeld();
		// Keeps the log alive past the device and the Direct3D object, so it can be read after
		// both are released and takes in what their release records.
		const std::shared_ptr<D3d9Shared> shared = d3d->Shared();
		device->Release();
		d3d->Release();
		const std::vector<std::string> log = shared->log.Lines();
		// Released by hand above, so the pointers are cleared to keep ReleaseDevice from releasing
		// them again.
		device = nullptr;
		d3d = nullptr;
		return log;
	};
	const std::vector<std::string> onGl = program();
	D3d9UseAdapter(D3d9MakeAdapter("full"));
	const std::vector<std::string> recorded = program();
	EXPECT_EQ(onGl, recorded);
	// Two empty logs would be equal too.
	EXPECT_GT(onGl.size(), 20u);
}

TEST_F(D3d9GlTest, WriteMasksActPerTargetAndTheScissorCutsTheDraw)
{
	IDirect3DSurface9* first = MakeTarget(4, 4, D3DFMT_A8R8G8B8, ConstantPs);
	IDirect3DTexture9* secondTexture = nullptr;
	device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &secondTexture);
	Hold(secondTexture);
	IDirect3DSurface9* second = nullptr;
	secondTexture->GetSurfaceLevel(0, &second);
	Hold(second);
	ASSERT_EQ(device->SetRenderTarget(1, second), D3D_OK);
	// Sets both bound targets, and comes before the scissor is switched on, because Direct3D 9's
	// Clear is cut by an enabled scissor.
	device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80808080, 1, 0);
	// Two constants in one call: c0 is white for the first target and c1 zero for the second.
	const float colours[8] = {1, 1, 1, 1, 0, 0, 0, 0};
	device->SetPixelShaderConstantF(0, colours, 2);
	// Red and alpha into the first target, green into the second, inside the scissor (1, 1)-(3, 2) only.
	device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
	device->SetRenderState(D3DRS_COLORWRITEENABLE1, D3DCOLORWRITEENABLE_GREEN);
	const RECT scissor{1, 1, 3, 2};
	device->SetScissorRect(&scissor);
	device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
	Draw(D3DPT_TRIANGLESTRIP, Quad(0, 0, 4, 4, 4, 4), 2);
	const std::vector<u8> a = Read(first), b = Read(second);
	for (int y = 0; y < 4; ++y)
		for (int x = 0; x < 4; ++x)
		{
			// The scissor's right and bottom are exclusive, which leaves pixels 1 and 2 of row 1.
			// There the first target takes red and alpha from white, 0xFFFF8080, and the second
			// takes green from zero, 0x80800080.
			const bool inside = x >= 1 && x < 3 && y == 1;
			EXPECT_EQ(reinterpret_cast<const u32*>(a.data())[y * 4 + x], inside ? 0xFFFF8080u : 0x80808080u)
				<< x << ", " << y;
			EXPECT_EQ(reinterpret_cast<const u32*>(b.data())[y * 4 + x], inside ? 0x80800080u : 0x80808080u)
				<< x << ", " << y;
		}
	device->SetRenderTarget(1, nullptr);
}

TEST_F(D3d9GlTest, DepthBiasMovesPointsAndLinesAndPointSizesAreOneOrTwoPixels)
{
	IDirect3DSurface9* target = MakeTarget(8, 4, D3DFMT_A8R8G8B8, ConstantPs);
	device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
	device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
	// Depth 0.5 everywhere, then points and a line at depth 0.5: drawn only where the bias brings them nearer.
	device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
	const float white[4] = {1, 1, 1, 1};
	device->SetPixelShaderConstantF(0, white, 1);
	// z is 16384/32767, slightly above 0.5, so under LESS an unbiased point stays hidden behind
	// the cleared depth.
	const auto at = [](float x, float y) { return TestVertex{ClipX(x, 8), ClipY(y, 4), 16384, 32767, 0, {}, {}}; };
	const auto bias = [&](float b)
	{
		// The state is a DWORD that carries the bits of a float, so the value is copied and not
		// converted; the point size below is passed the same way.
		DWORD bits;
		std::memcpy(&bits, &b, 4);
		device->SetRenderState(D3DRS_DEPTHBIAS, bits);
	};
	bias(0);
	Draw(D3DPT_POINTLIST, {at(0, 0)}, 1);
	// Brings the depth to about 0.49, nearer than the cleared 0.5, and stays set for the line that
	// follows.
	bias(-0.01f);
	Draw(D3DPT_POINTLIST, {at(2, 0)}, 1);
	Draw(D3DPT_LINELIST, {at(0, 3), at(3, 3)}, 1);
	// A point of size 2 at a pixel corner covers the four pixels around it.
	device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
	float two = 2.0f;
	DWORD bits;
	std::memcpy(&bits, &two, 4);
	device->SetRenderState(D3DRS_POINTSIZE, bits);
	Draw(D3DPT_POINTLIST, {at(5.5f, 1.5f)}, 1);
	const std::vector<u8> bytes = Read(target);
	// Pixel (0, 0) is empty because its point had no bias, while (2, 0) is drawn. The line from 0
	// to 3 leaves out its end pixel. The point at (5.5, 1.5) spans 4.5 to 6.5 and 0.5 to 2.5,
	// which takes in the centres of columns 5 and 6 and rows 1 and 2.
	const char* expected[4] = {"..#.....", ".....##.", ".....##.", "###....."};
	for (int y = 0; y < 4; ++y)
		for (int x = 0; x < 8; ++x)
			EXPECT_EQ(reinterpret_cast<const u32*>(bytes.data())[y * 8 + x] != 0, expected[y][x] == '#')
				<< x << ", " << y;
}

TEST_F(D3d9GlTest, TheVolumeTextureIsSampledInThreeDimensions)
{
	// The sampler is s4, so the texture has to be set on stage 4. The coordinate comes from c0,
	// which lets one pixel look up any texel.
	const char* const VolumePs = "// ps_3_0 volume\n"
								 "uniform sampler3D s4;\n"
								 "in vec4 colour;\n"
								 "in vec4 uv;\n"
								 "void main() { oC0 = texture(s4, c0.xyz); }\n";
	IDirect3DSurface9* target = MakeTarget(1, 1, D3DFMT_A8R8G8B8, VolumePs);
	IDirect3DVolumeTexture9* volume = nullptr;
	ASSERT_EQ(device->CreateVolumeTexture(32, 32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume), D3D_OK);
	Hold(volume);
	// Texel (x, y, z) holds v = z * 1024 + y * 32 + x with red v & 0xff and green v >> 8, as the plug-in fills it.
	D3DLOCKED_BOX box{};
	volume->LockBox(0, &box, nullptr, 0);
	// Fills the box as one run of 32 * 32 * 32 texels, which relies on rows of 128 bytes and
	// slices of 4096 with nothing between them.
	for (u32 v = 0; v < 32768; ++v)
		static_cast<u32*>(box.pBits)[v] = (v & 0xFF) << 16 | (v >> 8) << 8;
	volume->UnlockBox(0);
	device->SetTexture(4, volume);
	// The last texel of the volume, one with three different coordinates, so that swapped axes
	// show, and one that differs from the first texel in z alone.
	for (const auto& [x, y, z] : {std::array<u32, 3>{31, 31, 31}, {3, 5, 7}, {0, 0, 1}})
	{
		// The added 0.5 aims at the texel's centre: 3 becomes 3.5 / 32 = 0.109375.
		const float c0[4] = {(x + 0.5f) / 32, (y + 0.5f) / 32, (z + 0.5f) / 32, 0};
		device->SetPixelShaderConstantF(0, c0, 1);
		Draw(D3DPT_TRIANGLESTRIP, Quad(0, 0, 1, 1, 1, 1), 2);
		const u32 v = z * 1024 + y * 32 + x;
		// Texel (3, 5, 7) has v = 7168 + 160 + 3 = 7331 = 0x1CA3, so red is 0xA3 and green 0x1C.
		// Alpha was filled with 0 and is masked out of the comparison.
		EXPECT_EQ(reinterpret_cast<const u32*>(Read(target).data())[0] & 0xFFFFFF, (v & 0xFF) << 16 | (v >> 8) << 8)
			<< x << " " << y << " " << z;
	}
	device->SetTexture(4, nullptr);
}

TEST_F(D3d9GlTest, EveryTargetFormatStoresWhatThePixelShaderWrites)
{
	struct Case
	{
		D3DFORMAT format;
		std::vector<u8> bytes;
	};
	const auto floats = [](std::initializer_list<float> v)
	{
		std::vector<u8> b(v.size() * 4);
		std::memcpy(b.data(), std::data(v), b.size());
		return b;
	};
	// Low byte first, as the target stores it: 0.75 is 0x3A00 and becomes 0x00, 0x3A.
	const auto halves = [](std::initializer_list<float> v)
	{
		std::vector<u8> b;
		for (float f : v)
		{
			const u16 h = Half(f);
			b.push_back(static_cast<u8>(h));
			b.push_back(static_cast<u8>(h >> 8));
		}
		return b;
	};
	// The bytes of one texel, all that is compared of the 2 x 2 target. A8R8G8B8 lies in memory as
	// blue, green, red, alpha, so 0.25 * 255 = 63.75 comes first as 0x40; R32F keeps red alone.
	const Case cases[] = {
		{D3DFMT_A8R8G8B8, {0x40, 0x80, 0xBF, 0xFF}},
		{D3DFMT_A16B16G16R16F, halves({0.75f, 0.5f, 0.25f, 1.0f})},
		{D3DFMT_A32B32G32R32F, floats({0.75f, 0.5f, 0.25f, 1.0f})},
		{D3DFMT_R32F, floats({0.75f})},
		// Red 0.75 x 65535 in the low half, green 0.5 x 65535 in the high one (compared as 16-bit values).
		{D3DFMT_G16R16, {0xFF, 0xBF, 0x00, 0x80}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.format);
		IDirect3DSurface9* target = MakeTarget(2, 2, c.format, ConstantPs);
		const float c0[4] = {0.75f, 0.5f, 0.25f, 1.0f};
		device->SetPixelShaderConstantF(0, c0, 1);
		Draw(D3DPT_TRIANGLESTRIP, Quad(0, 0, 2, 2, 2, 2), 2);
		const std::vector<u8> bytes = Read(target);
		// 0.5 * 65535 = 32767.5 may be stored as 0x7FFF or 0x8000. These differ by 1 as numbers
		// but in both of their bytes, so a comparison byte by byte would reject one of them.
		if (c.format == D3DFMT_G16R16)
			for (size_t i = 0; i < 4; i += 2)
				EXPECT_NEAR(bytes[i] | bytes[i + 1] << 8, c.bytes[i] | c.bytes[i + 1] << 8, 1) << "half " << i / 2;
		else
			for (size_t i = 0; i < c.bytes.size(); ++i)
				EXPECT_NEAR(bytes[i], c.bytes[i], c.format == D3DFMT_A8R8G8B8 ? 1 : 0) << "byte " << i;
		EndDevice();
	}
}

TEST_F(D3d9GlTest, ABlobThatDoesNotCompileIsRefused)
{
	MakeDevice();
	IDirect3DPixelShader9* ps = nullptr;
	EXPECT_EQ(device->CreatePixelShader("// ps_3_0 broken\nvoid main() { oC0 = undefined; }\n", &ps),
			  D3DERR_INVALIDCALL);
	EXPECT_EQ(ps, nullptr);
	// The refused call is logged too, with the name from the text's first line and its result.
	EXPECT_EQ(Log().back(), "CreatePixelShader(broken) -> D3DERR_INVALIDCALL");
	IDirect3DVertexShader9* vs = nullptr;
	// A valid shader still compiles afterwards, so the failure has not spoilt the device.
	ASSERT_EQ(device->CreateVertexShader(PassVs, &vs), D3D_OK);
	vs->Release();
}
