#pragma once

// The adapter the drawing layer pretends to be: its capabilities, which formats it takes for what, which
// creations fail, and the backend its devices draw with. Direct3DCreate9 reads it; tests choose one.

#include "D3d9.h"

#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a format can be made as (bits of D3d9FormatSupport::uses).
enum D3d9FormatUse : u32
{
	D3d9UseTexture = 0x1,
	D3d9UseRenderTarget = 0x2,
	// A render target that blends after the pixel shader (CheckDeviceFormat with the query usage).
	D3d9UsePostPixelShaderBlending = 0x4,
	D3d9UseDepthStencil = 0x8,
	D3d9UseVolumeTexture = 0x10,
	D3d9UseOffscreenSurface = 0x20,
};

struct D3d9FormatSupport
{
	D3DFORMAT format;
	u32 uses;
};

// Shader profiles by bit; a device takes blobs of the profiles it has.
enum D3d9Profile : u32
{
	D3d9Vs20 = 0x1,
	D3d9Vs30 = 0x2,
	D3d9Ps20 = 0x10,
	D3d9Ps2a = 0x20,
	D3d9Ps2b = 0x40,
	D3d9Ps30 = 0x80,
};

// The profile bit of a profile id ("ps_2_a"), 0 for an unknown id.
u32 D3d9ProfileBit(std::string_view id);

struct D3d9Capabilities
{
	const char* name;
	DWORD vertexShaderVersion, pixelShaderVersion;
	DWORD simultaneousRenderTargets;
	DWORD primitiveMiscCaps;
	DWORD maxTextureWidth, maxTextureHeight;
	u32 profiles;
	std::vector<D3d9FormatSupport> formats;
};

// The capability sets of the adapters tests draw on, by name: "full" (shader model 3, two render targets, every
// capability the plug-in asks for, float targets that blend), "ps2b" (shader model 2 with the 2_a and 2_b pixel
// profiles), "ps20" (pixel shaders 2.0 only, one render target, none of the optional capabilities, no float
// blending), "vs30ps20" (vertex shaders 3.0 with pixel shaders 2.0) and "vs11" (too old for the plug-in).
std::span<const D3d9Capabilities> D3d9CapabilitySets();
const D3d9Capabilities& D3d9CapabilitySet(std::string_view name);

// A creation that fails: what it is, and the format it fails for (D3DFMT_UNKNOWN: any format).
enum class D3d9Creation
{
	Direct3D,
	DisplayMode,
	HalPureDevice,
	HalSoftwareDevice,
	ReferenceDevice,
	Reset,
	Texture,
	RenderTargetTexture,
	VolumeTexture,
	OffscreenSurface,
	DepthStencilSurface,
	VertexBuffer,
	VertexDeclaration,
	VertexShader,
	PixelShader,
};

struct D3d9Failure
{
	D3d9Creation what;
	D3DFORMAT format = D3DFMT_UNKNOWN;
	HRESULT result = D3DERR_OUTOFVIDEOMEMORY;
	// Only creations at least this wide fail (0: any size): a card that cannot make the largest surfaces.
	UINT minWidth = 0;
};

struct D3d9Adapter
{
	D3d9Capabilities caps;
	D3DDISPLAYMODE mode;
	std::vector<D3d9Failure> failures;
	// Makes the backend of each new device; empty: the recording backend.
	std::function<std::unique_ptr<D3d9Backend>(IDirect3DDevice9&)> makeBackend;
};

// The adapter of a capability set, with a 1024 x 768 X8R8G8B8 desktop, no failures and the recording backend.
D3d9Adapter D3d9MakeAdapter(std::string_view capabilitySet = "full");
// New Direct3D objects and devices take this adapter's capabilities; its failures apply to every creation from
// now on, on every device.
void D3d9UseAdapter(const D3d9Adapter& adapter);
D3d9Adapter D3d9CurrentAdapter();

// Test hook: the device's Present reports D3DERR_DEVICELOST until a Reset succeeds.
void D3d9LoseDevice(IDirect3DDevice9* device);

// The call log of a Direct3D object and of the devices made from it, one line a call, in call order.
class D3d9CallLog
{
public:
	std::vector<std::string> Lines() const;
	// The lines after a mark, for checking what one stretch of calls did.
	size_t Mark() const;
	std::vector<std::string> Since(size_t mark) const;
	void Clear();

	void Append(std::string line);

private:
	mutable std::mutex m_lock;
	std::vector<std::string> m_lines;
};

D3d9CallLog& D3d9CallLogOf(IDirect3D9* d3d);
D3d9CallLog& D3d9CallLogOf(IDirect3DDevice9* device);

// Whether `part` appears in `log` as one unbroken run of lines, in order.
bool D3d9LogContains(const std::vector<std::string>& log, const std::vector<std::string>& part);

// Leaks: releasing a device (or the Direct3D object) while objects made from it still have references reports
// each one here (and on standard error) and frees it.
size_t D3d9LeaksReported();
std::vector<std::string> D3d9LeakReports();
void D3d9ForgetLeaks();
