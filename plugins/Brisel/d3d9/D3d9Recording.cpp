// The recording backend: a clear writes the targets' bytes, a draw is kept with what it read.

#include "D3d9Internal.h"

#include <algorithm>
#include <cstring>

namespace
{
// IEEE half from float, rounding to nearest even (what a clear of a float target stores).
u16 ToHalf(float value)
{
	u32 f;
	std::memcpy(&f, &value, sizeof(f));
	const u32 sign = (f >> 16) & 0x8000;
	const u32 mag = f & 0x7FFFFFFF;
	// Infinity stays infinity; a NaN of whatever payload becomes 0x7E00 plus its sign.
	if (mag >= 0x7F800000)
		return static_cast<u16>(sign | 0x7C00 | (mag > 0x7F800000 ? 0x200 : 0));
	// 0x477FF000 is 65520, halfway between the largest half, 65504, and 65536; the tie goes to the
	// even side, which is infinity.
	if (mag >= 0x477FF000) // rounds to beyond the largest half
		return static_cast<u16>(sign | 0x7C00);
	if (mag < 0x38800000) // below the smallest normal half: a denormal or zero
	{
		const u32 shift = 113 - (mag >> 23);
		if (shift > 24)
			return static_cast<u16>(sign);
		const u32 mant = (mag & 0x7FFFFF) | 0x800000;
		u32 half = mant >> (shift + 13);
		const u32 rest = mant & ((1u << (shift + 13)) - 1), halfway = 1u << (shift + 12);
		if (rest > halfway || (rest == halfway && (half & 1)))
			++half;
		return static_cast<u16>(sign | half);
	}
	// Subtracting 112 << 23 moves the exponent bias from 127 to 15, and the shift cuts the
	// mantissa from 23 bits to 10: 1.0f, 0x3F800000, becomes 0x3C00.
	u32 half = ((mag - 0x38000000) >> 13);
	const u32 rest = mag & 0x1FFF;
	// A carry out of the mantissa runs into the exponent and gives the correct next value:
	// 0x3F7FF000 is a tie above the odd 0x3BFF and ends as 0x3C00, 1.0.
	if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
		++half;
	return static_cast<u16>(sign | half);
}

// The bytes of one texel of a colour clear in a target's format.
std::vector<u8> ColourTexel(D3DFORMAT format, D3DCOLOR colour)
{
	const u32 a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
	std::vector<u8> texel(D3d9BytesPerTexel(format));
	const auto put = [&](size_t at, const void* v, size_t n) { std::memcpy(texel.data() + at, v, n); };
	switch (format)
	{
		case D3DFMT_A8R8G8B8:
		case D3DFMT_X8R8G8B8: put(0, &colour, 4); break;
		case D3DFMT_A1R5G5B5:
		{
			// Each channel keeps its top bits, so 0x80FF8040 packs to 0xFE08 and an alpha below
			// 0x80 clears the alpha bit.
			const u16 v = static_cast<u16>(((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
			put(0, &v, 2);
			break;
		}
		case D3DFMT_G16R16:
		{
			// Times 257 repeats the byte in both halves of 16 bits, so 0xFF becomes 0xFFFF and
			// 0x80 becomes 0x8080.
			const u32 v = (g * 257) << 16 | (r * 257);
			put(0, &v, 4);
			break;
		}
		case D3DFMT_R32F:
		{
			const float v = static_cast<float>(r) / 255.0f;
			put(0, &v, 4);
			break;
		}
		case D3DFMT_A16B16G16R16F:
		{
			const u16 v[4] = {ToHalf(static_cast<float>(r) / 255.0f), ToHalf(static_cast<float>(g) / 255.0f),
							  ToHalf(static_cast<float>(b) / 255.0f), ToHalf(static_cast<float>(a) / 255.0f)};
			put(0, v, 8);
			break;
		}
		case D3DFMT_A32B32G32R32F:
		{
			const float v[4] = {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
								static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f};
			put(0, v, 16);
			break;
		}
		// A format without a case clears to zero bytes, as the vector starts zeroed.
		default: break;
	}
	return texel;
}

// Right and bottom are exclusive.
struct Area
{
	LONG left, top, right, bottom;
};

// Areas that do not meet give left >= right or top >= bottom, which Fill's loops treat as empty:
// 0..10 with 20..30 gives left 20, right 10. Further cuts keep it empty, since the left only grows
// and the right only shrinks.
Area Intersect(Area a, Area b)
{
	return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Writes the texel over the area (in the surface's texels); with keep, only the bits outside keep change.
void Fill(IDirect3DSurface9& s, Area area, const u8* texel, u32 keepMask)
{
	const UINT bpp = D3d9BytesPerTexel(s.format);
	// The clip comes before the address arithmetic: a negative x or y would turn into a huge
	// offset when cast to size_t.
	area = Intersect(area, {0, 0, static_cast<LONG>(s.width), static_cast<LONG>(s.height)});
	for (LONG y = area.top; y < area.bottom; ++y)
		for (LONG x = area.left; x < area.right; ++x)
		{
			u8* p = s.bytes.data() + static_cast<size_t>(y) * s.Pitch() + static_cast<size_t>(x) * bpp;
			if (keepMask == 0)
				std::memcpy(p, texel, bpp);
			else
			{
				// The masked path reads and writes four bytes, so a non-zero keepMask needs a
				// four-byte format; Clear passes one only for D24S8.
				u32 old, value;
				std::memcpy(&old, p, 4);
				std::memcpy(&value, texel, 4);
				value = (old & keepMask) | (value & ~keepMask);
				std::memcpy(p, &value, 4);
			}
		}
}

// Draws change no pixels here, so a target's bytes change only through Clear, which writes them
// directly. That leaves ReadBack and Uploaded with nothing to do.
class RecordingBackend final : public D3d9Backend
{
public:
	void Uploaded(D3d9Object&) override {}
	bool ShaderMade(D3d9Shader&, bool) override { return true; }
	void Released(D3d9Object&) override {}
	void Present(IDirect3DDevice9&, IDirect3DSurface9&) override {}
	void ReadBack(IDirect3DSurface9&) override {}

	void Clear(IDirect3DDevice9& device, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
			   DWORD stencil) override
	{
		// A clear covers the viewport, cut to the rectangles and, with the scissor test on, to the scissor.
		const D3d9DrawState& st = device.State();
		const D3DVIEWPORT9& v = st.viewport;
		Area area{static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width),
				  static_cast<LONG>(v.Y + v.Height)};
		if (st.renderStates[D3DRS_SCISSORTESTENABLE])
			area = Intersect(area, {st.scissor.left, st.scissor.top, st.scissor.right, st.scissor.bottom});
		std::vector<Area> areas;
		// No rectangles means the whole area; otherwise each rectangle is filled in turn, and
		// overlaps simply get the same value again.
		if (count == 0)
			areas.push_back(area);
		for (DWORD i = 0; i < count; ++i)
			areas.push_back(Intersect(area, {rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}));
		for (const Area& a : areas)
		{
			if (flags & D3DCLEAR_TARGET)
				for (IDirect3DSurface9* target : st.renderTargets)
					if (target)
					{
						const std::vector<u8> texel = ColourTexel(target->format, colour);
						Fill(*target, a, texel.data(), 0);
					}
			if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && st.depthStencil &&
				st.depthStencil->format == D3DFMT_D24S8)
			{
				// D24S8: depth in bits 8-31, stencil in bits 0-7.
				const u32 depth = static_cast<u32>(std::clamp(z, 0.0f, 1.0f) * 16777215.0f + 0.5f);
				const u32 value = depth << 8 | (stencil & 0xFF);
				// The half that was not asked for is kept: a stencil-only clear keeps 0xFFFFFF00,
				// and clearing both keeps 0, which takes Fill's plain copy.
				const u32 keep =
					((flags & D3DCLEAR_ZBUFFER) ? 0u : 0xFFFFFF00u) | ((flags & D3DCLEAR_STENCIL) ? 0u : 0xFFu);
				u8 texel[4];
				std::memcpy(texel, &value, 4);
				Fill(*st.depthStencil, a, texel, keep);
			}
		}
	}

	// Copies the vertices and constants out of the device state, so later changes to the buffer or
	// the constants leave the record as it was. A stream must be bound, and its storage must hold
	// the whole range from startVertex on.
	void Draw(IDirect3DDevice9& device, D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount) override
	{
		const D3d9DrawState& st = device.State();
		D3d9RecordedDraw d;
		d.type = type;
		d.startVertex = startVertex;
		d.vertexCount = vertexCount;
		const size_t from = st.streamOffset + static_cast<size_t>(startVertex) * st.streamStride;
		const std::vector<u8>& store = *st.stream->storage;
		d.vertices.assign(store.begin() + static_cast<ptrdiff_t>(from),
						  store.begin() +
							  static_cast<ptrdiff_t>(from + static_cast<size_t>(vertexCount) * st.streamStride));
		device.CopyConstants(d.vertexConstants, d.pixelConstants);
		d.vertexShader = D3d9ObjectName(st.vertexShader);
		d.pixelShader = D3d9ObjectName(st.pixelShader);
		d.renderTarget0 = D3d9ObjectName(st.renderTargets[0]);
		d.renderTarget1 = D3d9ObjectName(st.renderTargets[1]);
		d.depthStencil = D3d9ObjectName(st.depthStencil);
		draws.push_back(std::move(d));
	}

	std::vector<D3d9RecordedDraw> draws;
};
} // namespace

std::unique_ptr<D3d9Backend> D3d9MakeRecordingBackend()
{
	return std::make_unique<RecordingBackend>();
}

// Null when the device draws through another backend. The list belongs to the backend and grows
// with each draw, so the pointer must not outlive the backend, nor references to elements a
// further draw.
const std::vector<D3d9RecordedDraw>* D3d9RecordedDraws(IDirect3DDevice9* device)
{
	auto* recording = dynamic_cast<RecordingBackend*>(&device->Backend());
	return recording ? &recording->draws : nullptr;
}
