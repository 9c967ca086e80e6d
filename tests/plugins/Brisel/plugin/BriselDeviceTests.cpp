// The device on the drawing layer's recording backend: the capability checks and fallbacks, the pixel-shader
// profile, the fixed constants and states, the device objects, re-creation, the lost device and antialiasing.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselSettings.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "D3d9Adapter.h"
#include "D3d9TestSupport.h"

namespace
{
// Each test describes a graphics adapter, lets the plug-in make its device on it, and reads the
// results from the plug-in's globals, its log and the state the backend recorded. An adapter is
// chosen before Create unless the test wants a later step to fail on a device that already exists.
// Create makes the device and its fixed shaders, and Open adds the buffers, textures and states.
// Because all of this lives in globals, the fixture resets them around every test, releases the
// device and then checks for leaks. Tests with their own shader pack set shaderPack first and have
// the pack read again before they load from it.
u32 BitsOf(float f)
{
	return std::bit_cast<u32>(f);
}

// A pack of the given {id, text} programs, in the pack's format.
std::vector<u8> MakePack(std::vector<std::pair<u32, std::string>> programs)
{
	// The header is a count followed by one 12-byte record per program: id, offset of the text,
	// length with its terminator. One program of 5 characters gives a 16-byte header, so its
	// record holds offset 16 and length 6.
	std::vector<u8> pack(4 + 12 * programs.size());
	// It asks for pack.data() on every call because appending a text may move the buffer.
	const auto put = [&](size_t at, u32 v) { std::memcpy(pack.data() + at, &v, 4); };
	put(0, static_cast<u32>(programs.size()));
	for (size_t i = 0; i < programs.size(); ++i)
	{
		put(4 + 12 * i, programs[i].first);
		// The offset is the pack's size before this text is appended, so the record has to be
		// written ahead of the insert.
		put(8 + 12 * i, static_cast<u32>(pack.size()));
		put(12 + 12 * i, static_cast<u32>(programs[i].second.size() + 1));
		pack.insert(pack.end(), programs[i].second.begin(), programs[i].second.end());
		// The terminating zero lets a reader take the text as a C string, and it is the 1 added to
		// the length above.
		pack.push_back(0);
	}
	return pack;
}

// Texts passed to ShowDeviceError, in order. It stands outside the fixture so that the lambda put
// in by SetUp can reach it without a capture.
std::vector<std::string> devicesShown;

// Gives each test the full adapter, default settings and the built-in pack, and fails a test that
// leaves a device object behind.
class BriselDeviceTest : public testing::Test
{
protected:
	void SetUp() override
	{
		D3d9UseAdapter(D3d9MakeAdapter("full"));
		D3d9ForgetLeaks();
		settings = BriselSettings{};
		gameOptions = 0;
		lastCrc = 0;
		// Creating a device can lower this format to 8 bits but does not raise it again, so
		// without this reset one test would change the next.
		renderTargetFormat = D3DFMT_A16B16G16R16F;
		independentWriteMasks = 1;
		deviceLost = 0;
		shaderPack = BuiltInShaderPack();
		devicesShown.clear();
		ShowDeviceError = [](const char* text) { devicesShown.push_back(text); };
	}
	void TearDown() override
	{
		// Runs also after tests whose creation failed or that released everything themselves, so
		// it has to cope with nothing being left. It must come before the leak check.
		ReleaseDeviceObjects(1);
		ExpectNoLeaks();
		D3d9UseAdapter(D3d9MakeAdapter("full"));
		// Packs made by a test are local vectors that are already gone here, so the global goes
		// back to the built-in one.
		shaderPack = BuiltInShaderPack();
		renderTargetFormat = D3DFMT_A16B16G16R16F;
		deviceLost = 0;
		settings = BriselSettings{};
		gameOptions = 0;
		lastCrc = 0;
	}

	// CreateGsDevice with its standard output.
	HRESULT Create(s32 width = 640, s32 height = 480)
	{
		// Only one capture of standard output can be active at a time, so a test must not call
		// this, or Open, inside a capture of its own.
		testing::internal::CaptureStdout();
		const HRESULT hr = CreateGsDevice(width, height);
		out = testing::internal::GetCapturedStdout();
		return hr;
	}
	HRESULT Open(s32 width = 640, s32 height = 480)
	{
		const HRESULT hr = Create(width, height);
		// The objects are made only on a device that exists, and their output is not part of out.
		// A test that wants to check it calls CreateDeviceObjects itself.
		return FAILED(hr) ? hr : CreateDeviceObjects();
	}
	void UseAdapter(const D3d9Adapter& adapter) { D3d9UseAdapter(adapter); }

