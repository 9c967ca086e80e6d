#pragma once

// A patch memory whose accesses of every width go to four templates of the class built on it:
//   template <typename T> T EeRead(u32 addr);   template <typename T> void EeWrite(u32 addr, T value);
//   template <typename T> T IopRead(u32 addr);  template <typename T> void IopWrite(u32 addr, T value);
// so that a test memory says once how it reads and writes.

#include "PatchMemory.h"

template <typename Memory>
class TypedPatchMemory : public PatchMemory
{
public:
	u8 EeRead8(u32 a) override { return Self().template EeRead<u8>(a); }
	u16 EeRead16(u32 a) override { return Self().template EeRead<u16>(a); }
	u32 EeRead32(u32 a) override { return Self().template EeRead<u32>(a); }
	u64 EeRead64(u32 a) override { return Self().template EeRead<u64>(a); }
	void EeWrite8(u32 a, u8 v) override { Self().EeWrite(a, v); }
	void EeWrite16(u32 a, u16 v) override { Self().EeWrite(a, v); }
	void EeWrite32(u32 a, u32 v) override { Self().EeWrite(a, v); }
	void EeWrite64(u32 a, u64 v) override { Self().EeWrite(a, v); }
	u8 IopRead8(u32 a) override { return Self().template IopRead<u8>(a); }
	u16 IopRead16(u32 a) override { return Self().template IopRead<u16>(a); }
	u32 IopRead32(u32 a) override { return Self().template IopRead<u32>(a); }
	void IopWrite8(u32 a, u8 v) override { Self().IopWrite(a, v); }
	void IopWrite16(u32 a, u16 v) override { Self().IopWrite(a, v); }
	void IopWrite32(u32 a, u32 v) override { Self().IopWrite(a, v); }

private:
	Memory& Self() { return static_cast<Memory&>(*this); }
};
