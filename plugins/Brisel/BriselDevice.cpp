/*
 * Makes, rebuilds and releases the Direct3D 9 device and the resources with a fixed role in
 * drawing. CreateGsDevice must run first: it makes the device, learns its limits and loads the
 * shaders. CreateDeviceObjects then builds the buffers, lookup textures and default states on top;
 * RecreateGsDevice runs the two in that order and locks the vertex windows again. On a loss
 * OnDeviceLost gives up everything but the device and its interface, and RestoreLostDevice resets
 * and rebuilds. Meanwhile primitives go through kickTable, whose entries are KickNothing while
 * nothing can be drawn.
 */
#include "BriselDevice.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "BriselFrameCheck.h"
#include "BriselKicks.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselSeams.h"
#include "BriselSettings.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "BriselTexSetup.h"
#include "TextureBinding.h"

IDirect3D9* direct3d = nullptr;
IDirect3DDevice9* device = nullptr;
// Kept after the creation because RestoreLostDevice resets the device with the same parameters.
D3DPRESENT_PARAMETERS presentParams{};
// The mode of the latest creation, not the current option: RecreateGsDevice compares the two to
// notice a change to windowed.
bool fullscreenAtCreation = false;
IDirect3DSurface9* backBufferSurface = nullptr;
IDirect3DSurface9* defaultDepthSurface = nullptr;
s32 deviceWidth = 640, deviceHeight = 480;
HWND deviceWindow = 0;

// Index into both name tables below. CreateGsDevice sets it from the device's caps and then from
// which probe shader can be made.
s32 psLevel = 0;
const char* const PsLevelProfileNames[4] = {"ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"};
const char* const PsLevelDisplayNames[4] = {"ps 2.0", "ps 2.0a", "ps 2.0b", "ps 3.0"};

D3DFORMAT renderTargetFormat = D3DFMT_A16B16G16R16F;
s32 mrtCapable = 1;
s32 mrtDepth = 1;
s32 independentWriteMasks = 1;
// Reciprocal of Brisel::blockLayoutScale, which is an eighth of the widest texture: a limit of
// 4096 gives 512 and 1/512. CreateBlockTextures reads it, so MakeDevice must have run.
float invBlockLayoutScale = 1.0f / 512;
s32 maxTextureHeight = 4096;
float blockValueScale = 1.0f;
s32 deviceReady = 0;
std::atomic<s32> deviceLost{0};
s32 aaShiftX = 0, aaShiftY = 0;

// Fills the entries that must draw nothing, so that a table entry is never null.
void KickNothing() {}
// Indexed by the GS primitive type: lists and strips of lines or triangles share a routine, and 7
// is no primitive.
KickRoutine drawKicks[8] = {KickPoint,    KickLine,        KickLine,   KickTriangle,
							KickTriangle, KickTriangleFan, KickSprite, KickNothing};
KickRoutine kickTable[8] = {KickNothing, KickNothing, KickNothing, KickNothing,
							KickNothing, KickNothing, KickNothing, KickNothing};

IDirect3DVertexDeclaration9* vertexDeclaration = nullptr;
IDirect3DVertexBuffer9* quadBuffer = nullptr;
IDirect3DTexture9* BlockLayoutTexture = nullptr;
IDirect3DTexture9* BlockLayoutQuadTexture = nullptr;
IDirect3DTexture9* conv16to32Texture = nullptr;
IDirect3DVolumeTexture9* conv32to16Texture = nullptr;

namespace
{
// Taken where `device` is made or released on the GS worker, and where another thread sets a constant through it.
std::mutex deviceHandleLock;

// Shown by the GUI without holding up the GS worker; printed where there is no GUI.
void PrintDeviceError(const char* text)
{
	if (wxTheApp && wxApp::IsMainLoopRunning())
	{
		// The text is copied into the lambda because the box is shown later, when the caller's
		// buffer may be gone.
		const wxString message = wxString::FromUTF8(text);
		wxTheApp->CallAfter([message] { wxMessageBox(message, L"Error", wxOK | wxICON_ERROR); });
	}
	else
		std::fprintf(stderr, "Error: %s\n", text);
}
} // namespace