	std::string out;
};

std::string Framed(int before, const std::string& text)
{
	// The first row has the given number of stars and the last row nine. The prefix comes once
	// before the text, so a text with a line break in it continues unprefixed, as the
	// float-blending message does.
	return "Brisel: " + std::string(before, '*') + "\nBrisel: " + text + "\nBrisel: *********\n";
}

TEST_F(BriselDeviceTest, CapabilitiesSwitchOffWhatTheDeviceLacks)
{
	// vs 1.1: the device is refused.
	UseAdapter(D3d9MakeAdapter("vs11"));
	EXPECT_EQ(Create(), E_FAIL);
	EXPECT_NE(out.find(Framed(9, "GS ERROR: Need at least vs2.0")), std::string::npos) << out;
	EXPECT_EQ(device, nullptr);
	// A refused device must not leave the Direct3D interface behind either.
	EXPECT_EQ(direct3d, nullptr);

	// One render target, no separate alpha, no independent masks, no MRT post-blending, no float blending.
	UseAdapter(D3d9MakeAdapter("ps20"));
	ASSERT_EQ(Create(), S_OK) << out;
	EXPECT_EQ(mrtCapable, 0);
	EXPECT_EQ(mrtDepth, 0);
	EXPECT_EQ(independentWriteMasks, 0);
	EXPECT_EQ(renderTargetFormat, D3DFMT_A8R8G8B8);
	const std::string expected =
		Framed(9, "GS WARNING: Need at least 2 simultaneous render targets. Some zbuffer effects will look wrong") +
		Framed(9, "GS ERROR: Need separate alpha blending! Some effects will look bad") +
		Framed(6, "GS WARNING: Need independent write masks! Some z buffer effects might look bad") +
		Framed(6, "GS WARNING: Need MRT Post Pixel Shader Blending for some effects") +
		Framed(6, "GS ERROR: Device doesn't support alpha blending for 16bit floating point targets.\n"
				  "Quality will reduce.");
	// The warnings are joined in the order of the checks, so this also fixes their order. Only the
	// start is compared, because further output follows.
	EXPECT_EQ(out.substr(0, expected.size()), expected);

	// A device that has everything: what the last one lacked is on again, only the format stays what it became.
	UseAdapter(D3d9MakeAdapter("full"));
	// The device of the previous adapter still exists here, so this also covers creating one over
	// another; teardown would report it if it leaked.
	ASSERT_EQ(Create(), S_OK);
	EXPECT_EQ(mrtCapable, 1);
	EXPECT_EQ(mrtDepth, 1);
	EXPECT_EQ(independentWriteMasks, 1);
	EXPECT_EQ(renderTargetFormat, D3DFMT_A8R8G8B8) << "never back to the float format";
	// Every framed warning has stars, so their absence means that no check complained.
	EXPECT_EQ(out.find("*"), std::string::npos) << out;
}

TEST_F(BriselDeviceTest, The32BitOptionSetsTheFormatForGood)
{
	ASSERT_EQ(Create(), S_OK);
	EXPECT_EQ(renderTargetFormat, D3DFMT_A16B16G16R16F);
	gameOptions = GameOption_RenderTargets32;
	ASSERT_EQ(Create(), S_OK);
	EXPECT_EQ(renderTargetFormat, D3DFMT_A8R8G8B8);
	EXPECT_NE(out.find("Brisel: Setting 32 bit render target\n"), std::string::npos);
	// Clearing the option does not bring the float format back; in these tests only the fixture
	// does.
	gameOptions = 0;
	ASSERT_EQ(Create(), S_OK);
	EXPECT_EQ(renderTargetFormat, D3DFMT_A8R8G8B8);
}

TEST_F(BriselDeviceTest, TheThreeDeviceAttemptsLogTheirFallbacks)
{
	const std::string hardware = "Brisel: Failed to create hardware device, creating software.\n";
	const std::string software = "Brisel: Failed to create software device, switching to reference rasterizer.\n";
	// The failures build up from row to row, so each row gets one attempt further than the one
	// before. The last two rows fail before any device is tried.
	const struct
	{
		std::vector<D3d9Creation> failing;
		HRESULT result;
		std::string texts;
	} cases[] = {
		{{}, S_OK, ""},
		{{D3d9Creation::HalPureDevice}, S_OK, hardware},
		{{D3d9Creation::HalPureDevice, D3d9Creation::HalSoftwareDevice}, S_OK, hardware + software},
		{{D3d9Creation::HalPureDevice, D3d9Creation::HalSoftwareDevice, D3d9Creation::ReferenceDevice},
		 D3DERR_NOTAVAILABLE,
		 hardware + software},
		{{D3d9Creation::DisplayMode}, D3DERR_NOTAVAILABLE, "Brisel: Error geting default adapter.\n"},
		{{D3d9Creation::Direct3D}, E_FAIL, "Brisel: Failed to create the direct3d interface.\n"},
	};
	for (const auto& c : cases)
	{
		// A fresh adapter per row keeps the failures of one row out of the next.
		D3d9Adapter adapter = D3d9MakeAdapter("full");
		for (D3d9Creation what : c.failing)
			adapter.failures.push_back({what, D3DFMT_UNKNOWN, D3DERR_NOTAVAILABLE});
		UseAdapter(adapter);
		// When the last device attempt or the display mode fails, the injected code comes back as
		// it is, while a missing interface gives E_FAIL.
		EXPECT_EQ(Create(), c.result) << c.texts;
		EXPECT_EQ(out.substr(0, c.texts.size()), c.texts);
		// Searching from the end of the expected text proves that no further attempt failed.
		EXPECT_EQ(out.find("Failed to create", c.texts.size()), std::string::npos) << out;
		EXPECT_EQ(device != nullptr, c.result == S_OK);
	}
}

TEST_F(BriselDeviceTest, TheProfileFollowsTheShaderVersionsAndTheProbes)
{
	// The versions the device reports and the profiles it accepts are set apart, so that a case
	// can make them disagree.
	const auto adapter = [](DWORD vs, DWORD ps, u32 profiles)
	{
		D3d9Adapter a = D3d9MakeAdapter("full");
		a.caps.vertexShaderVersion = vs;
		a.caps.pixelShaderVersion = ps;
		a.caps.profiles = profiles;
		return a;
	};
	const u32 vs = D3d9Vs20 | D3d9Vs30;
	// Level is an index into PsLevelProfileNames: 0 is ps_2_0, 1 is ps_2_a, 2 is ps_2_b and 3 is
	// ps_3_0. The second row reports pixel shader 2.0 but vertex shader 3.0, and that alone
	// selects level 3 without a probe.
	const struct
	{
		const char* what;
		D3d9Adapter adapter;
		HRESULT result;
		s32 level;
		bool probed;
	} cases[] = {
		{"vs 2.0 ps 2.0", adapter(D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), D3d9Vs20 | D3d9Ps20), S_OK, 0, true},
		{"vs 3.0 ps 2.0: no probe", adapter(D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), vs | D3d9Ps20 | D3d9Ps30), S_OK,
		 3, false},
		{"ps above 2.0 with 2_a", adapter(D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 1), vs | D3d9Ps20 | D3d9Ps2a), S_OK, 1,
		 true},
		{"2_b only", adapter(D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 1), vs | D3d9Ps20 | D3d9Ps2b), S_OK, 2, true},
		{"neither: ps_2_0", adapter(D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 1), vs | D3d9Ps20), S_OK, 0, true},
		{"no pixel profile", adapter(D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 1), vs), E_FAIL, 0, true},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		UseAdapter(c.adapter);
		// Set again on every pass, because ending at level 0 clears it.
		settings.bilinear = 1;
		EXPECT_EQ(Create(), c.result);
		if (FAILED(c.result))
		{
			EXPECT_NE(out.find(Framed(9, "GS ERROR: Need at least ps2.0 (ps2.0a+ recommended)")), std::string::npos)
				<< out;
			EXPECT_EQ(device, nullptr);
			continue;
		}
		EXPECT_EQ(psLevel, c.level);
		EXPECT_EQ(settings.bilinear, c.level == 0 ? 0 : 1);
		// The probe shader stays in the cache under its key.
		const u32 probeKey = c.level == 0 ? 220 : 545;
		EXPECT_EQ(pixelShaderCache[probeKey] != nullptr, c.probed);
		EXPECT_NE(out.find(std::string("GS Using pixel shaders ") + PsLevelProfileNames[c.level]), std::string::npos);
	}
}

