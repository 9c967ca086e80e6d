#include "BriselKicks.h"

#include <algorithm>
#include <cstring>

#include "BriselClut.h"
#include "BriselFrameCheck.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "GsPluginCommon.h"

namespace
{
// Logged at the first lock of a device's buffers that fails; the primitives of such a window are dropped without
// a word after it.
bool lockFailureLogged = false;

IDirect3DVertexBuffer9* BufferOf(const DrawContext& ctx)
{
	return static_cast<IDirect3DVertexBuffer9*>(ctx.vertexBuffer);
}

DrawContext& ActiveContext()
{
	return drawContexts[(primRegs->attrs >> 6) & 1];
}

// Steps 1-4 of every kick: the pending TEX0, the other context when it draws into the same frame, this context
// when the type's threshold is reached, and the window. Returns the records to write into, or none.
GpuVertex* PrepareKick(DrawContext& ctx, u32 type)
{
	if (ctx.tex0Pending)
		ApplyPendingTex0(ctx);
	const s32 c = ctx.contextIndex & 1;
	const DrawContext& other = drawContexts[c ^ 1];
	if (!(gameOptions & GameOption_NoCrossContextFlush) && other.vertexCount > 0 && other.frame[0] == ctx.frame[0])
		Flush(c ^ 1);
	if (ctx.vertexCount >= KickThreshold(type))
		Flush(c);
	LockVertexWindow(c);
	if (!ctx.vertexData)
		return nullptr;
	return static_cast<GpuVertex*>(ctx.vertexData);
}

u32 ColourOf(const GsVertex& v, u32 attrs)
{
	return (attrs & 1) ? v.rgba : gs.rgba;
}

// One or more ring vertices of the active primitive, written at the context's next free records.
template <u32 Type, s32 PerPrimitive>
void KickVertices(std::initializer_list<s32> slots)
{
	const u32 attrs = primRegs->attrs;
	DrawContext& ctx = ActiveContext();
	GpuVertex* window = PrepareKick(ctx, Type);
	if (!window)
		return;
	GpuVertex* out = window + ctx.vertexCount * PerPrimitive;
	for (s32 slot : slots)
	{
		const GsVertex& v = gs.vertices[slot];
		*out++ = MakeGpuVertex(v, ctx, ColourOf(v, attrs), attrs);
	}
	ctx.vertexCount += 1;
}
} // namespace

D3DPRIMITIVETYPE PrimitiveClass(u32 type)
{
	switch (type & 7)
	{
		case 0: return D3DPT_POINTLIST;
		case 1:
		case 2: return D3DPT_LINELIST;
		case 7: return static_cast<D3DPRIMITIVETYPE>(0);
		default: return D3DPT_TRIANGLELIST;
	}
}

s32 KickThreshold(u32 type)
{
	constexpr s32 thresholds[8] = {512, 256, 256, 170, 170, 170, 169, VertexWindowRecords};
	return thresholds[type & 7];
}

GpuVertex MakeGpuVertex(const GsVertex& v, const DrawContext& ctx, u32 colour, u32 attrs)
{
	GpuVertex g;
	g.x = static_cast<s16>((static_cast<s32>(v.x) - ctx.offx) >> 1);
	g.y = static_cast<s16>((static_cast<s32>(v.y) - ctx.offy) >> 1);
	g.z = static_cast<s16>(v.f * 128 + 127); // the fog value
	g.w = 0;
	if ((gameOptions & GameOption_TexAlphaHack) && (colour & 0xFFFFFF) == 0)
		colour = 0;
	g.colour = colour;
	const u32 z = (ctx.depthMask == 0xFFFF && v.z > 0xFFFF) ? 0xFFFF : v.z;
	std::memcpy(g.texture0, &z, sizeof(z));
	if (attrs & 2)
	{
		if (attrs & 0x20)
		{
			const s32 c = ctx.contextIndex & 1;
			g.s = uvScale[c][0] * static_cast<float>(v.u);
			g.t = uvScale[c][1] * static_cast<float>(v.v);
			g.q = 1.0f;
		}
		else
		{
			g.s = v.s;
			g.t = v.t;
			g.q = v.q;
		}
	}
	else
		g.s = g.t = g.q = 0.0f;
	return g;
}

