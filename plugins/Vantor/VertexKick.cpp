#include "VertexKick.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "ClutLoad.h"
#include "GsRegisterHandlers.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorLog.h"

const u8 PrimVerticesNeeded[8] = {1, 2, 2, 3, 3, 3, 2, 255};
const u8 PrimVerticesDropped[8] = {1, 2, 1, 3, 1, 1, 2, 0};

u8 stripContinues = 0;
namespace
{
void* AlignedAllocate(size_t alignment, size_t bytes)
{
	return std::aligned_alloc(alignment, bytes);
}
} // namespace
void* (*VertexBufferAllocate)(size_t alignment, size_t bytes) = &AlignedAllocate;
float fstScaleS[2] = {0.0625f, 0.0625f};
float fstScaleT[2] = {0.0625f, 0.0625f};
bool texFlushRequest = false;

namespace
{
enum PrimClass
{
	Class_Points,
	Class_Lines,
	Class_Triangles,
	Class_None,
};
constexpr u8 PrimClassOf[8] = {Class_Points,    Class_Lines,     Class_Lines,     Class_Triangles,
							   Class_Triangles, Class_Triangles, Class_Triangles, Class_None};

// What a continuing strip or fan reuses, kept with the kick rather than read back from the buffer, which a
// flush between two kicks empties: the fan's first vertex, and the last two vertices appended ([1] the last).
GpuVertex fanFirst;
GpuVertex stripTail[2];

// The most a vertex buffer may take: half the address space of the process.
constexpr s32 MaxVertexBufferBytes = 0x7FFFFFFF;

inline bool IsClutFormat(u32 psm)
{
	return (psm & 7) > 2;
}

inline u32 Tex0Psm(u32 lo)
{
	const u32 psm = (lo >> 20) & 0x3F;
	return psm == 9 ? 1 : psm;
}

void MakeGpuVertexNoDepth(GpuVertex& dst, const GsVertex& src, const DrawContext& ctx)
{
	const u32 attrs = activePrim->attrs;
	dst.x = static_cast<s16>(static_cast<s32>(static_cast<u32>(src.x) - static_cast<u32>(ctx.offsetX)) >> 1);
	dst.y = static_cast<s16>(static_cast<s32>(static_cast<u32>(src.y) - static_cast<u32>(ctx.offsetY)) >> 1);
	u32 rgba = (attrs & GsPrim_IIP) ? src.rgba : gs.rgba;
	if (GameOptions() & GameOption_Texa)
		rgba = (rgba & 0x00FFFFFF) | ((((rgba >> 25) + ctx.fba) & 0xFF) << 24);
	dst.rgba = rgba;
	if (attrs & GsPrim_TME)
	{
		if (attrs & GsPrim_FST)
		{
			dst.s = static_cast<float>(src.u) * fstScaleS[ctx.index & 1];
			dst.t = static_cast<float>(src.v) * fstScaleT[ctx.index & 1];
			dst.q = 1.0f;
		}
		else
		{
			dst.s = src.s;
			dst.t = src.t;
			dst.q = src.q;
		}
	}
}

void MakeGpuVertex(GpuVertex& dst, const GsVertex& src, const DrawContext& ctx)
{
	MakeGpuVertexNoDepth(dst, src, ctx);
	dst.z = ctx.depthMask == 0xFFFF ? std::min<u32>(src.z, 0xFFFF) : src.z;
	dst.fog = static_cast<s16>((src.f << 7) | 0x7F);
}

void DecodeTex0Texture(DrawContext& ctx, u32 psm)
{
	const u32 lo = ctx.tex0Raw[0], hi = ctx.tex0Raw[1];
	ctx.tex0.tbp0 = lo & 0x3FFF;
	const u32 tbw = (lo >> 14) & 0x3F;
	ctx.tex0.tbw = tbw ? tbw * 64 : 64;
	ctx.tex0.psm = static_cast<u8>(psm);
	ctx.tex0.tw = static_cast<u16>(1u << std::min<u32>((lo >> 26) & 0xF, 10));
	ctx.tex0.th = static_cast<u16>(1u << std::min<u32>((lo >> 30) | ((hi & 3) << 2), 10));
	ctx.tex0.tfx = static_cast<u8>((hi >> 3) & 3);
	ctx.tex0.tcc = static_cast<u8>((hi >> 2) & 1);
	fstScaleS[ctx.index & 1] = 0.0625f / ctx.tex0.tw;
	fstScaleT[ctx.index & 1] = 0.0625f / ctx.tex0.th;
}

// Only the CLUT's place changed: the texture stays latched.
void ApplyClutFieldsOnly(DrawContext& ctx)
{
	const u32 pendingHi = ctx.pendingTex0[1];
	if ((ctx.tex0Raw[1] ^ pendingHi) & 0x1FF10000)
		Flush(ctx.index);
	ctx.tex0Raw[1] = (ctx.tex0Raw[1] & 0xE0870000) | (pendingHi & 0x1F780000);
	const u32 hi = ctx.tex0Raw[1];
	ctx.tex0.csa = static_cast<u8>((hi & 0x00700000) ? (hi >> 24) & 0x1F : (hi >> 24) & 0xF);
	ctx.tex0.cpsm = static_cast<u8>((hi >> 19) & 0xE);
	LoadClutIfNeeded(ctx.index);
	ctx.texFilterValid = 0;
}
} // namespace