// Needs a device: the handle is used unchecked here and in SetVertexConstant.
void SetPixelConstant(UINT reg, float x, float y, float z, float w)
{
	const float v[4] = {x, y, z, w};
	device->SetPixelShaderConstantF(reg, v, 1);
}

void SetVertexConstant(UINT reg, float x, float y, float z, float w)
{
	const float v[4] = {x, y, z, w};
	device->SetVertexShaderConstantF(reg, v, 1);
}

void (*ShowDeviceError)(const char* text) = &PrintDeviceError;

namespace
{
// The 28 bytes of a GpuVertex; the offsets must follow that struct. SHORT4N divides by 32767, so
// the positions reach the shader as -1 to 1.
const D3DVERTEXELEMENT9 GpuVertexElements[] = {
	{0, 0, D3DDECLTYPE_SHORT4N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
	{0, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
	{0, 12, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
	{0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
	D3DDECL_END(),
};

// Reinterprets the bits and converts nothing: 0x3f800000 becomes 1.0. It gives shader constants to
// the last bit.
float Bits(u32 v)
{
	return std::bit_cast<float>(v);
}

// Takes the pointer by reference and clears it, so releasing twice does no harm; the release paths
// here overlap and count on that.
template <typename T>
void Drop(T*& object)
{
	if (object)
		object->Release();
	object = nullptr;
}

// An error or warning the user should find in the log: the text between two lines of asterisks.
void LogFramed(int starsBefore, const char* text)
{
	// The precision cuts the nine asterisks to the wanted number, so 6 prints six and 9 is the
	// most it can print.
	LogMessage("%.*s\n", starsBefore, "*********");
	LogMessage("%s\n", text);
	LogMessage("*********\n");
}

// Views the context's field in place, so that CreateVertexBuffer and Drop write straight into the
// context. The index is 0 or 1.
IDirect3DVertexBuffer9*& ContextVertexBuffer(s32 index)
{
	return reinterpret_cast<IDirect3DVertexBuffer9*&>(drawContexts[index].vertexBuffer);
}

void ReleaseContextBuffers()
{
	for (s32 i = 0; i < 2; ++i)
	{
		// A non-null vertexData means the buffer is still locked. It must be unlocked before its
		// release, and the cleared pointer keeps a second pass from unlocking again.
		if (drawContexts[i].vertexData)
		{
			UnlockVertexWindow(i);
			drawContexts[i].vertexData = nullptr;
		}
		Drop(ContextVertexBuffer(i));
	}
	ForgetVertexLockFailure();
}

HRESULT CreateLookupTextures()
{
	HRESULT hr = device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &conv16to32Texture);
	if (FAILED(hr))
		return hr;
	D3DLOCKED_RECT rect{};
	if (SUCCEEDED(conv16to32Texture->LockRect(0, &rect, nullptr, 0)))
	{
		for (u32 i = 0; i < 65536; ++i)
		{
			// The low byte of the 16-bit colour picks the column and the high byte the row. 0x8001
			// lies at column 1, row 128, and holds 0xff080000: red 1 becomes 8 and the top bit
			// full alpha. Five-bit channels are only shifted, so 31 gives 248, not 255.
			const u32 r = (i & 0x1f) << 3, g = ((i >> 5) & 0x1f) << 3, b = ((i >> 10) & 0x1f) << 3;
			const u32 a = (i & 0x8000) ? 0xff : 0;
			const u32 texel = (a << 24) | (r << 16) | (g << 8) | b;
			std::memcpy(static_cast<u8*>(rect.pBits) + (i >> 8) * rect.Pitch + (i & 0xff) * 4, &texel, 4);
		}
		conv16to32Texture->UnlockRect(0);
	}
	hr = device->CreateVolumeTexture(32, 32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &conv32to16Texture);
	if (FAILED(hr))
		return hr;
	D3DLOCKED_BOX box{};
	if (SUCCEEDED(conv32to16Texture->LockBox(0, &box, nullptr, 0)))
	{
		for (u32 z = 0; z < 32; ++z)
			for (u32 y = 0; y < 32; ++y)
				for (u32 x = 0; x < 32; ++x)
				{
					// The coordinates are the three 5-bit channels, x lowest, and the texel holds
					// the packed 15-bit value with its low byte in red and its high byte in green.
					// x 1, y 2, z 3 gives 3137, or 0x0c41, stored as 0x00410c00.
					const u32 v = z * 1024 + y * 32 + x;
					const u32 texel = ((v & 0xff) << 16) | ((v >> 8) << 8);
					std::memcpy(static_cast<u8*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch + x * 4, &texel, 4);
				}
		conv32to16Texture->UnlockBox(0);
	}
	return S_OK;
}

// Prefers a float layout texture and falls back to 16-bit integers; format tells InitBlockTables
// which one to fill. Only a missing layout texture or quad buffer fails the call.
HRESULT CreateBlockTextures()
{
	blockValueScale = 1.0f;
	u32 format = Brisel::BlockTextureR32F;
	if (SUCCEEDED(device->CreateTexture(128, 512, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED, &BlockLayoutTexture)))
	{
		// The four-channel texture is optional: without it the pointer stays null, InitBlockTables
		// gets no second rectangle and stage 4 is left empty.
		if (FAILED(
				device->CreateTexture(128, 512, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, &BlockLayoutQuadTexture)))
		{
			BlockLayoutQuadTexture = nullptr;
			std::printf("Failed to create bilinear block texture, fmt = D3DFMT_A32B32G32R32F\n");
		}
	}
	else
	{
		BlockLayoutTexture = nullptr;
		// A G16R16 channel holding n reads as n / 65535, and this factor turns that into n /
		// blockLayoutScale. With a scale of 512, a stored 1024 comes out as 2.0.
		blockValueScale = 65535.0f * invBlockLayoutScale;
		format = Brisel::BlockTextureG16R16;
		const HRESULT hr = device->CreateTexture(128, 512, 1, 0, D3DFMT_G16R16, D3DPOOL_MANAGED, &BlockLayoutTexture);
		if (FAILED(hr))
		{
			BlockLayoutTexture = nullptr;
			return hr;
		}
	}

	HRESULT hr = device->CreateVertexBuffer(4 * sizeof(GpuVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &quadBuffer);
	if (FAILED(hr))
	{
		quadBuffer = nullptr;
		return hr;
	}
	void* data = nullptr;
	if (SUCCEEDED(quadBuffer->Lock(0, 0, &data, 0)))
	{
		GpuVertex quad[4] = {};
		// Corners of the whole viewport in strip order: vertex 0 is top left with s, t of 0, 0 and
		// vertex 3 bottom right with 1, 1. Bit 0 of the index gives s and bit 1 gives t.
		const s16 xs[4] = {-32767, 32767, -32767, 32767}, ys[4] = {32767, 32767, -32767, -32767};
		for (int i = 0; i < 4; ++i)
		{
			quad[i].x = xs[i];
			quad[i].y = ys[i];
			quad[i].s = static_cast<float>(i & 1);
			quad[i].t = static_cast<float>(i >> 1);
		}
		std::memcpy(data, quad, sizeof(quad));
		quadBuffer->Unlock();
	}

	D3DLOCKED_RECT block{}, quad{};
	if (SUCCEEDED(BlockLayoutTexture->LockRect(0, &block, nullptr, 0)))
	{
		// False as well when the texture exists but can't be locked; the same flag guards the
		// unlock.
		const bool withQuad =
			BlockLayoutQuadTexture && SUCCEEDED(BlockLayoutQuadTexture->LockRect(0, &quad, nullptr, 0));
		const Brisel::LockedRect blockRect{block.Pitch, block.pBits}, quadRect{quad.Pitch, quad.pBits};
		Brisel::InitBlockTables(blockRect, withQuad ? &quadRect : nullptr, format);
		if (withQuad)
			BlockLayoutQuadTexture->UnlockRect(0);
		BlockLayoutTexture->UnlockRect(0);
	}
	return S_OK;
}

// The device and its checks, steps 2 to 8 of the creation; the caller releases everything on a failure.
HRESULT MakeDevice(s32 width, s32 height, D3DDISPLAYMODE& mode, D3DCAPS9& caps)
{
	direct3d = Direct3DCreate9(D3D_SDK_VERSION);
	if (!direct3d)
	{
		LogMessage("Failed to create the direct3d interface.\n");
		return E_FAIL;
	}
	HRESULT hr = direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
	if (FAILED(hr))
	{
		LogMessage("Error geting default adapter.\n");
		return hr;
	}
	// Windowed: the desktop keeps its own mode (nothing to restore on this platform).
	const bool fullscreen = (settings.options & Option_FullScreen) != 0;
	presentParams = {};
	presentParams.BackBufferWidth = static_cast<UINT>(width);
	presentParams.BackBufferHeight = static_cast<UINT>(height);
	presentParams.BackBufferFormat = D3DFMT_A8R8G8B8;
	presentParams.BackBufferCount = 0;
	presentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
	presentParams.SwapEffect = fullscreen ? D3DSWAPEFFECT_FLIP : D3DSWAPEFFECT_DISCARD;
	presentParams.hDeviceWindow = deviceWindow;
	presentParams.Windowed = fullscreen ? 0 : 1;
	presentParams.EnableAutoDepthStencil = 1;
	presentParams.AutoDepthStencilFormat = D3DFMT_D24S8;
	presentParams.Flags = 0;
	presentParams.FullScreen_RefreshRateInHz = 0;
	// Present does not wait for the vertical blank.
	presentParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
	fullscreenAtCreation = fullscreen;

	// Three attempts, each made only when the one before failed: hardware vertex processing,
	// software vertex processing, then the reference rasterizer. The result stays local until one
	// succeeds.
	IDirect3DDevice9* made = nullptr;
	hr = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, deviceWindow,
								D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &presentParams, &made);
	if (FAILED(hr))
	{
		LogMessage("Failed to create hardware device, creating software.\n");
		hr = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, deviceWindow,
									D3DCREATE_SOFTWARE_VERTEXPROCESSING, &presentParams, &made);
	}
	if (FAILED(hr))
	{
		LogMessage("Failed to create software device, switching to reference rasterizer.\n");
		hr = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, deviceWindow,
									D3DCREATE_SOFTWARE_VERTEXPROCESSING, &presentParams, &made);
	}
	if (FAILED(hr))
		return hr;
	{
		// A thread in SetExactColorConstant must see either no device or the finished one.
		std::lock_guard<std::mutex> guard(deviceHandleLock);
		device = made;
	}

	device->GetDeviceCaps(&caps);
	if (caps.VertexShaderVersion < D3DVS_VERSION(2, 0))
	{
		LogFramed(9, "GS ERROR: Need at least vs2.0");
		return E_FAIL;
	}
	// What a device offers is its own: a device made after one that lacked something starts from everything.
	mrtCapable = mrtDepth = 1;
	independentWriteMasks = 1;
	if (caps.NumSimultaneousRTs < 2)
	{
		LogFramed(9, "GS WARNING: Need at least 2 simultaneous render targets. Some zbuffer effects will look wrong");
		mrtCapable = mrtDepth = 0;
	}
	if (!(caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND))
		LogFramed(9, "GS ERROR: Need separate alpha blending! Some effects will look bad");
	if (!(caps.PrimitiveMiscCaps & D3DPMISCCAPS_INDEPENDENTWRITEMASKS))
	{
		LogFramed(6, "GS WARNING: Need independent write masks! Some z buffer effects might look bad");
		independentWriteMasks = 0;
	}
	if (!(caps.PrimitiveMiscCaps & D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING))
		LogFramed(6, "GS WARNING: Need MRT Post Pixel Shader Blending for some effects");
	// Asked for the floating-point format before it may be replaced below. With the 32-bit game
	// option the answer is not used.
	const HRESULT blends = direct3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format,
													   D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
													   D3DRTYPE_TEXTURE, renderTargetFormat);
	if (gameOptions & GameOption_RenderTargets32)
	{
		renderTargetFormat = D3DFMT_A8R8G8B8;
		LogMessage("Setting 32 bit render target\n");
	}
	else if (FAILED(blends))
	{
		LogFramed(6, "GS ERROR: Device doesn't support alpha blending for 16bit floating point targets.\n"
					 "Quality will reduce.");
		renderTargetFormat = D3DFMT_A8R8G8B8;
	}
	Brisel::blockLayoutScale = static_cast<s32>(caps.MaxTextureWidth >> 3);
	invBlockLayoutScale = 1.0f / static_cast<float>(Brisel::blockLayoutScale);
	maxTextureHeight = static_cast<s32>(caps.MaxTextureHeight);

	// Both calls add a reference. ReleaseDeviceObjects must drop them, or a later Reset would
	// fail.
	device->GetRenderTarget(0, &backBufferSurface);
	device->GetDepthStencilSurface(&defaultDepthSurface);
	device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
	device->SetRenderState(D3DRS_LIGHTING, 0);
	device->SetRenderState(D3DRS_SPECULARENABLE, 0);
	return S_OK;
}

// The profile of the draw's pixel shaders: the probe shader must be made at it.
bool ProbeProfile()
{
	// psLevel must hold the level under test before the call, since it selects the probe's
	// arguments; a null shader means the level can't be used.
	if (psLevel == 0)
		return LoadPixelShader(0, 0, 1, 1, 3, 3, 0, 0) != nullptr;
	return LoadPixelShader(0, 1, 1, 1, 3, 3, 0, 1) != nullptr;
}
} // namespace