TEST_F(BriselDeviceTest, TheFixedConstantsBitForBit)
{
	for (const bool wide : {false, true})
	{
		// The option changes one value only, the second of pixel constant 27, from 1/512 to
		// 0x3b666666, which is about 0.0035156. All the others must be the same in both passes.
		gameOptions = wide ? u32{GameOption_ExactColor} : 0u;
		ASSERT_EQ(Open(), S_OK);
		float vc[32][4], pc[32][4];
		device->CopyConstants(vc, pc);
		// Comparing bit patterns allows no rounding tolerance and tells 0 from -0.
		const auto bits = [](const float(&r)[4]) {
			return std::vector<u32>{BitsOf(r[0]), BitsOf(r[1]), BitsOf(r[2]), BitsOf(r[3])};
		};
		const auto of = [](float x, float y, float z, float w) {
			return std::vector<u32>{BitsOf(x), BitsOf(y), BitsOf(z), BitsOf(w)};
		};
		// 0x3b808081 is the float nearest to 1/255.
		EXPECT_EQ(bits(pc[27]),
				  (std::vector<u32>{BitsOf(0.5f), wide ? 0x3b666666u : BitsOf(0.001953125f), 0u, 0x3b808081u}));
		EXPECT_EQ(bits(pc[28]), of(-0.7f, -0.65f, 0.9f, 0));
		EXPECT_EQ(bits(pc[29]), (std::vector<u32>{BitsOf(0.00390625f), 0x3f800d1bu, BitsOf(1.0f), BitsOf(0.5f)}));
		EXPECT_EQ(bits(pc[30]), of(0, 1, 0.001f, 0.5f));
		EXPECT_EQ(bits(pc[31]),
				  (std::vector<u32>{BitsOf(0.0009765625f), 0x394ccccdu, BitsOf(0.0078125f), BitsOf(0.001953125f)}));
		EXPECT_EQ(bits(vc[29]), bits(pc[29]));
		EXPECT_EQ(bits(vc[30]), bits(pc[30]));
		EXPECT_EQ(bits(vc[31]), (std::vector<u32>{BitsOf(0.5f), BitsOf(-0.5f), BitsOf(0.5f), 0x3f003f04u}));
		EXPECT_EQ(bits(vc[5]), of(65536, 256, 1, 16777216));
		// 32 * ln 2 is the logarithm of 2^32, so this is 0.999 / 22.18, about 0.04504. The
		// expression is kept in float so that its bits can match; the comparison with a decimal
		// number below guards the formula itself.
		const float zNorm = 0.999f / (32.0f * std::log(2.0f));
		EXPECT_EQ(BitsOf(vc[6][0]), BitsOf(zNorm));
		EXPECT_NEAR(vc[6][0], 0.0450391, 1e-7);
	}
}

