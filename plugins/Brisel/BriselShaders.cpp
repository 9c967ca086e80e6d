/*
 * Indexes a block of compiled shader programs by id and turns them into Direct3D 9 shader objects.
 * LoadEffects has to run before anything is made, because it fills the index that FindShader
 * searches. LoadExtraEffects then makes the fixed shaders in one go, while LoadPixelShader makes
 * the draw's pixel shaders singly and keeps them in pixelShaderCache. The cache slot does not
 * record psLevel, so a change of level needs the cache emptied through LoadEffects or
 * ReleaseShaders.
 */
#include "BriselShaders.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "BriselDevice.h"
#include "BriselPlugin.h"

std::span<const u8> shaderPack = BuiltInShaderPack();

IDirect3DVertexShader9* drawVertexShaders[2][4][2];
IDirect3DVertexShader9* quadVertexShader;
IDirect3DPixelShader9* untexturedShaders[2][2];
IDirect3DPixelShader9* memoryUpdateShaders[2];
IDirect3DPixelShader9* depthLoadShaders[2];
IDirect3DPixelShader9* depthCopyShaders[2];
IDirect3DPixelShader9* crtcTargetShaders[2];
IDirect3DPixelShader9* crtcMemoryShaders[2];
IDirect3DPixelShader9* crtc24Shaders[2];
IDirect3DPixelShader9* oneColorShader;
IDirect3DPixelShader9* textureColorShader;
IDirect3DPixelShader9* convertShaders[2];
IDirect3DPixelShader9* pixelShaderCache[PixelShaderKeys];
s32 depthWritten = 0;

namespace
{
struct PackEntry
{
	u32 offset, size;
};
std::map<u32, PackEntry> shaderIndex;

// Copies the bytes because the pack is a plain byte block, which promises no alignment for a u32.
u32 ReadU32(const u8* p)
{
	u32 v;
	std::memcpy(&v, p, 4);
	return v;
}

template <typename T>
void Drop(T*& object)
{
	if (object)
		object->Release();
	object = nullptr;
}
} // namespace

// The result points into shaderPack itself, so it lasts only as long as that block; size is left
// untouched when the id is missing.
const u8* FindShader(u32 id, u32* size)
{
	const auto it = shaderIndex.find(id);
	if (it == shaderIndex.end())
		return nullptr;
	if (size)
		*size = it->second.size;
	return shaderPack.data() + it->second.offset;
}

// Equal modes give 0 for 0/0, 1 for 1/1 or 2/2, and 2 for 3/3. Unequal ones give 2 if either is 3,
// otherwise 3, as for 0/1.
u32 ClampModeOf(u32 wms, u32 wmt)
{
	if (wms == wmt)
		return wms == 0 ? 0 : wms == 3 ? 2 : 1;
	return (wms == 3 || wmt == 3) ? 2 : 3;
}

u32 PixelShaderKey(u32 type, u32 bilinear, u32 fog, u32 texaAlpha, u32 wms, u32 wmt, u32 context, u32 exactTest)
{
	// A mixed-radix number: type must stay within 0-4 and the flags within 0-1, or two states
	// share a key. Type 2 with bilinear and fog gives 2 + 5 + 40 = 47; every part at its maximum
	// gives 1279.
	return type + 5 * bilinear + 10 * ClampModeOf(wms, wmt) + 40 * fog + 80 * (depthWritten ? 1 : 0) + 160 * texaAlpha +
		   320 * exactTest + 640 * context;
}

HRESULT LoadEffects()
{
	shaderIndex.clear();
	// A pack whose table runs past its end, or whose blobs lie outside it, indexes only what lies inside.
	if (shaderPack.size() >= 4)
	{
		const u32 count = ReadU32(shaderPack.data());
		for (u32 i = 0; i < count && 4 + 12 * (i + 1) <= shaderPack.size(); ++i)
		{
			const u8* record = shaderPack.data() + 4 + 12 * i;
			const u32 id = ReadU32(record), offset = ReadU32(record + 4), size = ReadU32(record + 8);
			// Comparing size with the room left avoids adding two u32 values, whose sum could wrap
			// round and pass.
			if (offset <= shaderPack.size() && size <= shaderPack.size() - offset)
				shaderIndex[id] = {offset, size};
		}
	}
	for (IDirect3DPixelShader9*& shader : pixelShaderCache)
		Drop(shader);
	return S_OK;
}

