#include "Utilities/FastFormat.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>

#include <wx/strconv.h>

#include "Utilities/TlsVariable.h"

namespace
{
// Largest text the builders grow for: bytes for narrow text, characters for wide text.
constexpr size_t MaxFormatLength = 524288;

// Constant-initialised, so it reads false to any static constructor that runs before the pool exists.
bool s_poolReady = false;

class FormatBufferVariable final : public Threading::BaseTlsVariable<FastFormatBuffers>
{
public:
	FormatBufferVariable() { s_poolReady = HasKey(); }
	~FormatBufferVariable() override { s_poolReady = false; }
};

FormatBufferVariable s_formatBuffers;

// Narrow text inside the program is UTF-8, whatever locale the process runs in: the C formatters convert
// between narrow and wide arguments through this locale.
locale_t FormatLocale()
{
	static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
	return utf8;
}

class ScopedFormatLocale
{
public:
	ScopedFormatLocale() : m_previous(FormatLocale() ? uselocale(FormatLocale()) : nullptr) {}
	~ScopedFormatLocale()
	{
		if (m_previous)
			uselocale(m_previous);
	}
	ScopedFormatLocale(const ScopedFormatLocale&) = delete;
	ScopedFormatLocale& operator=(const ScopedFormatLocale&) = delete;

private:
	locale_t m_previous;
};

FastFormatBuffer& NewHeapBuffer()
{
	FastFormatBuffer* buffer = new (std::nothrow) FastFormatBuffer(FastFormatBuffers::HeapBufferSize);
	if (!buffer)
		throw Exception::OutOfMemory(L"ScopedAlignedAlloc");
	return *buffer;
}
} // namespace

// --------------------------------------------------------------------------------------------
FastFormatBuffers::FastFormatBuffers()
{
	for (FastFormatBuffer& buffer : m_buffers)
		buffer.Alloc(PoolBufferSize);
}

bool FastFormatBuffers::IsPoolReady()
{
	return s_poolReady;
}

int FastFormatBuffers::GetUseCount()
{
	return s_poolReady ? s_formatBuffers->m_used : 0;
}

FastFormatBuffer& FastFormatBuffers::Acquire(bool& fromHeap)
{
	if (s_poolReady)
	{
		FastFormatBuffers& pool = *s_formatBuffers;
		if (pool.m_used < PoolCount)
		{
			fromHeap = false;
			return pool.m_buffers[pool.m_used++];
		}
	}
	fromHeap = true;
	return NewHeapBuffer();
}

void FastFormatBuffers::Release(FastFormatBuffer& buffer, bool fromHeap)
{
	if (fromHeap)
	{
		delete &buffer;
		return;
	}
	if (s_poolReady)
	{
		FastFormatBuffers& pool = *s_formatBuffers;
		if (pool.m_used > 0)
			--pool.m_used;
	}
}

// --------------------------------------------------------------------------------------------
FastFormatNarrow::FastFormatNarrow() : m_dest(FastFormatBuffers::Acquire(m_deleteDest))
{
	m_dest.GetPtr()[0] = 0;
}

FastFormatNarrow::~FastFormatNarrow()
{
	FastFormatBuffers::Release(m_dest, m_deleteDest);
}

FastFormatNarrow& FastFormatNarrow::Write(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	WriteV(fmt, args);
	va_end(args);
	return *this;
}

FastFormatNarrow& FastFormatNarrow::WriteV(const char* fmt, va_list args)
{
	ScopedFormatLocale locale;
	const size_t len = std::strlen(m_dest.GetPtr());
	for (;;)
	{
		const size_t size = m_dest.GetSize();
		va_list ap;
		va_copy(ap, args);
		const int result = std::vsnprintf(m_dest.GetPtr(len), size - len, fmt, ap);
		va_end(ap);
		m_dest.GetPtr()[size - 1] = 0;

		// vsnprintf reports the full length of a text that does not fit; a negative result is a real
		// failure (an unconvertible wide argument) that no bigger buffer would cure.
		if (result < 0)
		{
			m_dest.GetPtr()[len] = 0;
			break;
		}
		if (size >= MaxFormatLength)
			break;
		const size_t needed = len + static_cast<size_t>(result);
		if (needed < size)
			break;
		m_dest.Resize(needed + 128);
	}
	return *this;
}

void FastFormatNarrow::Clear()
{
	m_dest.GetPtr()[0] = 0;
}

