#pragma once

// Savestates: the state stream and its section tags, and the failures of loading a state.
//
// One routine per part of the machine both saves and loads: it hands the stream a series of (address, size)
// blocks, and the stream either appends the bytes to its buffer (StateSaver) or copies the next bytes of the
// buffer into place (StateLoader). Sections are separated by 32-byte text tags checked on load. The stream keeps no
// lengths or checksums of its own: a state is read back by running exactly the same sequence of blocks.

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

// The version word of every state this host writes.
constexpr u32 g_SaveVersion = 0x9a030000;

class StateStream
{
public:
	virtual ~StateStream() = default;
	StateStream(const StateStream&) = delete;
	StateStream& operator=(const StateStream&) = delete;

	// Saves or loads size bytes at data.
	virtual void Freeze(void* data, int size) = 0;
	virtual bool IsSaving() const = 0;
	bool IsLoading() const { return !IsSaving(); }

	template <typename T>
	void Freeze(T& value)
	{
		Freeze(&value, sizeof(value));
	}

	// A 32-byte tag: written when saving; when loading, a different tag throws SaveStateLoadError.
	void CheckTag(const char* tag);
	// For writers that fill the buffer themselves: makes room for size bytes at the position when saving (the
	// buffer grows to exactly position + size); when loading, a buffer that ends before throws SaveStateLoadError.
	void PrepBlock(int size);
	u8* GetBlockPtr() { return m_memory.GetPtr(m_idx); }
	void CommitBlock(int size) { m_idx += size; }

	int GetCurrentPos() const { return m_idx; }
	u32 GetVersion() const { return m_version; }
	SafeArray<u8>& GetBuffer() { return m_memory; }

protected:
	explicit StateStream(SafeArray<u8>& buffer) : m_memory(buffer) {}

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