void SetExactColorConstant(bool wider)
{
	// The lock is not recursive, so no caller may hold deviceHandleLock. Without a device nothing
	// is set, and CreateGsDevice applies the game option itself later.
	std::lock_guard<std::mutex> guard(deviceHandleLock);
	if (device)
		SetPixelConstant(27, 0.5f, wider ? Bits(0x3b666666) : 0.001953125f, 0, Bits(0x3b808081));
}

// Starts by releasing the previous device completely, so no pointer to a device object survives
// the call. A failure after MakeDevice can return with the device still in place; the next
// creation, or RecreateGsDevice on giving up, releases it.
HRESULT CreateGsDevice(s32 width, s32 height)
{
	ReleaseDeviceObjects(1);
	ResetTargetsAndContexts();
	deviceWidth = width;
	deviceHeight = height;

	D3DDISPLAYMODE mode{};
	D3DCAPS9 caps{};
	HRESULT hr = MakeDevice(width, height, mode, caps);
	if (FAILED(hr))
	{
		ReleaseDeviceObjects(1);
		return hr;
	}
	hr = CreateOsdFont();
	if (SUCCEEDED(hr))
		hr = device->CreateVertexDeclaration(GpuVertexElements, &vertexDeclaration);
	if (FAILED(hr))
	{
		vertexDeclaration = nullptr;
		return hr;
	}

	LogMessage("Creating effects\n");
	hr = LoadEffects();
	if (FAILED(hr))
		return hr;

	if (caps.VertexShaderVersion >= D3DVS_VERSION(3, 0) && caps.PixelShaderVersion >= D3DPS_VERSION(2, 0))
		psLevel = 3;
	else
		psLevel = caps.PixelShaderVersion == D3DPS_VERSION(2, 0) ? 0 : 1;
	deviceReady = 0;
	// Level 3 is taken from the caps without a probe. Otherwise the chosen level is tried, then 2,
	// then 0: a start at 1 goes 1, 2, 0. Only when the last fails too is the device given up.
	if (psLevel != 3 && !ProbeProfile())
	{
		psLevel = 2;
		if (!ProbeProfile())
		{
			psLevel = 0;
			if (!ProbeProfile())
			{
				LogFramed(9, "GS ERROR: Need at least ps2.0 (ps2.0a+ recommended)");
				ReleaseDeviceObjects(1);
				return E_FAIL;
			}
		}
	}

	// Shader constants belong to the device and are lost with it, so each creation sets them
	// again.
	SetExactColorConstant((gameOptions & GameOption_ExactColor) != 0);
	SetPixelConstant(28, -0.7f, -0.65f, 0.9f, 0);
	SetPixelConstant(29, 0.00390625f, Bits(0x3f800d1b), 1, 0.5f);
	SetPixelConstant(30, 0, 1, 0.001f, 0.5f);
	SetPixelConstant(31, 0.0009765625f, Bits(0x394ccccd), 0.0078125f, 0.001953125f);
	SetVertexConstant(29, 0.00390625f, Bits(0x3f800d1b), 1, 0.5f);
	SetVertexConstant(30, 0, 1, 0.001f, 0.5f);
	SetVertexConstant(31, 0.5f, -0.5f, 0.5f, Bits(0x3f003f04));

	deviceReady = 1;
	// Written into the settings themselves, so bilinear stays off for later devices until
	// something sets it again.
	if (psLevel == 0)
		settings.bilinear = 0;

	LogMessage("Creating extra effects\n");
	hr = LoadExtraEffects();
	if (FAILED(hr))
		return hr;
	LogMessage("GS Using pixel shaders %s\n", PsLevelProfileNames[psLevel]);

	device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
	// Reads deviceLost, which must therefore be cleared before a creation that is meant to draw.
	FillKickTable();
	SetAntialiasing(settings.antialiasing);
	SetGameCrc(lastCrc, static_cast<s32>(gameOptions));
	return S_OK;
}