void LockVertexWindow(s32 contextIndex)
{
	DrawContext& ctx = drawContexts[contextIndex];
	if (ctx.vertexData)
		return;
	IDirect3DVertexBuffer9* buffer = BufferOf(ctx);
	if (!buffer)
		return;
	if (ctx.vertexStart + VertexWindowRecords > VertexBufferRecords)
		ctx.vertexStart = 0;
	const DWORD flags =
		ctx.vertexStart == 0 ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
	void* data = nullptr;
	if (FAILED(buffer->Lock(static_cast<UINT>(ctx.vertexStart) * sizeof(GpuVertex),
							VertexWindowRecords * sizeof(GpuVertex), &data, flags)))
	{
		if (!lockFailureLogged)
			LogMessage("could not lock the vertex buffer of context %d: its primitives are dropped\n", contextIndex);
		lockFailureLogged = true;
		data = nullptr;
	}
	ctx.vertexData = data;
	ctx.vertexCount = 0;
}

void ForgetVertexLockFailure()
{
	lockFailureLogged = false;
}

void UnlockVertexWindow(s32 contextIndex)
{
	DrawContext& ctx = drawContexts[contextIndex];
	if (!ctx.vertexData)
		return;
	if (IDirect3DVertexBuffer9* buffer = BufferOf(ctx))
		buffer->Unlock();
	ctx.vertexData = nullptr;
}

void KickPoint()
{
	const s32 i = gs.primIndex;
	KickVertices<0, 1>({(i + 2) % 3});
}

void KickLine()
{
	const s32 i = gs.primIndex;
	KickVertices<1, 2>({(i + 1) % 3, (i + 2) % 3});
}

void KickTriangle()
{
	KickVertices<3, 3>({0, 1, 2});
}

void KickTriangleFan()
{
	KickVertices<5, 3>({0, 1, 2});
	KeepFanStart();
}

// Two triangles over the corners A and B: (A, B, {B.x, A.y}) and (A, B, {A.x, B.y}), all at B's depth and fog.
void KickSprite()
{
	const u32 attrs = primRegs->attrs;
	DrawContext& ctx = ActiveContext();
	GpuVertex* window = PrepareKick(ctx, 6);
	if (!window)
		return;
	const s32 i = gs.primIndex;
	GsVertex& a = gs.vertices[(i + 1) % 3];
	GsVertex& b = gs.vertices[(i + 2) % 3];
	// Antialiased targets sample a quarter pixel in: the second corner moves, in the ring itself.
	if (aaShiftX)
	{
		b.x = static_cast<u16>(b.x + 4);
		if (aaShiftY)
			b.y = static_cast<u16>(b.y + 4);
	}
	GsVertex a2 = a, b2 = b;
	a2.z = b.z;
	a2.f = b.f;
	GsVertex cornerB = b2, cornerA = a2; // {B.x, A.y} and {A.x, B.y}
	cornerB.y = a.y;
	cornerB.t = a.t;
	cornerB.q = a.q;
	cornerB.v = a.v;
	cornerB.rgba = a.rgba;
	cornerA.y = b.y;
	cornerA.t = b.t;
	cornerA.q = b.q;
	cornerA.v = b.v;
	cornerA.rgba = b.rgba;
	const u32 colourA = ColourOf(a, attrs), colourB = ColourOf(b, attrs);
	GpuVertex* out = window + ctx.vertexCount * 3;
	out[0] = MakeGpuVertex(a2, ctx, colourA, attrs);
	out[1] = MakeGpuVertex(b2, ctx, colourB, attrs);
	out[2] = MakeGpuVertex(cornerB, ctx, colourA, attrs);
	out[3] = out[0];
	out[4] = out[1];
	out[5] = MakeGpuVertex(cornerA, ctx, colourB, attrs);
	Brisel::maxSpriteY = std::max({Brisel::maxSpriteY, static_cast<s32>(out[0].y), static_cast<s32>(out[1].y)});
	ctx.vertexCount += 2;
}

void PrimitiveStateStep()
{
	if (deviceLost)
		return;
	const s32 c = (primRegs->attrs >> 6) & 1;
	DrawContext& ctx = drawContexts[c];
	LockVertexWindow(c);
	const u16 type = primRegs->prim, attrs = primRegs->attrs;
	if (ctx.vertexCount > 0 &&
		(((attrs ^ ctx.lastPrimAttr) & 0xE) != 0 || PrimitiveClass(type) != PrimitiveClass(ctx.lastPrim)))
		Flush(c);
	ctx.lastPrimAttr = attrs;
	ctx.lastPrim = type;
	LockVertexWindow(c);
}

u32 ChooseBilinear(const DrawContext& ctx)
{
	return ChooseBilinearFilter(static_cast<u32>(settings.bilinear), BlockLayoutQuadTexture != nullptr, ctx.tex1[2],
								ctx.tex1[3]);
}