IDirect3DPixelShader9* LoadPixelShader(u32 type, u32 bilinear, u32 fog, u32 texaAlpha, u32 wms, u32 wmt, u32 context,
									   u32 exactTest)
{
	// Profile 0 ignores both flags, so states that differ only in them share one cache slot.
	if (psLevel == 0)
		bilinear = exactTest = 0;
	const u32 key = PixelShaderKey(type, bilinear, fog, texaAlpha, wms, wmt, context, exactTest);
	if (key >= PixelShaderKeys)
		return nullptr;
	if (pixelShaderCache[key])
		return pixelShaderCache[key];
	// The profile selects a run of 1280 ids: key 47 at psLevel 2 is id 2607.
	const u8* blob = FindShader(key + PixelShaderKeys * static_cast<u32>(psLevel));
	if (!blob)
	{
		std::printf("%d %d\n", static_cast<s32>(key), psLevel);
		return nullptr;
	}
	if (!device || FAILED(device->CreatePixelShader(blob, &pixelShaderCache[key])))
	{
		// An empty slot makes the next request for this key try again.
		pixelShaderCache[key] = nullptr;
		if (deviceReady)
			LogMessage("Failed to create shader %d,%d,%d,%d\n", 3, static_cast<s32>(fog), static_cast<s32>(bilinear),
					   static_cast<s32>(wms * 4 + wmt));
		return nullptr;
	}
	return pixelShaderCache[key];
}

namespace
{
// Exactly one of vertex and pixel is given, and it decides the kind of shader made. A missing blob
// or device returns E_FAIL.
HRESULT CreateFixed(u32 id, IDirect3DVertexShader9** vertex, IDirect3DPixelShader9** pixel)
{
	const u8* blob = FindShader(id);
	HRESULT hr = E_FAIL;
	if (blob && device)
		hr = vertex ? device->CreateVertexShader(blob, vertex) : device->CreatePixelShader(blob, pixel);
	if (FAILED(hr))
		std::printf("errors 0x%x for %d, failed.. try updating your drivers or dx\n", static_cast<u32>(hr),
					static_cast<s32>(id));
	return hr;
}
} // namespace

// Slots are overwritten without a release, so ReleaseShaders must come before a repeated call.
// After a failure the shaders already made stay in their slots for it to release.
HRESULT LoadExtraEffects()
{
	const u32 b = psLevel == 3 ? 0x4000 : 0;
	for (u32 variant = 0; variant < 4; ++variant)
	{
		const u32 id = 0x8000 + variant;
		const u32 forms[4] = {b, b | 0x1000, b | 0x2000, b | 0x3000};
		// Same order as forms: variant 3 with psLevel 3 and i = 3 loads id 0xf003 into
		// drawVertexShaders[1][3][1].
		IDirect3DVertexShader9** slots[4] = {&drawVertexShaders[0][variant][0], &drawVertexShaders[0][variant][1],
											 &drawVertexShaders[1][variant][0], &drawVertexShaders[1][variant][1]};
		for (int i = 0; i < 4; ++i)
			if (FAILED(CreateFixed(id | forms[i], slots[i], nullptr)))
				return E_FAIL;
	}
	if (FAILED(CreateFixed(0x8006, &quadVertexShader, nullptr)))
		return E_FAIL;
	// Entries without b use the same program at every psLevel.
	const struct
	{
		u32 id;
		IDirect3DPixelShader9** slot;
	} pixel[] = {
		{0x8004 | b, &untexturedShaders[0][0]},
		{0x8005 | b, &untexturedShaders[0][1]},
		{0xa004 | b, &untexturedShaders[1][0]},
		{0xa005 | b, &untexturedShaders[1][1]},
		{0x8007, &memoryUpdateShaders[0]},
		{0x8010, &memoryUpdateShaders[1]},
		{0x8009, &depthLoadShaders[0]},
		{0x8016, &depthLoadShaders[1]},
		{0x8017, &depthCopyShaders[0]},
		{0x8018, &depthCopyShaders[1]},
		{0x800a, &crtcTargetShaders[0]},
		{0x8012, &crtcTargetShaders[1]},
		{0x800b, &crtcMemoryShaders[0]},
		{0x8013, &crtcMemoryShaders[1]},
		{0x800c, &crtc24Shaders[0]},
		{0x8014, &crtc24Shaders[1]},
		{0x800e | b, &oneColorShader},
		{0x800f, &textureColorShader},
		{0x8020, &convertShaders[0]},
		{0x8021, &convertShaders[1]},
	};
	for (const auto& p : pixel)
		if (FAILED(CreateFixed(p.id, nullptr, p.slot)))
			return E_FAIL;
	return S_OK;
}

// Drop skips null slots and clears the others, so this also works after a partial load or when
// called twice.
void ReleaseShaders()
{
	for (IDirect3DPixelShader9*& shader : pixelShaderCache)
		Drop(shader);
	for (auto& depth : drawVertexShaders)
		for (auto& variant : depth)
			for (IDirect3DVertexShader9*& shader : variant)
				Drop(shader);
	Drop(quadVertexShader);
	for (auto& depth : untexturedShaders)
		for (IDirect3DPixelShader9*& shader : depth)
			Drop(shader);
	// The arrays decay to pointers here, so each one listed must have exactly two elements.
	for (IDirect3DPixelShader9** pair : {memoryUpdateShaders, depthLoadShaders, depthCopyShaders, crtcTargetShaders,
										 crtcMemoryShaders, crtc24Shaders, convertShaders})
	{
		Drop(pair[0]);
		Drop(pair[1]);
	}
	Drop(oneColorShader);
	Drop(textureColorShader);
}
