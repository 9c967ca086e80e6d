#include "Memory/DataCache.h"

#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"

#include "EE/R5900.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <cstring>

EeDataCache eeDataCache;

namespace
{
__fi u32 SetOf(u32 addr)
{
	return (addr >> 6) & 0x3f;
}

// The tag page of an address, the handler arithmetic of the map applied to any page: for a direct
// page it is the host address with bit 31 set.
__fi u32 TagOf(u32 addr)
{
	const u32 entry = static_cast<u32>(vtlbVirtualMap[addr >> VtlbPageShift]);
	return (addr + entry - (entry & 0xff) - VtlbHandlerBit) & 0xfffff000u;
}

__fi u32 HostOf(u32 addr)
{
	return addr + static_cast<u32>(vtlbVirtualMap[addr >> VtlbPageShift]);
}

__fi bool Hits(u32 tag, u32 page)
{
	return (tag & DcacheValid) && (tag & 0xfffff000u) == page;
}

__fi u8* LineBytes(int set, int way)
{
	return reinterpret_cast<u8*>(eeDataCache.sets[set].data[way]);
}

// A line goes back only into guest memory that lines can come from: EE RAM and the scratchpad. A forged
// tag (CACHE op 18) can name any host address; such a line is dropped instead of written anywhere.
bool WriteBackLine(u32 host, const u32* data)
{
	if (eeMemory)
	{
		const uptr main = reinterpret_cast<uptr>(eeMemory->Main);
		const uptr scratch = reinterpret_cast<uptr>(eeMemory->Scratch);
		const u64 end = static_cast<u64>(host) + 64;
		const bool inMain = host >= main && end <= main + sizeof(eeMemory->Main);
		const bool inScratch = host >= scratch && end <= scratch + sizeof(eeMemory->Scratch);
		if (inMain || inScratch)
		{
			std::memcpy(reinterpret_cast<void*>(static_cast<uptr>(host)), data, 64);
			return true;
		}
	}
	if (DevelLogEnabled)
		DevConsole.Warning("Data cache: line at host 0x%08x lies outside EE memory; not written back.", host);
	return false;
}

void InvalidateWay(int set, int way)
{
	EeDataCacheSet& s = eeDataCache.sets[set];
	s.tag[way] &= DcacheToggle;
	std::memset(s.data[way], 0, sizeof(s.data[way]));
}

// The way of `set` that holds `page`, way 0 first; -1 when none.
int FindWay(int set, u32 page)
{
	const EeDataCacheSet& s = eeDataCache.sets[set];
	if (Hits(s.tag[0], page))
		return 0;
	if (Hits(s.tag[1], page))
		return 1;
	return -1;
}

template <typename T>
T CachedRead(u32 addr)
{
	int way;
	const int set = dcacheFindLine(addr, way);
	T value;
	if (set < 0)
		std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uptr>(HostOf(addr))), sizeof(T));
	else
		std::memcpy(&value, LineBytes(set, way) + (addr & 0x3f & ~(sizeof(T) - 1)), sizeof(T));
	return value;
}

template <typename T>
void CachedWrite(u32 addr, const T& value)
{
	int way;
	const int set = dcacheFindLine(addr, way);
	if (set < 0)
	{
		std::memcpy(reinterpret_cast<void*>(static_cast<uptr>(HostOf(addr))), &value, sizeof(T));
		return;
	}
	eeDataCache.sets[set].tag[way] |= DcacheDirty;
	std::memcpy(LineBytes(set, way) + (addr & 0x3f & ~(sizeof(T) - 1)), &value, sizeof(T));
}
} // namespace