bool GrowVertexBuffer(DrawContext& ctx)
{
	static bool failureLogged = false;
	const s32 capacity = ctx.vertexCapacity > 0 ? ctx.vertexCapacity : DrawContextVertexCapacity / 2;
	// Sizes the address space cannot hold are not even asked for: doubling them would overflow.
	GpuVertex* grown = nullptr;
	if (capacity <= MaxVertexBufferBytes / 2 / static_cast<s32>(sizeof(GpuVertex)))
	{
		// An aligned allocation takes a whole number of alignment units.
		const size_t bytes = (static_cast<size_t>(capacity) * 2 * sizeof(GpuVertex) + 255) & ~static_cast<size_t>(255);
		grown = static_cast<GpuVertex*>(VertexBufferAllocate(256, bytes));
	}
	if (!grown)
	{
		if (!failureLogged)
			LogError("Cannot grow the vertex buffer of context %u to %lld vertices: it is drawn when full.",
					 ctx.index + 1, static_cast<long long>(capacity) * 2);
		failureLogged = true;
		return false;
	}
	failureLogged = false;
	if (ctx.vertexCount > 0)
		std::memcpy(grown, ctx.vertexBuffer, static_cast<size_t>(ctx.vertexCount) * sizeof(GpuVertex));
	std::free(ctx.vertexBuffer);
	ctx.vertexBuffer = grown;
	ctx.vertexCapacity = capacity * 2;
	return true;
}

void VertexKick(bool noDraw)
{
	const u32 type = activePrim->prim & 7;
	if (++gs.primCount >= PrimVerticesNeeded[type])
	{
		const DrawContext& ctx = contexts[ActiveContextIndex()];
		if (noDraw)
			stripContinues = 0;
		else if ((GameOptions() & GameOption_XenosagaSpec) && ctx.zbuf.zmsk && !(activePrim->attrs & GsPrim_IIP))
			stripContinues = 0;
		else
			KickPrimitive(type);
		gs.primCount -= PrimVerticesDropped[type];
	}
	gs.ringIndex = (gs.ringIndex + 1) & 3;
}

