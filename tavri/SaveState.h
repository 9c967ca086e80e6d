#pragma once

// Savestates: the state stream and its section tags, and the failures of loading a state.
//
// One routine per part of the machine both saves and loads: it hands the stream a series of (address, size)
// blocks, and the stream either appends the bytes to its buffer (StateSaver) or copies the next bytes of the
// buffer into place (StateLoader). Sections are separated by 32-byte text tags checked on load. The stream keeps no
// lengths or checksums of its own: a state is read back by running exactly the same sequence of blocks.
//
// A whole state, in order: the memory images (EE RAM, scratchpad, EE hardware registers, IOP RAM, IOP hardware
// registers, VU0 micro and data, VU1 micro and data), the "BIOS" block, the ten sections of the machine's units
// ("cpuRegs" .. "deci2", SaveStateSections.cpp) and one "Plugin:<name>" block per plug-in type.

#include "Utilities/Exceptions.h"
#include "Utilities/SafeArray.h"

namespace Exception
{
// A savestate that cannot be loaded: a damaged or cut stream, a bad archive, a plug-in that refused its block.
// The archive code names the savestate file; the stream's own errors carry no name.
class SaveStateLoadError : public BadStream
{
	DEFINE_STREAM_EXCEPTION(SaveStateLoadError, BadStream)

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};
} // namespace Exception

// The version word of every state this host writes, and the only one it reads. The upper half changes with the
// layout of the sections, so that a state of another layout is refused rather than misread: 0x9a04 added the
// EE's cycle remainder and both processors' retired instructions ("Cycles"), the EE hardware's queued DMA
// channels and serial console line ("EE-Hardware") and the IOP's open host files ("hostFiles").
constexpr u32 g_SaveVersion = 0x9a040000;

class StateStream
{
public:
	virtual ~StateStream() = default;
	StateStream(const StateStream&) = delete;
	StateStream& operator=(const StateStream&) = delete;

	// The memory images, the BIOS block, the sections and the plug-in blocks, in that order; a saver first reserves
	// room for a whole state (the memory images and 8 MB more) in one allocation. These reach every unit of the
	// machine, so they are plain members defined apart (SaveStateMachine.cpp): a program that freezes one unit links
	// only that unit.
	void FreezeAll();
	void FreezeMainMemory();
	void FreezeBios();
	void FreezeAllSections();
	void FreezePlugins();

	// Saves or loads size bytes at data.
	virtual void Freeze(void* data, int size) = 0;
	virtual bool IsSaving() const = 0;
	bool IsLoading() const { return !IsSaving(); }

	template <typename T>
	void Freeze(T& value)
	{
		Freeze(&value, sizeof(value));
	}

	// A 32-byte tag (the text, zero bytes up to 32): written when saving; when loading, a different tag throws
	// SaveStateLoadError.
	void CheckTag(const char* tag);
	// For writers that fill the buffer themselves: makes room for size bytes at the position when saving (a buffer
	// that is too small grows by half its size at least); when loading, a buffer that ends before throws
	// SaveStateLoadError.
	void PrepBlock(int size);
	u8* GetBlockPtr() { return m_memory.GetPtr(m_idx); }
	void CommitBlock(int size) { m_idx += size; }

	int GetCurrentPos() const { return m_idx; }
	u32 GetVersion() const { return m_version; }
	SafeArray<u8>& GetBuffer() { return m_memory; }

protected:
	explicit StateStream(SafeArray<u8>& buffer) : m_memory(buffer) {}

	// The room a saver makes for the memory images before it writes them.
	static constexpr int MainMemoryRoom = 0x2224000;

	SafeArray<u8>& m_memory; // owned by the caller
	char m_tagspace[32] = {};
	u32 m_version = g_SaveVersion;
	int m_idx = 0;
};

class StateSaver : public StateStream
{
public:
	explicit StateSaver(SafeArray<u8>& buffer) : StateStream(buffer) {}
	void Freeze(void* data, int size) override;
	bool IsSaving() const override { return true; }
	using StateStream::Freeze;
};

class StateLoader : public StateStream
{
public:
	explicit StateLoader(SafeArray<u8>& buffer) : StateStream(buffer) {}
	void Freeze(void* data, int size) override;
	bool IsSaving() const override { return false; }
	using StateStream::Freeze;
};

// Sizes of the memory images as they travel in a state.
struct SaveStateImageSizes
{
	static constexpr u32 EeMain = 0x2000000;
	static constexpr u32 Scratchpad = 0x4000;
	static constexpr u32 EeHwRegs = 0x10000;
	static constexpr u32 IopMain = 0x200000;
	static constexpr u32 IopHwRegs = 0x10000;
	static constexpr u32 Vu0Micro = 0x1000;
	static constexpr u32 Vu0Data = 0x1000;
	static constexpr u32 Vu1Micro = 0x4000;
	static constexpr u32 Vu1Data = 0x4000;
};

// The units' sections of a state (tags "cpuRegs" .. "deci2"), without the BIOS block; SaveStateSections.cpp.
void FreezeMachineSections(StateStream& state);
// After a load of the sections: the EE data-cache table cleared, the 48 TLB entries mapped again, the frame timing
// recomputed.
void ApplyLoadedMachineSections();