int dcacheFindLine(u32 addr, int& way)
{
	const int set = SetOf(addr);
	const u32 page = TagOf(addr);
	way = FindWay(set, page);
	if (way >= 0)
		return set;

	EeDataCacheSet& s = eeDataCache.sets[set];
	way = ((s.tag[0] ^ s.tag[1]) >> 4) & 1;
	const u32 old = s.tag[way];
	if ((old & (DcacheValid | DcacheDirty)) == (DcacheValid | DcacheDirty))
		return -1;

	std::memcpy(s.data[way], reinterpret_cast<const void*>(static_cast<uptr>(HostOf(addr) & ~0x3fu)), 64);
	s.tag[way] = (page | (old & 0xfff & ~DcacheValid) | DcacheValid) ^ DcacheToggle;
	return set;
}

u8 dcacheRead8(u32 addr)
{
	return CachedRead<u8>(addr);
}
u16 dcacheRead16(u32 addr)
{
	return CachedRead<u16>(addr);
}
u32 dcacheRead32(u32 addr)
{
	return CachedRead<u32>(addr);
}
u64 dcacheRead64(u32 addr)
{
	return CachedRead<u64>(addr);
}
void dcacheWrite8(u32 addr, u8 value)
{
	CachedWrite(addr, value);
}
void dcacheWrite16(u32 addr, u16 value)
{
	CachedWrite(addr, value);
}
void dcacheWrite32(u32 addr, u32 value)
{
	CachedWrite(addr, value);
}
void dcacheWrite64(u32 addr, u64 value)
{
	CachedWrite(addr, value);
}
void dcacheWrite128(u32 addr, const u128* value)
{
	CachedWrite(addr, *value);
}

// --------------------------------------------------------------------------------------
//  CACHE
// --------------------------------------------------------------------------------------
void eeDataCacheInstruction()
{
	const u32 code = cpuRegs.code;
	const u32 addr = cpuRegs.gpr[eeOpRs(code)].UL[0] + static_cast<u32>(static_cast<s16>(code & 0xffff));
	const u32 op = (code >> 16) & 0x1f;
	const int set = SetOf(addr);
	const int index = addr & 1;
	const u32 word = (addr >> 2) & 15;
	EeDataCacheSet& s = eeDataCache.sets[set];
	u32& tagLo = cpuRegs.cp0.n.TagLo;

	switch (op)
	{
		case 7:
		case 12: break;

		case 16: // index load tag
			tagLo = s.tag[index];
			break;
		case 17: // index load data
			tagLo = s.data[index][word];
			break;
		case 18: // index store tag
			s.tag[index] = tagLo;
			break;
		case 19: // index store data
			s.data[index][word] = tagLo;
			break;

		case 20: // index write-back invalidate
		{
			const u32 tag = s.tag[index];
			// The tag names the line's host page (bit 31 set); the index bits of A give the line in it.
			if ((tag & (DcacheValid | DcacheDirty)) == (DcacheValid | DcacheDirty))
				WriteBackLine((tag & 0x7ffff000u) | (addr & 0xfc0), s.data[index]);
			InvalidateWay(set, index);
			break;
		}

		case 22: // index invalidate
			InvalidateWay(set, index);
			break;

		case 24: // hit write-back invalidate
		case 26: // hit invalidate
		{
			const int way = FindWay(set, TagOf(addr));
			if (way < 0)
				break;
			if (op == 24 && (s.tag[way] & (DcacheValid | DcacheDirty)) == (DcacheValid | DcacheDirty))
				WriteBackLine(HostOf(addr) & ~0x3fu, s.data[way]);
			InvalidateWay(set, way);
			break;
		}

		case 28: // hit write-back without invalidate, on the line way 0's tag names
		{
			const u32 host = (s.tag[0] & 0x7ffff000u) | (addr & 0xfc0);
			const int way = FindWay(set, (host | VtlbHandlerBit) & 0xfffff000u);
			if (way < 0)
				break;
			if ((s.tag[way] & (DcacheValid | DcacheDirty)) == (DcacheValid | DcacheDirty))
				WriteBackLine(host, s.data[way]);
			s.tag[way] &= ~DcacheDirty;
			break;
		}

		default:
			if (DevelLogEnabled)
				DevConsole.Warning("Cache mode %x not impemented", op);
			break;
	}
}
