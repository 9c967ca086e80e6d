#pragma once

// printf-style text building without heap traffic in the common case.
//
// FastFormatNarrow and FastFormatWide build text in scratch buffers lent by the calling thread's
// FastFormatBuffers pool: five 16-byte aligned buffers that start at 512 bytes and only ever grow, lent and
// given back in stack order. A sixth nested builder, or any builder while the pool does not exist (static
// construction before it, static teardown after it), gets a 2048-byte heap buffer instead. A builder must
// be destroyed on the thread that made it. Both format through the C library; the wide builder reads a
// narrow "%s" argument as UTF-8 (a wide argument needs "%ls") and accepts positional ("%1$d") arguments.
//
// tvFormatEngine is the program's own printf engine (see below), independent of the C library.

#include <cstdarg>
#include <string>

#include <wx/string.h>

#include "Utilities/ScopedAlloc.h"
#include "Utilities/Types.h"

using FastFormatBuffer = ScopedAlignedAlloc<char, 16>;

class FastFormatBuffers
{
public:
	static constexpr int PoolCount = 5;
	static constexpr size_t PoolBufferSize = 512;
	static constexpr size_t HeapBufferSize = 2048;

	FastFormatBuffers();
	~FastFormatBuffers() = default;
	FastFormatBuffers(const FastFormatBuffers&) = delete;
	FastFormatBuffers& operator=(const FastFormatBuffers&) = delete;

	// Lends the next pool buffer of the calling thread, or a new heap buffer (fromHeap set) when five are
	// lent already or the pool is not available. Throws Exception::OutOfMemory.
	static FastFormatBuffer& Acquire(bool& fromHeap);
	// Frees a heap buffer; for a pool buffer gives back the most recently lent one.
	static void Release(FastFormatBuffer& buffer, bool fromHeap);

	// Whether the per-thread pool exists (false during static construction before it and teardown after it).
	static bool IsPoolReady();
	// Pool buffers the calling thread has lent out; 0 when the pool is not available.
	static int GetUseCount();

private:
	FastFormatBuffer m_buffers[PoolCount];
	s32 m_used = 0;
};

// --------------------------------------------------------------------------------------------
// Narrow (UTF-8) text builder. Text that outgrows a buffer of 512 KB or more is cut at its end.
class FastFormatNarrow
{
public:
	FastFormatNarrow();
	~FastFormatNarrow();
	FastFormatNarrow(const FastFormatNarrow&) = delete;
	FastFormatNarrow& operator=(const FastFormatNarrow&) = delete;

	// Appends formatted text. A formatting error (an unconvertible wide argument) appends nothing.
	FastFormatNarrow& Write(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
	FastFormatNarrow& WriteV(const char* fmt, va_list args);

	void Clear();
	bool IsEmpty() const;
	const char* c_str() const;
	operator const char*() const { return c_str(); }

	bool IsHeapBuffer() const { return m_deleteDest; }
	size_t GetBufferSize() const { return m_dest.GetSize(); }

protected:
	bool m_deleteDest; // set by the buffer's acquisition, so declared before it
	FastFormatBuffer& m_dest;
};

// --------------------------------------------------------------------------------------------
// Wide text builder. Text that outgrows a buffer of 524288 characters or more is cut at its end.
class FastFormatWide
{
public:
	FastFormatWide();
	~FastFormatWide();
	FastFormatWide(const FastFormatWide&) = delete;
	FastFormatWide& operator=(const FastFormatWide&) = delete;

	// Wide formats. A formatting error (a narrow argument that is not valid UTF-8) appends nothing.
	FastFormatWide& Write(const wxChar* fmt, ...);
	FastFormatWide& WriteV(const wxChar* fmt, va_list args);
	// Narrow formats: the result is taken as UTF-8 and converted.
	FastFormatWide& Write(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
	FastFormatWide& WriteV(const char* fmt, va_list args);

	void Clear();
	bool IsEmpty() const;
	FastFormatWide& ToUpper();

	size_t GetLength() const { return m_Length; }
	const wxChar* c_str() const;
	wxString GetString() const;
	operator wxString() const { return GetString(); }

	wxString operator+(const wxString& right) const;
	wxString operator+(const wxChar* right) const;

	bool IsHeapBuffer() const { return m_deleteDest; }
	size_t GetBufferSize() const { return m_dest.GetSize(); }

protected:
	wxChar* GetChars() const;
	size_t GetCapacity() const;
	void AppendConverted(const char* utf8);

	bool m_deleteDest;
	FastFormatBuffer& m_dest;
	size_t m_Length = 0; // characters, not counting the terminator
};

wxString operator+(const wxString& left, const FastFormatWide& right);

// --------------------------------------------------------------------------------------------
// The program's own printf engine: appends to a narrow string, with the same output on every host.
// Beyond the usual conversions: "L" takes 64-bit integers ("ll" is not a qualifier), "%hs" takes a
// std::string*, "%a" prints four bytes as a dotted address and "%la"/"%lA" six bytes as a hardware
// address, "%n" stores the string's whole length, exponents always have three digits, and rounding is
// half-up. It deliberately carries no printf format attribute.
void tvFormatEngine(std::string& output, const char* format, va_list args);
void tvStringPrintf(std::string& output, const char* format, ...);
// Empty the string (keeping room for 96 characters), then format into it.
void tvStringSetPrintf(std::string& output, const char* format, ...);
void tvStringSetPrintfV(std::string& output, const char* format, va_list args);
