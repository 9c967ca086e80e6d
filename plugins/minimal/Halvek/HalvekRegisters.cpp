/*
 * Decodes GS register writes, in A+D and PACKED form, into plain variables. InstallHandlers fills
 * the two handler tables, and Transfer runs a packet through the shared GIF parser with this
 * file's rules. The handlers share vertex and q, so order matters: a PACKED ST leaves its Q in q,
 * and a later PACKED RGBAQ copies it into the vertex.
 */
#include "HalvekRegisters.h"

#include <utility>

#include "GifParser.h"

namespace Halvek
{
VertexFields vertex;
u64 registers[256];
// The bit pattern of the float 1.0.
u32 q = 0x3F800000;
GifPathState paths[4];

namespace
{
struct HalvekGifRules
{
	static constexpr u32 AdAddressLimit = 256;
	static void OnTagLoops() { q = 0x3F800000; }
	static void OnImage(const u32*, u32) {}
};

// The low word comes first: words 1 and 2 give 0x0000000200000001. The cast must precede the
// shift, as a 32-bit value cannot be shifted by 32.
inline u64 Value64(const u32* d)
{
	return d[0] | static_cast<u64>(d[1]) << 32;
}

template <u32 Address>
void __fastcall StoreAd(const u32* d)
{
	registers[Address] = Value64(d);
}

void __fastcall AdRgbaq(const u32* d)
{
	registers[0x01] = Value64(d);
	vertex.rgba = d[0];
	vertex.q = d[1];
}

void __fastcall AdSt(const u32* d)
{
	registers[0x02] = Value64(d);
	vertex.s = d[0];
	vertex.t = d[1];
}

// Both coordinates share one word, 14 bits each: 0x00200010 gives u = 0x10 and v = 0x20.
void __fastcall AdUv(const u32* d)
{
	registers[0x03] = Value64(d);
	vertex.u = d[0] & 0x3FFF;
	vertex.v = (d[0] >> 16) & 0x3FFF;
}

template <u32 Address, bool Fog>
void __fastcall AdXyz(const u32* d)
{
	registers[Address] = Value64(d);
	vertex.x = d[0] & 0xFFFF;
	vertex.y = d[0] >> 16;
	// With fog, Z keeps only 24 bits and F takes the top byte: 0x80001234 gives z = 0x1234 and f =
	// 0x80.
	vertex.z = Fog ? d[1] & 0xFFFFFF : d[1];
	if (Fog)
		vertex.f = d[1] >> 24;
}

void __fastcall AdFog(const u32* d)
{
	registers[0x0A] = Value64(d);
	vertex.f = d[1] >> 24;
}

void __fastcall PackedRgbaq(const u32* d)
{
	// One byte from each word: 0x11, 0x22, 0x33, 0x44 become 0x44332211, the layout AdRgbaq
	// receives ready-made.
	vertex.rgba = (d[0] & 0xFF) | (d[1] & 0xFF) << 8 | (d[2] & 0xFF) << 16 | (d[3] & 0xFF) << 24;
	vertex.q = q;
}

void __fastcall PackedSt(const u32* d)
{
	vertex.s = d[0];
	vertex.t = d[1];
	q = d[2];
}

void __fastcall PackedUv(const u32* d)
{
	vertex.u = d[0] & 0x3FFF;
	vertex.v = d[1] & 0x3FFF;
}

template <bool Fog>
void __fastcall PackedXyz(const u32* d)
{
	vertex.x = d[0] & 0xFFFF;
	vertex.y = d[1] & 0xFFFF;
	if (Fog)
	{
		// Z and F start at bit 4 of their words here, so 0x12340 gives z = 0x1234.
		vertex.z = (d[2] >> 4) & 0xFFFFFF;
		vertex.f = (d[3] >> 4) & 0xFF;
	}
	else
		vertex.z = d[2];
}

void __fastcall PackedFog(const u32* d)
{
	vertex.f = (d[3] >> 4) & 0xFF;
}

template <size_t... A>
void InstallStoring(std::index_sequence<A...>)
{
	((AdRegHandlers[A] = &StoreAd<A>), ...);
}
} // namespace

void InstallHandlers(s32 threadMode)
{
	ClearRegisterHandlers();
	// Plain storing goes in for all 256 addresses first; the assignments below then replace the
	// entries that need decoding, so this order must stay.
	InstallStoring(std::make_index_sequence<256>());
	AdRegHandlers[0x01] = &AdRgbaq;
	AdRegHandlers[0x02] = &AdSt;
	AdRegHandlers[0x03] = &AdUv;
	AdRegHandlers[0x04] = &AdXyz<0x04, true>;
	AdRegHandlers[0x05] = &AdXyz<0x05, false>;
	AdRegHandlers[0x0A] = &AdFog;
	AdRegHandlers[0x0C] = &AdXyz<0x0C, true>;
	AdRegHandlers[0x0D] = &AdXyz<0x0D, false>;
	if (threadMode != 0)
	{
		AdRegHandlers[0x60] = &GsNullHandler;
		AdRegHandlers[0x61] = &GsNullHandler;
		AdRegHandlers[0x62] = &GsNullHandler;
	}
	PackedRegHandlers[0x0] = &StoreAd<0x00>;
	PackedRegHandlers[0x1] = &PackedRgbaq;
	PackedRegHandlers[0x2] = &PackedSt;
	PackedRegHandlers[0x3] = &PackedUv;
	PackedRegHandlers[0x4] = &PackedXyz<true>;
	PackedRegHandlers[0x5] = &PackedXyz<false>;
	PackedRegHandlers[0x6] = &StoreAd<0x06>;
	PackedRegHandlers[0x7] = &StoreAd<0x07>;
	PackedRegHandlers[0x8] = &StoreAd<0x08>;
	PackedRegHandlers[0x9] = &StoreAd<0x09>;
	PackedRegHandlers[0xA] = &PackedFog;
	// These two reuse the A+D decoders, because their data has the 64-bit register layout and not
	// the spread-out one PackedXyz reads.
	PackedRegHandlers[0xC] = &AdXyz<0x0C, true>;
	PackedRegHandlers[0xD] = &AdXyz<0x0D, false>;
	PackedRegHandlers[0xE] = &PackedAdHandler<256>;
	CommitRegisterHandlers();
}

void Transfer(GifPathState& path, const u32* data, u32 count)
{
	GifParser<HalvekGifRules>::Run(path, data, count, false);
}
} // namespace Halvek
