#pragma once

// The shader pack and the shaders made from it. The pack is one block of the library: a count, then {id, offset
// from the pack's start, size} records with ascending ids, then the blobs. Ids 0-5119 are the draw's pixel shaders,
// 1280 per profile; the fixed shaders start at 0x8000 (0x1000: context 2, 0x2000: the variant that also writes
// depth, 0x4000: the set for the ps_3_0 profile).

#include <span>

#include "D3d9.h"

#include "Utilities/Types.h"

// The pack the device indexes; tests put a pack of their own here.
extern std::span<const u8> shaderPack;
// The pack built into the library.
std::span<const u8> BuiltInShaderPack();

// The blob of an id in the indexed pack, or none.
const u8* FindShader(u32 id, u32* size = nullptr);

// The fixed shaders.
extern IDirect3DVertexShader9* drawVertexShaders[2][4][2]; // [depth][TME + 2 x FGE][context]
extern IDirect3DVertexShader9* quadVertexShader;
extern IDirect3DPixelShader9* untexturedShaders[2][2]; // [depth][fog]
extern IDirect3DPixelShader9* memoryUpdateShaders[2];
extern IDirect3DPixelShader9* depthLoadShaders[2];
extern IDirect3DPixelShader9* depthCopyShaders[2];
extern IDirect3DPixelShader9* crtcTargetShaders[2]; // [interlaced]
extern IDirect3DPixelShader9* crtcMemoryShaders[2];
extern IDirect3DPixelShader9* crtc24Shaders[2];
extern IDirect3DPixelShader9* oneColorShader;
extern IDirect3DPixelShader9* textureColorShader;
extern IDirect3DPixelShader9* convertShaders[2]; // [0] to 16-bit, [1] to 32-bit

// The draw's pixel shaders by key (the id without the profile's offset), made on first use.
inline constexpr u32 PixelShaderKeys = 1280;
extern IDirect3DPixelShader9* pixelShaderCache[PixelShaderKeys];
// Set while the draw writes depth through the second render target: part of the key.
extern s32 depthWritten;

// The key's clamp mode of a context's CLAMP WMS and WMT.
u32 ClampModeOf(u32 wms, u32 wmt);
// The key of a draw's pixel shader (bilinear and exactTest already dropped for profile 0).
u32 PixelShaderKey(u32 type, u32 bilinear, u32 fog, u32 texaAlpha, u32 wms, u32 wmt, u32 context, u32 exactTest);

// Indexes the pack and empties the draw's shader cache.
HRESULT LoadEffects();
// The draw's pixel shader for its state, made on first use; none when the pack lacks it or it cannot be made.
IDirect3DPixelShader9* LoadPixelShader(u32 type, u32 bilinear, u32 fog, u32 texaAlpha, u32 wms, u32 wmt, u32 context,
									   u32 exactTest);
// Makes the fixed shaders; E_FAIL at the first one that is missing or cannot be made.
HRESULT LoadExtraEffects();
// Releases the cache and every fixed shader.
void ReleaseShaders();