// Needs CreateGsDevice first, for the vertex declaration and the layout scale. It releases what an
// earlier call made, so it can be repeated, also after a failure halfway.
HRESULT CreateDeviceObjects()
{
	if (!device)
		return E_FAIL;
	ReleaseVolatileObjects();
	device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);

	HRESULT hr = RestoreOsdObjects();
	if (FAILED(hr))
		return hr;
	for (s32 i = 0; i < 2; ++i)
	{
		// Buffers in the default pool do not survive a Reset, so ReleaseContextBuffers has to run
		// before one.
		hr = device->CreateVertexBuffer(ContextVertexBufferBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
										D3DPOOL_DEFAULT, &ContextVertexBuffer(i));
		if (FAILED(hr))
		{
			ContextVertexBuffer(i) = nullptr;
			return hr;
		}
	}
	hr = CreateBlockTextures();
	if (FAILED(hr))
		return hr;
	hr = CreateLookupTextures();
	if (FAILED(hr))
		return hr;

	// Point sampling and clamping are the base for every stage; the lines after this loop override
	// single stages, so they must stay behind it.
	for (DWORD s = 0; s < 8; ++s)
	{
		device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
		device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
		device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
		device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
	}
	for (DWORD s : {3u, 5u, 6u})
	{
		device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
		device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
	}
	// Stage 4 repeats in U and V like the three stages above, but is clamped in W.
	device->SetSamplerState(4, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
	device->SetSamplerState(4, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
	device->SetSamplerState(4, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
	device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
	device->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
	device->SetTexture(3, BlockLayoutTexture);
	device->SetTexture(4, BlockLayoutQuadTexture);
	device->SetVertexDeclaration(vertexDeclaration);

	device->SetRenderState(D3DRS_STENCILENABLE, 0);
	device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
	// Lets alpha blend apart from colour, which SetAlphaBlend relies on without setting it. With
	// ONE and ZERO the shader's alpha is stored as it is; where the shader puts out a negated
	// alpha, REVSUBTRACT computes 0 - (-As) and stores As.
	device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
	device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
	device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
	device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
	device->SetRenderState(D3DRS_BLENDFACTOR, 0x80000000u);
	device->SetRenderState(D3DRS_COLORWRITEENABLE1, 0);
	device->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
	// Render states are DWORDs, so a float state takes the bits of the float, not its converted
	// value. The depth bias below is given in the same way.
	device->SetRenderState(D3DRS_POINTSIZE, std::bit_cast<DWORD>(1.0f));
	device->SetRenderState(D3DRS_DEPTHBIAS, 0x377ba882u);

	SetVertexConstant(5, 65536, 256, 1, 16777216);
	// Single precision throughout, as the constant was always computed.
	const float zNorm = 0.999f / (32.0f * std::log(2.0f));
	// Brings the natural logarithm of a 32-bit depth below 1: ln(2^32) times zNorm is 0.999, and
	// ln(2^16) times it is 0.4995.
	SetVertexConstant(6, zNorm, 0, 0, 0);
	return S_OK;
}

// Covers the default-pool objects, which would make a Reset fail, and the managed lookup textures,
// which CreateDeviceObjects makes anew.
void ReleaseVolatileObjects()
{
	// The capture surface belongs to this device and has its back buffer's size, so the capture
	// can't go on across a rebuild.
	StopCaptureIfRunning();
	LoseOsdObjects();
	ForgetTargetsAndTextures();
	Brisel::ReleaseClampMaskTextures();
	Brisel::ReleaseTemporaryTextures();
	ReleaseFrameOutputObjects();
	Drop(quadBuffer);
	Drop(BlockLayoutTexture);
	Drop(BlockLayoutQuadTexture);
	Drop(conv16to32Texture);
	Drop(conv32to16Texture);
	ReleaseContextBuffers();
}

void ReleaseDeviceObjects(s32 full)
{
	// Before anything is made there is nothing a seam could hold.
	ReleaseVolatileObjects();
	// Finds the buffers already gone after the call above and then does nothing to them.
	ReleaseContextBuffers();
	for (DrawContext& context : drawContexts)
	{
		context.renderTarget = nullptr;
		context.depthTarget = nullptr;
	}
	ReleaseShaders();
	// The device holds its own reference to the current declaration; unbinding it lets the Drop
	// below free the object.
	if (device)
		device->SetVertexDeclaration(nullptr);
	Drop(vertexDeclaration);
	ReleaseOsdFont();
	Drop(backBufferSurface);
	Drop(defaultDepthSurface);
	if (full)
	{
		// Held while the handle is released and cleared, so that SetExactColorConstant can't use a
		// device that is going away. With full at 0 this is skipped and the device stays for
		// Reset.
		std::lock_guard<std::mutex> guard(deviceHandleLock);
		Drop(device);
		Drop(direct3d);
		// A scene begun on the old device ends with it: the next device must begin its own.
		Brisel::sceneOpen = 0;
	}
}

void FillKickTable()
{
	for (int i = 0; i < 8; ++i)
		kickTable[i] = (deviceLost || i == 7) ? KickNothing : drawKicks[i];
}

void RecreateGsDevice(s32 width, s32 height)
{
	// Read before CreateGsDevice, which overwrites the mode and the size.
	const bool wasFullscreen = fullscreenAtCreation;
	const s32 oldWidth = deviceWidth, oldHeight = deviceHeight;
	const char* failure = nullptr;
	// Rounds both sides down to a multiple of 8: 645 becomes 640. If this size fails, the previous
	// one is tried unrounded.
	if (FAILED(CreateGsDevice(width & ~7, height & ~7)))
	{
		std::printf("Failed to recreate, changing to old\n");
		if (FAILED(CreateGsDevice(oldWidth, oldHeight)))
			failure = "failed to create dev, exiting...";
	}
	if (!failure && FAILED(CreateDeviceObjects()))
		failure = "failed to init dev objs, exiting...";
	if (failure)
	{
		// The machine keeps running without a picture: ending the host here would lose everything unsaved.
		LogMessage("%s\n", failure);
		ShowDeviceError(failure);
		ReleaseDeviceObjects(1);
		// Set before FillKickTable, which then puts KickNothing everywhere. It also lets
		// RestoreLostDevice try again, and with device null that goes straight to a new creation
		// at the last size.
		deviceLost = 1;
		FillKickTable();
		return;
	}
	for (s32 i = 0; i < 2; ++i)
	{
		// The old targets went with the old device, so both flags are raised before CheckFrame
		// looks at the context.
		drawContexts[i].needFrameCheck = 1;
		drawContexts[i].needDepthCheck = 1;
		Brisel::CheckFrame(i, 0);
	}
	if (wasFullscreen && !(settings.options & Option_FullScreen))
		RestoreWindowedFrame();
	// The release of the old buffers ended their locks, so the new ones are locked here for the
	// vertices to come.
	for (s32 i = 0; i < 2; ++i)
		LockVertexWindow(i);
}

void OnDeviceLost()
{
	// Comes first, while the targets and the objects needed to resolve them still exist.
	ResolveAllTargets();
	for (s32 i = 0; i < 2; ++i)
		if (drawContexts[i].vertexData)
		{
			UnlockVertexWindow(i);
			drawContexts[i].vertexData = nullptr;
		}
	ClearVideoMemoryStats();
	boundContextIndex = -1;
	ResetTargetsAndContexts();
	ReleaseDeviceObjects(0);
	// Filled directly and not through FillKickTable, so kicks stop whatever deviceLost holds at
	// this point.
	for (KickRoutine& kick : kickTable)
		kick = KickNothing;
}

void RestoreLostDevice()
{
	// While Reset fails the flag stays set, so a later call tries again. After a successful Reset
	// the device is still replaced by a new one, as RecreateGsDevice releases everything first.
	if (!deviceLost)
		return;
	// A device that could not be made at all is made again from the start.
	if (device && FAILED(device->Reset(&presentParams)))
		return;
	// Must be cleared before the creation, whose FillKickTable would otherwise leave every kick
	// empty. RecreateGsDevice sets it again if it fails.
	deviceLost = 0;
	RecreateGsDevice(deviceWidth, deviceHeight);
}

void SetAntialiasing(s32 level)
{
	// Resolving has to come before destroying, and both before the shifts change, since the
	// existing targets were made with the old ones.
	ResolveAllTargets();
	DestroyAllTargets();
	// The levels double X first and then Y: level 1 gives shifts 1 and 0, level 2 gives 1 and 1,
	// level 3 gives 2 and 1. As shifts, 2 and 1 mean four times the width and twice the height.
	aaShiftX = (level + 1) / 2;
	aaShiftY = level / 2;
	ClearVideoMemoryStats();
	for (DrawContext& context : drawContexts)
	{
		context.renderTarget = nullptr;
		context.depthTarget = nullptr;
		context.needFrameCheck = 1;
		context.needDepthCheck = 1;
	}
	if (device)
		device->SetRenderState(D3DRS_POINTSIZE, std::bit_cast<DWORD>(level == 0 ? 1.0f : 2.0f));
}