TEST_F(BriselDeviceTest, TheDeviceObjectsHaveTheirStates)
{
	ASSERT_EQ(Open(), S_OK);
	const D3d9DrawState& s = device->State();
	for (DWORD i = 0; i < 8; ++i)
	{
		SCOPED_TRACE(i);
		// Stages 3 to 6 repeat their texture, and two of them, 3 and 4, hold the block layout
		// textures checked below.
		const bool wraps = i == 3 || i == 4 || i == 5 || i == 6;
		EXPECT_EQ(s.samplerStates[i][D3DSAMP_ADDRESSU], wraps ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
		EXPECT_EQ(s.samplerStates[i][D3DSAMP_ADDRESSV], wraps ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
		EXPECT_EQ(s.samplerStates[i][D3DSAMP_MAGFILTER], i == 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
		EXPECT_EQ(s.samplerStates[i][D3DSAMP_MINFILTER], i == 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
	}
	EXPECT_EQ(s.samplerStates[4][D3DSAMP_ADDRESSW], D3DTADDRESS_CLAMP);
	EXPECT_EQ(s.textures[3], BlockLayoutTexture);
	EXPECT_EQ(s.textures[4], BlockLayoutQuadTexture);
	EXPECT_EQ(s.declaration, vertexDeclaration);
	const struct
	{
		D3DRENDERSTATETYPE state;
		DWORD value;
	} states[] = {
		{D3DRS_ZENABLE, D3DZB_TRUE},         {D3DRS_LIGHTING, 0},
		{D3DRS_SPECULARENABLE, 0},           {D3DRS_SRCBLEND, D3DBLEND_ONE},
		{D3DRS_DESTBLEND, D3DBLEND_ONE},     {D3DRS_STENCILENABLE, 0},
		{D3DRS_SCISSORTESTENABLE, 1},        {D3DRS_SEPARATEALPHABLENDENABLE, 1},
		{D3DRS_SRCBLENDALPHA, D3DBLEND_ONE}, {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
		{D3DRS_CULLMODE, D3DCULL_NONE},      {D3DRS_BLENDFACTOR, 0x80000000u},
		{D3DRS_COLORWRITEENABLE1, 0},        {D3DRS_POINTSCALEENABLE, 0},
		{D3DRS_POINTSIZE, BitsOf(1.0f)},     {D3DRS_DEPTHBIAS, 0x377ba882u},
	};
	// Render states are DWORDs, so the float ones, point size and depth bias, are compared as bit
	// patterns. 0x377ba882 is about 0.000015.
	for (const auto& st : states)
		EXPECT_EQ(s.renderStates[st.state], st.value) << st.state;

	// The vertex buffers, the quad and the declaration.
	for (DrawContext& context : drawContexts)
	{
		auto* vb = static_cast<IDirect3DVertexBuffer9*>(context.vertexBuffer);
		ASSERT_NE(vb, nullptr);
		// 0x700000 bytes are 7 MiB for each context. Direct3D 9 does not allow dynamic buffers in
		// the managed pool, hence the default pool, whose objects must be released before a device
		// reset.
		EXPECT_EQ(vb->length, 0x700000u);
		EXPECT_EQ(vb->usage, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
		EXPECT_EQ(vb->pool, D3DPOOL_DEFAULT);
	}
	ASSERT_NE(quadBuffer, nullptr);
	GpuVertex quad[4];
	std::memcpy(quad, quadBuffer->storage->data(), sizeof(quad));
	// The corners run top left, top right, bottom left, bottom right, the order a two-triangle
	// strip needs. Since t grows downwards while y grows upwards, t 0 goes with y 32767.
	const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
	const s16 xy[4][2] = {{-32767, 32767}, {32767, 32767}, {-32767, -32767}, {32767, -32767}};
	for (int i = 0; i < 4; ++i)
	{
		EXPECT_EQ(quad[i].x, xy[i][0]);
		EXPECT_EQ(quad[i].y, xy[i][1]);
		EXPECT_EQ(quad[i].s, st[i][0]);
		EXPECT_EQ(quad[i].t, st[i][1]);
		EXPECT_EQ(quad[i].colour, 0u);
	}
	ASSERT_NE(vertexDeclaration, nullptr);
	ASSERT_EQ(vertexDeclaration->elements.size(), 4u);
	// The last element starts at byte 16 and has three floats, so a vertex takes at least 28
	// bytes.
	EXPECT_EQ(vertexDeclaration->elements[3].Offset, 16);
	EXPECT_EQ(vertexDeclaration->elements[3].Type, D3DDECLTYPE_FLOAT3);
}

TEST_F(BriselDeviceTest, TheLookupTexturesHoldTheirTexels)
{
	ASSERT_EQ(Open(), S_OK);
	ASSERT_NE(conv16to32Texture, nullptr);
	EXPECT_EQ(conv16to32Texture->width, 256u);
	EXPECT_EQ(conv16to32Texture->format, D3DFMT_A8R8G8B8);
	EXPECT_EQ(conv16to32Texture->pool, D3DPOOL_MANAGED);
	// The 16-bit value itself is the texel's index, counted row by row. For 0x801f the top bit
	// gives alpha 255 and the low five bits, 31, become 31 * 8 = 248 in red; the low bits of a
	// channel stay 0.
	const auto texel16 = [](u32 i)
	{
		u32 v;
		std::memcpy(&v, conv16to32Texture->Level().bytes.data() + i * 4, 4);
		return v;
	};
	EXPECT_EQ(texel16(0x801f), 0xfff80000u) << "A 255, R 248, G 0, B 0";
	EXPECT_EQ(texel16(0x7c00), 0x000000f8u) << "A 0, B 248";
	EXPECT_EQ(texel16(0x03e0), 0x0000f800u);
	ASSERT_NE(conv32to16Texture, nullptr);
	EXPECT_EQ(conv32to16Texture->depth, 32u);
	// x runs fastest, then y, then z, and the texel holds x + 32y + 1024z. For (1, 2, 3) that is 1
	// + 64 + 3072 = 3137 = 0x0c41, with the low byte in red and the high byte in green.
	const auto texel32 = [](u32 x, u32 y, u32 z)
	{
		u32 v;
		std::memcpy(&v, conv32to16Texture->bytes.data() + ((z * 32 + y) * 32 + x) * 4, 4);
		return v;
	};
	EXPECT_EQ(texel32(31, 31, 31), 0x00ff7f00u) << "R 0xff, G 0x7f";
	EXPECT_EQ(texel32(1, 2, 3), 0x00410c00u) << "3137: R 0x41, G 0x0c";
}

TEST_F(BriselDeviceTest, TheBlockTexturesAreFloatOrSixteenBitWithoutTheQuad)
{
	ASSERT_EQ(Open(), S_OK);
	ASSERT_NE(BlockLayoutTexture, nullptr);
	EXPECT_EQ(BlockLayoutTexture->format, D3DFMT_R32F);
	ASSERT_NE(BlockLayoutQuadTexture, nullptr);
	EXPECT_EQ(BlockLayoutQuadTexture->format, D3DFMT_A32B32G32R32F);
	EXPECT_EQ(blockValueScale, 1.0f);
	// The first entry of the 32-bit page layout: block 0 is at 0.
	float first;
	// Byte 4 is the second texel. The first one is 0 by layout and could not be told from a
	// texture that was never filled.
	std::memcpy(&first, BlockLayoutTexture->Level().bytes.data() + 4, 4);
	EXPECT_NE(first, 0.0f) << "the layout was written into the texture";
	ReleaseDeviceObjects(1);

	D3d9Adapter adapter = D3d9MakeAdapter("full");
	// Only the one-channel float format is refused. The quad texture is then left out too,
	// although its own format would have worked.
	adapter.failures.push_back({D3d9Creation::Texture, D3DFMT_R32F, D3DERR_OUTOFVIDEOMEMORY});
	UseAdapter(adapter);
	ASSERT_EQ(Open(), S_OK);
	ASSERT_NE(BlockLayoutTexture, nullptr);
	EXPECT_EQ(BlockLayoutTexture->format, D3DFMT_G16R16);
	EXPECT_EQ(BlockLayoutQuadTexture, nullptr);
	// Against 1.0 for the float texture, the 16-bit fallback has a scale of about 127.998.
	EXPECT_FLOAT_EQ(blockValueScale, 65535.0f / 512);

	// Without the quad texture the plug-in goes on and says so.
	ReleaseDeviceObjects(1);
	// The list is replaced, not extended, so the one-channel format works again and only the quad
	// texture fails.
	adapter.failures = {{D3d9Creation::Texture, D3DFMT_A32B32G32R32F, D3DERR_OUTOFVIDEOMEMORY}};
	UseAdapter(adapter);
	// Create and CreateDeviceObjects are called apart here, because the second one's output is
	// compared and Create holds a capture of its own.
	ASSERT_EQ(Create(), S_OK);
	testing::internal::CaptureStdout();
	EXPECT_EQ(CreateDeviceObjects(), S_OK);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
			  "Failed to create bilinear block texture, fmt = D3DFMT_A32B32G32R32F\n");
	EXPECT_EQ(BlockLayoutTexture->format, D3DFMT_R32F);
	EXPECT_EQ(BlockLayoutQuadTexture, nullptr);
}

TEST_F(BriselDeviceTest, RecreationRoundsTheSizeDownToMultiplesOfEight)
{
	ASSERT_EQ(Open(), S_OK);
	testing::internal::CaptureStdout();
	// The low three bits are dropped: 1001 becomes 1000, and 751 becomes 93 * 8 = 744.
	RecreateGsDevice(1001, 751);
	testing::internal::GetCapturedStdout();
	ASSERT_NE(backBufferSurface, nullptr);
	EXPECT_EQ(backBufferSurface->width, 1000u);
	EXPECT_EQ(backBufferSurface->height, 744u);
	EXPECT_EQ(deviceWidth, 1000);
	EXPECT_EQ(deviceHeight, 744);
	EXPECT_NE(quadBuffer, nullptr);
	EXPECT_EQ(deviceLost, 0);
}

// A device that cannot be made again leaves the machine running with the device lost; the next activation makes it.
TEST_F(BriselDeviceTest, ARecreationThatFailsLeavesTheDeviceLostAndTheHostRunning)
{
	const KickRoutine savedKick = drawKicks[3];
	// An own routine in this slot can be told from KickNothing, so the table shows whether drawing
	// is connected or cut off.
	drawKicks[3] = [] {};
	ASSERT_EQ(Open(), S_OK);
	EXPECT_EQ(kickTable[3], drawKicks[3]);
	D3d9Adapter adapter = D3d9MakeAdapter("full");
	// All three kinds of device are refused, so the attempt at the new size fails and so does the
	// return to the old one.
	for (D3d9Creation what :
		 {D3d9Creation::HalPureDevice, D3d9Creation::HalSoftwareDevice, D3d9Creation::ReferenceDevice})
		adapter.failures.push_back({what, D3DFMT_UNKNOWN, D3DERR_NOTAVAILABLE});
	UseAdapter(adapter);
	testing::internal::CaptureStdout();
	RecreateGsDevice(800, 600);
	const std::string text = testing::internal::GetCapturedStdout();
	EXPECT_NE(text.find("Failed to recreate, changing to old\n"), std::string::npos);
	EXPECT_NE(text.find("Brisel: failed to create dev, exiting...\n"), std::string::npos);
	// The text shown to the user is the logged one without its prefix and line break.
	EXPECT_EQ(devicesShown, std::vector<std::string>{"failed to create dev, exiting..."});
	EXPECT_EQ(deviceLost, 1);
	// With every kick replaced, the host can go on sending primitives while there is no device to
	// draw with.
	for (KickRoutine kick : kickTable)
		EXPECT_EQ(kick, &KickNothing);

	// The objects fail: the other text.
	UseAdapter(D3d9MakeAdapter("full"));
	deviceLost = 0;
	ASSERT_EQ(Open(), S_OK);
	adapter = D3d9MakeAdapter("full");
	// Now the device itself can be made and the first failure comes from CreateDeviceObjects.
	adapter.failures.push_back({D3d9Creation::VertexBuffer, D3DFMT_UNKNOWN, D3DERR_OUTOFVIDEOMEMORY});
	UseAdapter(adapter);
	devicesShown.clear();
	testing::internal::CaptureStdout();
	RecreateGsDevice(800, 600);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(devicesShown, std::vector<std::string>{"failed to init dev objs, exiting..."});
	EXPECT_EQ(deviceLost, 1);

	// The next activation: the device and its objects come back at the size asked for.
	UseAdapter(D3d9MakeAdapter("full"));
	testing::internal::CaptureStdout();
	// The size comes from the last request, 800 by 600, even though that request failed.
	RestoreLostDevice();
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(deviceLost, 0);
	ASSERT_NE(device, nullptr);
	EXPECT_NE(quadBuffer, nullptr);
	EXPECT_EQ(backBufferSurface->width, 800u);
	EXPECT_EQ(kickTable[3], drawKicks[3]);
	// This slot does nothing with a working device either.
	EXPECT_EQ(kickTable[7], &KickNothing);
	// The fixture does not restore drawKicks, so the test has to.
	drawKicks[3] = savedKick;
}

TEST_F(BriselDeviceTest, ALostDeviceComesBackAtTheNextActivation)
{
	const KickRoutine savedKick = drawKicks[0];
	drawKicks[0] = [] {};
	ASSERT_EQ(Open(), S_OK);
	// From here Present reports the loss until the device has been reset.
	D3d9LoseDevice(device);
	EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
	// What the frame output does when presenting reports it.
	deviceLost = 1;
	OnDeviceLost();
	for (KickRoutine kick : kickTable)
		EXPECT_EQ(kick, &KickNothing);
	// A Direct3D 9 reset fails while default-pool objects or references to the back buffer are
	// still held, so these must be gone before the restore.
	EXPECT_EQ(quadBuffer, nullptr);
	EXPECT_EQ(backBufferSurface, nullptr);
	EXPECT_NE(device, nullptr) << "the device itself waits for its reset";
	// No context has this index, so neither still counts as bound after its vertex buffer is gone.
	EXPECT_EQ(boundContextIndex, -1);

	testing::internal::CaptureStdout();
	RestoreLostDevice();
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(deviceLost, 0);
	EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
	EXPECT_NE(quadBuffer, nullptr);
	EXPECT_EQ(kickTable[0], drawKicks[0]);
	drawKicks[0] = savedKick;
}

TEST_F(BriselDeviceTest, AntialiasingLevelsGiveTheirShiftsAndPointSizes)
{
	ASSERT_EQ(Open(), S_OK);
	// The two shifts add up to the level, with x taking the odd one: level 3 gives 2 and 1, which
	// is 4 times the width and 2 times the height. The point size goes to 2 at level 1 and stays
	// there.
	const struct
	{
		s32 level, x, y;
		float pointSize;
	} cases[] = {{0, 0, 0, 1}, {1, 1, 0, 2}, {2, 1, 1, 2}, {3, 2, 1, 2}, {4, 2, 2, 2}};
	for (const auto& c : cases)
	{
		// One flag of each context is cleared, so that the checks below see SetAntialiasing set it
		// again.
		drawContexts[0].needFrameCheck = drawContexts[1].needDepthCheck = 0;
		SetAntialiasing(c.level);
		EXPECT_EQ(aaShiftX, c.x) << c.level;
		EXPECT_EQ(aaShiftY, c.y) << c.level;
		EXPECT_EQ(device->State().renderStates[D3DRS_POINTSIZE], BitsOf(c.pointSize)) << c.level;
		EXPECT_EQ(drawContexts[0].needFrameCheck, 1);
		EXPECT_EQ(drawContexts[1].needDepthCheck, 1);
	}
	// The fixture does not reset the shifts, so the level goes back to 0 here.
	SetAntialiasing(0);
}

TEST_F(BriselDeviceTest, ReleasingTheDeviceLeavesNothing)
{
	ASSERT_EQ(Open(), S_OK);
	// These arguments have key 545. The full adapter reaches level 3 without a probe, so the cache
	// is empty there until this load.
	ASSERT_NE(LoadPixelShader(0, 1, 1, 1, 3, 3, 0, 1), nullptr);
	ASSERT_NE(pixelShaderCache[545], nullptr);
	// With 0 the shaders and buffers go but the device stays; with 1 the device and the interface
	// go as well.
	ReleaseDeviceObjects(0);
	EXPECT_EQ(pixelShaderCache[545], nullptr);
	EXPECT_EQ(quadVertexShader, nullptr);
	EXPECT_EQ(drawContexts[0].vertexBuffer, nullptr);
	EXPECT_NE(device, nullptr);
	ReleaseDeviceObjects(1);
	EXPECT_EQ(device, nullptr);
	EXPECT_EQ(direct3d, nullptr);
	EXPECT_EQ(D3d9LeaksReported(), 0u);
}

// The draws of an unfinished frame leave a scene begun; a device made after a release must begin its own, or its
// draws run outside a scene and the frame's end closes a scene that never began.
TEST_F(BriselDeviceTest, ADeviceMadeAfterAReleaseBeginsItsOwnScene)
{
	ASSERT_EQ(Open(), S_OK);
	ASSERT_EQ(device->BeginScene(), D3D_OK);
	// Set by hand to stand for a frame that has begun its scene and not ended it.
	Brisel::sceneOpen = 1;
	ReleaseDeviceObjects(1);
	EXPECT_EQ(Brisel::sceneOpen, 0);
	ASSERT_EQ(Open(), S_OK);
	EXPECT_EQ(Brisel::sceneOpen, 0);
}

// ---------------------------------------------------------------------------------------------------------
// The pack, the draw's keys and the fixed shaders.

TEST_F(BriselDeviceTest, TheDrawsKeyAndId)
{
	ASSERT_EQ(Create(), S_OK);
	// The cases fit a sum: type, 5 for bilinear, 10 times a wrap class, 40 for fog, 160 for
	// texaAlpha, 320 for exact, 640 for context 1. The first row is 3 + 30 + 40 + 320 + 640 =
	// 1033. In the rows, equal modes 0 give class 0, equal modes 2 class 1, a 3 on either axis
	// class 2, and the other mixtures class 3.
	const struct
	{
		u32 type, bilinear, fog, texaAlpha, wms, wmt, context, exact;
		u32 key;
	} cases[] = {
		{3, 0, 1, 0, 1, 2, 1, 1, 1033}, {0, 1, 1, 1, 3, 3, 0, 1, 545}, {0, 0, 1, 1, 3, 3, 0, 0, 220},
		{0, 0, 0, 0, 0, 3, 0, 0, 20},   {0, 0, 0, 0, 3, 3, 0, 0, 20},  {0, 0, 0, 0, 0, 1, 0, 0, 30},
		{0, 0, 0, 0, 2, 2, 0, 0, 10},   {0, 0, 0, 0, 0, 0, 0, 0, 0},   {4, 1, 1, 1, 2, 1, 1, 1, 1199},
	};
	for (const auto& c : cases)
		EXPECT_EQ(PixelShaderKey(c.type, c.bilinear, c.fog, c.texaAlpha, c.wms, c.wmt, c.context, c.exact), c.key);
	// This global is an input of the key besides the arguments, and it adds 80.
	depthWritten = 1;
	EXPECT_EQ(PixelShaderKey(0, 0, 0, 0, 0, 0, 0, 0), 80u);
	depthWritten = 0;

	// The pack lacks the id: "key profile", no shader. At profile 2 key 1033 is id 3593.
	shaderPack = {};
	std::vector<u8> pack = MakePack({{3593, "// ps_2_b k1033\nvoid main() { oC0 = c25; }\n"}});
	shaderPack = pack;
	// The pack is read before the level is changed, and the load still finds id 3593, so the level
	// is applied at the load: 2 * 1280 + 1033.
	LoadEffects();
	psLevel = 2;
	EXPECT_NE(LoadPixelShader(3, 0, 1, 0, 1, 2, 1, 1), nullptr);
	// The cache slot is the key alone, without the level's share of the id.
	EXPECT_EQ(pixelShaderCache[1033]->blobName, "k1033");
	testing::internal::CaptureStdout();
	EXPECT_EQ(LoadPixelShader(0, 0, 0, 0, 0, 0, 0, 0), nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 2\n");

	// At profile 0 bilinear and exactTest drop out of the key.
	pack = MakePack({{21, "// ps_2_0 k21\nvoid main() { oC0 = c25; }\n"}});
	// The new bytes replace those of the previous pack, so shaderPack is set anew and the pack
	// read again before the next load.
	shaderPack = pack;
	LoadEffects();
	psLevel = 0;
	IDirect3DPixelShader9* plain = LoadPixelShader(1, 0, 0, 0, 3, 0, 0, 0);
	ASSERT_NE(plain, nullptr);
	// Counted in, the two flags would give 21 + 5 + 320 = 346, an id this pack does not have. The
	// same pointer shows that they were dropped.
	EXPECT_EQ(LoadPixelShader(1, 1, 0, 0, 3, 0, 0, 1), plain);
	EXPECT_EQ(LoadPixelShader(1, 1, 0, 0, 3, 0, 0, 0), plain);
}

TEST_F(BriselDeviceTest, EveryStateTheDrawCanAskForHasItsProgramInThePack)
{
	ASSERT_EQ(Create(), S_OK);
	std::vector<std::string> missing;
	// Walks 4 levels, 2 depth states and 2560 argument sets, 20480 loads in all. The four on/off
	// arguments are packed into bits.
	for (s32 level = 0; level < 4; ++level)
		for (s32 depth = 0; depth < 2; ++depth)
		{
			psLevel = level;
			depthWritten = depth;
			LoadEffects();
			testing::internal::CaptureStdout();
			for (u32 type = 0; type < 5; ++type)
				for (u32 bits = 0; bits < 16; ++bits)
					for (u32 wms = 0; wms < 4; ++wms)
						for (u32 wmt = 0; wmt < 4; ++wmt)
							for (u32 context = 0; context < 2; ++context)
								if (!LoadPixelShader(type, bits & 1, bits >> 1 & 1, bits >> 2 & 1, wms, wmt, context,
													 bits >> 3))
									missing.push_back(std::to_string(level) + ":" + std::to_string(type));
			// A program missing from the pack prints its key and profile, so silence is a second
			// check beside the returned pointers.
			EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		}
	// The fixture does not reset this one, and a leftover 1 would shift the keys of later tests.
	depthWritten = 0;
	// The message is evaluated only when the check fails, so front() is not called on an empty
	// list.
	EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << missing.front();
}

TEST_F(BriselDeviceTest, AFailingDrawShaderIsLoggedOnlyOnceTheDeviceIsReady)
{
	ASSERT_EQ(Create(), S_OK);
	// The device refuses every pixel shader.
	const std::vector<u8> pack = MakePack({{1280 + 33, "// ps_3_0 wrong\nvoid main() { oC0 = c25; }\n"}});
	shaderPack = pack;
	LoadEffects();
	psLevel = 1;
	deviceReady = 0;
	testing::internal::CaptureStdout();
	D3d9Adapter adapter = D3d9MakeAdapter("full");
	adapter.failures.push_back({D3d9Creation::PixelShader, D3DFMT_UNKNOWN, D3DERR_INVALIDCALL});
	// The refusal is put in after Create, because Create makes the fixed shaders and would fail on
	// it.
	UseAdapter(adapter);
	EXPECT_EQ(LoadPixelShader(3, 0, 0, 0, 1, 2, 0, 0), nullptr);
	deviceReady = 1;
	EXPECT_EQ(LoadPixelShader(3, 0, 0, 0, 1, 2, 0, 0), nullptr);
	// Both loads fail but only the second is logged. It also shows that a failure is not
	// remembered: the next load tries the device again.
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Brisel: Failed to create shader 3,0,0,6\n");
}

TEST_F(BriselDeviceTest, TheFixedShadersInTheirOrder)
{
	ASSERT_EQ(Open(), S_OK);
	ASSERT_EQ(psLevel, 3);
	// The letter follows the outer and the last index, c and d for the first outer entry, e and f
	// for the second; the last digit is the middle index.
	EXPECT_EQ(drawVertexShaders[0][0][0]->blobName, "vsc000");
	EXPECT_EQ(drawVertexShaders[0][3][1]->blobName, "vsd003");
	EXPECT_EQ(drawVertexShaders[1][2][0]->blobName, "vse002");
	EXPECT_EQ(drawVertexShaders[1][1][1]->blobName, "vsf001");
	EXPECT_EQ(quadVertexShader->blobName, "vs8006") << "the quad's vertex shader is one for every profile";
	EXPECT_EQ(oneColorShader->profile, "ps_3_0");
	// This shader stays at ps_2_0 even though the device runs at level 3.
	EXPECT_EQ(textureColorShader->profile, "ps_2_0");

	// A pack without 0x8012: the load stops there with its text.
	ReleaseDeviceObjects(1);
	std::vector<std::pair<u32, std::string>> programs;
	const std::span<const u8> built = BuiltInShaderPack();
	u32 count;
	std::memcpy(&count, built.data(), 4);
	for (u32 i = 0; i < count; ++i)
	{
		u32 record[3];
		// Each record is read as id, offset and length. The length is not needed, since the texts
		// end in a zero, and MakePack works out new offsets for what is kept.
		std::memcpy(record, built.data() + 4 + 12 * i, 12);
		if (record[0] != 0x8012)
			programs.emplace_back(record[0], reinterpret_cast<const char*>(built.data() + record[1]));
	}
	const std::vector<u8> pack = MakePack(programs);
	shaderPack = pack;
	// 0x8012 is 32786, the number in the message, and 0x80004005 is E_FAIL. Create itself fails
	// here, so the fixed shaders belong to it and not to CreateDeviceObjects.
	EXPECT_EQ(Create(), E_FAIL);
	EXPECT_NE(out.find("errors 0x80004005 for 32786, failed.. try updating your drivers or dx\n"), std::string::npos)
		<< out;
	EXPECT_NE(crtcTargetShaders[0], nullptr) << "what was made before stays until the release";
	EXPECT_EQ(crtcTargetShaders[1], nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Game options

TEST_F(BriselDeviceTest, GameCrcsSetTheirOptionsAndThresholds)
{
	// The options are put together from three sources: the game's CRC, the second argument and
	// this setting.
	settings.advancedOptions = 0;
	testing::internal::CaptureStdout();
	SetGameCrc(0x0e7807b2, 0);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Brisel: Set game options: 0x00c00000\n");
	EXPECT_EQ(gameOptions, 0x00c00000u);
	EXPECT_EQ(VALIDATE_THRESH, 64);
	EXPECT_EQ(TEXDESTROY_THRESH, 32);
	EXPECT_EQ(lastCrc, 0x0e7807b2u);

	testing::internal::CaptureStdout();
	SetGameCrc(0xa3d63039, 0);
	SetGameCrc(0x7d2fe035, 0x10);
	testing::internal::GetCapturedStdout();
	// The validation threshold follows the latest game downwards as well, from 64 to 24, unlike
	// the one below.
	EXPECT_EQ(VALIDATE_THRESH, 24);
	EXPECT_EQ(TEXDESTROY_THRESH, 32) << "never lowered";
	EXPECT_EQ(gameOptions, 0x00400010u);
	settings.advancedOptions = 0x100008;
	testing::internal::CaptureStdout();
	SetGameCrc(1, 0x1);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(VALIDATE_THRESH, 8);
	// This is 0x100008 from the setting, 0x1 from the argument and 0x00400000, which the other
	// games here have too. The 0x10 of the previous call is gone, so options are built anew each
	// time.
	EXPECT_EQ(gameOptions, 0x00500009u);
	EXPECT_EQ(mrtDepth, 0) << "multiple render targets switched off";
	settings.advancedOptions = 0;
	testing::internal::CaptureStdout();
	SetGameCrc(1, 0);
	testing::internal::GetCapturedStdout();
	// No device is made in this test, so mrtCapable is whatever came before; the check is that
	// mrtDepth follows it again.
	EXPECT_EQ(mrtDepth, mrtCapable);
}

// The one game's constant reaches the device only while there is one, and may come from the GUI thread while the
// GS worker draws.
TEST_F(BriselDeviceTest, TheExactColourGameSetsItsConstantWhileTheDeviceExists)
{
	testing::internal::CaptureStdout();
	SetGameCrc(0x54a548b4, 0);
	testing::internal::GetCapturedStdout();
	lastCrc = 0;
	ASSERT_EQ(Open(), S_OK);
	float vc[32][4], pc[32][4];
	device->CopyConstants(vc, pc);
	// The constant still has its default 1/512, so the earlier call without a device left nothing
	// behind that Open would apply.
	EXPECT_EQ(BitsOf(pc[27][1]), BitsOf(0.001953125f));

	IDirect3DSurface9* target = backBufferSurface;
	device->SetRenderTarget(0, target);
	device->SetStreamSource(0, quadBuffer, 0, sizeof(GpuVertex));
	device->SetVertexShader(quadVertexShader);
	device->SetPixelShader(oneColorShader);
	std::atomic<bool> stop{false};
	std::thread gui(
		[&]
		{
			// The capture redirects the output of the whole process, so the drawing thread must
			// not start one of its own until the join.
			testing::internal::CaptureStdout();
			for (int i = 0; i < 200; ++i)
				GSsetGameCRC(0x54a548b4, 0);
			testing::internal::GetCapturedStdout();
			stop = true;
		});
	device->BeginScene();
	// The recording backend keeps every draw: a bounded number of them overlaps the other thread's calls.
	for (int draws = 0; !stop && draws < 20000; ++draws)
		device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
	device->EndScene();
	// Joining first makes sure that the last call is done before the constants are read.
	gui.join();
	device->CopyConstants(vc, pc);
	EXPECT_EQ(BitsOf(pc[27][1]), 0x3b666666u);
	// Only the second value was changed; the fourth keeps its 1/255.
	EXPECT_EQ(BitsOf(pc[27][3]), 0x3b808081u);
}
} // namespace