void KickPrimitive(u32 type)
{
	const u32 index = ActiveContextIndex();
	DrawContext& ctx = contexts[index];
	ApplyPendingTex0(ctx);
	const DrawContext& other = contexts[index ^ 1];
	// Both contexts draw into the same frame: the other's primitives come first.
	if (other.vertexCount > 0 && ctx.frame.fbp == other.frame.fbp)
		Flush(index ^ 1);
	if (ctx.vertexCount + 6 > ctx.vertexCapacity && !GrowVertexBuffer(ctx))
	{
		// No memory for a bigger buffer: what it holds is drawn, and the primitive goes into the emptied one.
		Flush(ctx.index);
		if (ctx.vertexCount + 6 > ctx.vertexCapacity)
		{
			// Still no room: this primitive is lost, and a strip goes on from the ring when there is room again.
			LogError("No room for a primitive in the vertex buffer of context %u: it is dropped.", ctx.index + 1);
			stripContinues = 0;
			return;
		}
	}

	GsVertex* ring = gs.vertexRing;
	const u32 r0 = gs.ringIndex & 3, r1 = (gs.ringIndex - 1) & 3, r2 = (gs.ringIndex - 2) & 3;
	GpuVertex* dst = ctx.vertexBuffer + ctx.vertexCount;
	s32 appended = 0;
	switch (type)
	{
		case 0:
			MakeGpuVertex(dst[0], ring[r0], ctx);
			appended = 1;
			break;
		case 1:
			MakeGpuVertex(dst[0], ring[r1], ctx);
			MakeGpuVertex(dst[1], ring[r0], ctx);
			appended = 2;
			break;
		case 2:
			if (stripContinues)
				dst[0] = stripTail[1];
			else
			{
				MakeGpuVertex(dst[0], ring[r1], ctx);
				stripContinues = 1;
			}
			MakeGpuVertex(dst[1], ring[r0], ctx);
			stripTail[1] = dst[1];
			appended = 2;
			break;
		case 3:
			MakeGpuVertex(dst[0], ring[r2], ctx);
			MakeGpuVertex(dst[1], ring[r1], ctx);
			MakeGpuVertex(dst[2], ring[r0], ctx);
			appended = 3;
			break;
		case 4:
			if (stripContinues)
			{
				dst[0] = stripTail[0];
				dst[1] = stripTail[1];
			}
			else
			{
				MakeGpuVertex(dst[0], ring[r2], ctx);
				MakeGpuVertex(dst[1], ring[r1], ctx);
				stripContinues = 1;
			}
			MakeGpuVertex(dst[2], ring[r0], ctx);
			stripTail[0] = dst[1];
			stripTail[1] = dst[2];
			appended = 3;
			break;
		case 5:
			if (stripContinues)
			{
				dst[0] = fanFirst;
				dst[1] = stripTail[1];
			}
			else
			{
				MakeGpuVertex(dst[0], gs.fanVertex, ctx);
				MakeGpuVertex(dst[1], ring[r1], ctx);
				stripContinues = 1;
				fanFirst = dst[0];
				// Kept in the saved state, where the fan's first vertex once was looked up.
				gs.fanStart = static_cast<u32>(ctx.vertexCount);
			}
			MakeGpuVertex(dst[2], ring[r0], ctx);
			stripTail[1] = dst[2];
			appended = 3;
			break;
		case 6:
		{
			ring[r0].x = static_cast<u16>(ring[r0].x + 4 * AaShiftX);
			ring[r0].y = static_cast<u16>(ring[r0].y + 4 * AaShiftY);
			GpuVertex& a = dst[0];
			GpuVertex& b = dst[1];
			MakeGpuVertexNoDepth(a, ring[r1], ctx);
			MakeGpuVertex(b, ring[r0], ctx);
			a.fog = b.fog;
			a.z = b.z;
			dst[2] = a;
			dst[2].x = b.x;
			dst[2].s = b.s;
			dst[3] = a;
			dst[4] = b;
			dst[5] = b;
			dst[5].x = a.x;
			dst[5].s = a.s;
			appended = 6;
			break;
		}
		default: break;
	}
	// Flat shading colours the whole primitive with the last RGBAQ; the vertices a strip or fan takes over from the
	// primitive before would otherwise keep that one's colour and shade the triangle.
	if ((type == 2 || type == 4 || type == 5) && !(activePrim->attrs & GsPrim_IIP))
		for (s32 i = 0; i < appended - 1; ++i)
			dst[i].rgba = dst[appended - 1].rgba;
	ctx.vertexCount += appended;
}

void CheckPrimitiveChange()
{
	DrawContext& ctx = contexts[ActiveContextIndex()];
	const u32 type = activePrim->prim & 7;
	if ((((activePrim->attrs ^ ctx.drawPrimAttrs) & (GsPrim_TME | GsPrim_FGE | GsPrim_ABE)) ||
		 PrimClassOf[type] != PrimClassOf[ctx.drawPrimType & 7]) &&
		ctx.vertexCount > 0)
		Flush(ctx.index);
	ctx.drawPrimAttrs = activePrim->attrs;
	ctx.drawPrimType = static_cast<u16>(type);
}

void ApplyPendingTex0(DrawContext& ctx)
{
	if (!ctx.tex0Pending)
		return;
	ctx.tex0Pending = 0;
	const u32 lo = ctx.pendingTex0[0], hi = ctx.pendingTex0[1];
	const u32 psm = Tex0Psm(lo);
	if (ctx.tex0Raw[0] == lo && ((ctx.tex0Raw[1] ^ hi) & 0x1F) == 0)
	{
		if (!IsClutFormat(psm))
			return;
		const u32 cld = hi >> 29;
		if (((ctx.tex0Raw[1] ^ hi) & 0x1FFFFFE0) == 0)
		{
			if (cld != 0)
			{
				// The load follows the CLD just written, as TEX2 does.
				ctx.tex0.cld = static_cast<u8>(cld);
				LoadClutIfNeeded(ctx.index);
				ctx.texFilterValid = 0;
			}
			return;
		}
		if (cld == 0)
		{
			ApplyClutFieldsOnly(ctx);
			return;
		}
	}
	// The gathered vertices are drawn with the old texture.
	Flush(ctx.index);
	ctx.tex0Raw[0] = lo;
	ctx.tex0Raw[1] = hi;
	ctx.texFilterValid = 0;
	ctx.texStateValid = 0;
	DecodeTex0Texture(ctx, psm);
	if (IsClutFormat(psm))
		DecodeTex0Clut(hi, ctx);
}
