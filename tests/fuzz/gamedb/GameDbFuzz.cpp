// The game database reader: any bytes as "GameIndex.dbf", then the written form read back. Writing what was read
// and reading it again must give the same written form (a record, header or block that does not survive its own
// save would be lost or changed by the settings dialog's next save).

#include "FuzzSupport.h"

#include "GameDatabase.h"

#include <wx/mstream.h>

#include <cstdlib>
#include <string>

namespace
{
std::string Written(const GameIndexDatabase& db)
{
	wxMemoryOutputStream out;
	db.WriteTo(out);
	std::string text(out.GetLength(), '\0');
	out.CopyTo(text.data(), text.size());
	return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	GameIndexDatabase first(L"/nonexistent");
	first.LoadFromText(reinterpret_cast<const char*>(data), size);
	if (first.GameCount() > first.StoredCount())
		std::abort();
	const std::string written = Written(first);

	GameIndexDatabase second(L"/nonexistent");
	second.LoadFromText(written.data(), written.size());
	if (second.StoredCount() != first.StoredCount() || second.GameCount() != first.GameCount() ||
		second.GetHeader() != first.GetHeader() || Written(second) != written)
		std::abort();
	return 0;
}
