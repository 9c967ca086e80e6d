#pragma once

// The Direct3D 9 device Brisel draws with: its creation with the fallbacks and capability checks, the pixel-shader
// profile, the render states and constants that stay for the device's life, the objects the draw and the frame
// output share, re-creation at a new size and the lost device. Everything runs on the GS worker thread, which
// owns the window and the device; the one exception is the constant GSsetGameCRC sets from the options dialog,
// which the drawing layer's constant lock makes safe.

#include "D3d9.h"

#include <atomic>

#include "Utilities/Types.h"

extern IDirect3D9* direct3d;
extern IDirect3DDevice9* device;
extern D3DPRESENT_PARAMETERS presentParams;
// The full-screen bit of Options as it was when the current device was made.
extern bool fullscreenAtCreation;
extern IDirect3DSurface9* backBufferSurface;
extern IDirect3DSurface9* defaultDepthSurface;
// The back-buffer size of the current device (the window also sets it on a resize).
extern s32 deviceWidth, deviceHeight;
// The output window the device presents to.
extern HWND deviceWindow;

// The pixel-shader profile: 0 ps_2_0, 1 ps_2_a, 2 ps_2_b, 3 ps_3_0.
extern s32 psLevel;
extern const char* const PsLevelProfileNames[4];
extern const char* const PsLevelDisplayNames[4];

// The float format until a device cannot blend into it (or the 32-bit option asks): then A8R8G8B8 for good.
extern D3DFORMAT renderTargetFormat;
extern s32 mrtCapable;
// Depth is also written through a second render target.
extern s32 mrtDepth;
extern s32 independentWriteMasks;
extern float invBlockLayoutScale; // 1 / blockLayoutScale (Brisel::blockLayoutScale)
extern s32 maxTextureHeight;
// 1.0 for the float block-layout texture, 65535 / blockLayoutScale for its 16-bit form.
extern float blockValueScale;
// 0 while the device is made and its shaders probed: shader failures are only logged once it is 1.
extern s32 deviceReady;
// Set while the device is lost: the kicks and the frame output do nothing. The options dialog reads it too.
extern std::atomic<s32> deviceLost;
// The antialiasing scale of new targets: their width and height are the GS size shifted left by these.
extern s32 aaShiftX, aaShiftY;

// The kicks by GS primitive type (point ... sprite, 7): what the vertex push calls. drawKicks holds the draw's
// routines; kickTable takes them while the device works and a routine that does nothing while it is lost.
using KickRoutine = void (*)();
extern KickRoutine drawKicks[8];
extern KickRoutine kickTable[8];
void KickNothing();

// The vertex of every draw: SHORT4N position, colour, four bytes of texture set 0, three floats of set 1.
struct GpuVertex
{
	s16 x, y, z, w;
	u32 colour;
	u8 texture0[4];
	float s, t, q;
};
static_assert(sizeof(GpuVertex) == 28);

// Bytes of each context's vertex buffer.
inline constexpr u32 ContextVertexBufferBytes = 0x700000;

extern IDirect3DVertexDeclaration9* vertexDeclaration;
extern IDirect3DVertexBuffer9* quadBuffer;
extern IDirect3DTexture9* BlockLayoutTexture;
extern IDirect3DTexture9* BlockLayoutQuadTexture;
extern IDirect3DTexture9* conv16to32Texture;
extern IDirect3DVolumeTexture9* conv32to16Texture;

// One constant register of four values on the device.
void SetPixelConstant(UINT reg, float x, float y, float z, float w);
void SetVertexConstant(UINT reg, float x, float y, float z, float w);

HRESULT CreateGsDevice(s32 width, s32 height);
HRESULT CreateDeviceObjects();
// Every object of the device and of the draw; with full also the device and the Direct3D object.
void ReleaseDeviceObjects(s32 full);
// What a reset of the device needs released.
void ReleaseVolatileObjects();
// A new device at the size rounded down to multiples of 8. When neither that size nor the old one can be made,
// the device stays lost (logged and shown) and the next window activation tries again.
void RecreateGsDevice(s32 width, s32 height);
void OnDeviceLost();
void RestoreLostDevice();
void SetAntialiasing(s32 level);

// The kicks of every type from drawKicks, or all doing nothing while the device is lost.
void FillKickTable();

// Shown to the user without waiting for an answer (the GUI's message box where one exists); tests replace it.
extern void (*ShowDeviceError)(const char* text);
