// The SYSTEM.CNF reader over any bytes: lines as the disc gives them, then the boot-path decision.

#include "FuzzSupport.h"

#include "Elf.h"
#include "Utilities/NamedStreams.h"

#include <wx/mstream.h>

#include <memory>

namespace
{
class MemorySystemCnf final : public SystemCnfSource
{
public:
	MemorySystemCnf(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
	void Open() override { m_stream = std::make_unique<wxMemoryInputStream>(m_data, m_size); }
	s64 GetSize() override { return static_cast<s64>(m_size); }
	bool ReadLine(wxString& line) override { return m_stream && ::ReadLine(*m_stream, line); }

private:
	const uint8_t* m_data;
	size_t m_size;
	std::unique_ptr<wxMemoryInputStream> m_stream;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	MemorySystemCnf source(data, size);
	wxString bootPath;
	ReadSystemCnfBootPath(source, bootPath); // never throws
	return 0;
}