bool FastFormatNarrow::IsEmpty() const
{
	return m_dest.GetPtr()[0] == 0;
}

const char* FastFormatNarrow::c_str() const
{
	return m_dest.GetPtr();
}

// --------------------------------------------------------------------------------------------
FastFormatWide::FastFormatWide() : m_dest(FastFormatBuffers::Acquire(m_deleteDest))
{
	GetChars()[0] = 0;
}

FastFormatWide::~FastFormatWide()
{
	FastFormatBuffers::Release(m_dest, m_deleteDest);
}

wxChar* FastFormatWide::GetChars() const
{
	return reinterpret_cast<wxChar*>(m_dest.GetPtr());
}

size_t FastFormatWide::GetCapacity() const
{
	return m_dest.GetSize() / sizeof(wxChar);
}

FastFormatWide& FastFormatWide::Write(const wxChar* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	WriteV(fmt, args);
	va_end(args);
	return *this;
}

FastFormatWide& FastFormatWide::Write(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	WriteV(fmt, args);
	va_end(args);
	return *this;
}

FastFormatWide& FastFormatWide::WriteV(const wxChar* fmt, va_list args)
{
	ScopedFormatLocale locale;
	for (;;)
	{
		const size_t capacity = GetCapacity();
		wxChar* chars = GetChars();
		va_list ap;
		va_copy(ap, args);
		errno = 0;
		const int result = std::vswprintf(chars + m_Length, capacity - m_Length, fmt, ap);
		const int error = errno;
		va_end(ap);
		chars[capacity - 1] = 0;

		// vswprintf returns the length only when the text fitted.
		if (result >= 0)
		{
			m_Length += static_cast<size_t>(result);
			break;
		}

		// A text that does not fit leaves errno alone; anything else (EILSEQ from a narrow argument that
		// is not UTF-8, EINVAL, ENOMEM...) is a failure that growing cannot cure: drop this call's output.
		if (error != 0 && error != E2BIG && error != ERANGE)
		{
			chars[m_Length] = 0;
			break;
		}

		// Cut at the buffer's end; the formatter filled the room before giving up.
		if (capacity >= MaxFormatLength)
		{
			m_Length = capacity - 1;
			break;
		}

		const size_t estimate = capacity + capacity / 4;
		m_dest.Resize((m_Length + estimate) * sizeof(wxChar) + 256);
	}
	return *this;
}

FastFormatWide& FastFormatWide::WriteV(const char* fmt, va_list args)
{
	FastFormatNarrow narrow;
	narrow.WriteV(fmt, args);
	AppendConverted(narrow.c_str());
	return *this;
}

void FastFormatWide::AppendConverted(const char* utf8)
{
	// The conversion writes straight into the buffer; text that is not valid UTF-8 is taken byte by byte.
	const wxMBConv* conv = &wxConvUTF8;
	size_t converted = conv->ToWChar(nullptr, 0, utf8);
	if (converted == wxCONV_FAILED)
	{
		conv = &wxConvISO8859_1;
		converted = conv->ToWChar(nullptr, 0, utf8);
		if (converted == wxCONV_FAILED)
			return;
	}
	// The count includes the terminator.
	const size_t neededBytes = (converted + m_Length) * sizeof(wxChar) + 128;
	if (m_dest.GetSize() < neededBytes)
		m_dest.Resize(neededBytes);
	conv->ToWChar(GetChars() + m_Length, converted, utf8);
	m_Length += converted - 1;
}

void FastFormatWide::Clear()
{
	m_Length = 0;
	GetChars()[0] = 0;
}

bool FastFormatWide::IsEmpty() const
{
	return GetChars()[0] == 0;
}

FastFormatWide& FastFormatWide::ToUpper()
{
	wxChar* chars = GetChars();
	const locale_t utf8 = FormatLocale();
	for (size_t i = 0; i < m_Length; ++i)
		chars[i] = utf8 ? towupper_l(chars[i], utf8) : towupper(chars[i]);
	return *this;
}

const wxChar* FastFormatWide::c_str() const
{
	return GetChars();
}

wxString FastFormatWide::GetString() const
{
	return wxString(GetChars(), m_Length);
}

wxString FastFormatWide::operator+(const wxString& right) const
{
	return GetString() + right;
}

wxString FastFormatWide::operator+(const wxChar* right) const
{
	return GetString() + right;
}

wxString operator+(const wxString& left, const FastFormatWide& right)
{
	return left + right.GetString();
}
