#include "x86/RecUnwind.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace
{
// DWARF register numbers of i386.
constexpr u8 DwEbx = 3, DwEsp = 4, DwEbp = 5, DwEsi = 6, DwEdi = 7, DwEip = 8;
// Call-frame instructions.
constexpr u8 DwCfaDefCfa = 0x0C, DwCfaOffset = 0x80, DwCfaNop = 0x00;
constexpr u8 DwEhPeAbsptr = 0x00;

// Never destroyed: ranges held by other statics unregister themselves at exit,
// possibly after this list would have gone.
std::vector<RecUnwindRange*>& LiveRanges()
{
	static auto* const ranges = new std::vector<RecUnwindRange*>;
	return *ranges;
}
bool s_suspended = false;

class Writer
{
public:
	Writer(u8* out, size_t capacity) : m_out(out), m_capacity(capacity) {}
	void Byte(u8 v)
	{
		if (m_pos < m_capacity)
			m_out[m_pos] = v;
		++m_pos;
	}
	void Word(u32 v)
	{
		for (int i = 0; i < 4; ++i)
			Byte(static_cast<u8>(v >> (i * 8)));
	}
	void PatchWord(size_t at, u32 v)
	{
		for (int i = 0; i < 4; ++i)
			if (at + i < m_capacity)
				m_out[at + i] = static_cast<u8>(v >> (i * 8));
	}
	// Pads with DW_CFA_nop to a multiple of 4 from the record's start and writes its length.
	void EndRecord(size_t start)
	{
		while ((m_pos - start) % 4)
			Byte(DwCfaNop);
		PatchWord(start, static_cast<u32>(m_pos - start - 4));
	}
	size_t Pos() const { return m_pos; }

private:
	u8* m_out;
	size_t m_capacity;
	size_t m_pos = 0;
};
} // namespace

size_t recBuildFrameData(uptr begin, uptr end, RecFrameKind kind, u8* out, size_t capacity)
{
	Writer w(out, capacity);

	// CIE: the rules at the first instruction are those of a call (CFA = ESP + 4, EIP at CFA - 4).
	const size_t cie = w.Pos();
	w.Word(0);   // length, patched
	w.Word(0);   // CIE id
	w.Byte(1);   // version
	w.Byte('z'); // augmentation "zR"
	w.Byte('R');
	w.Byte(0);
	w.Byte(1);     // code alignment
	w.Byte(0x7C);  // data alignment -4 (SLEB128)
	w.Byte(DwEip); // return address column
	w.Byte(1);     // augmentation data length
	w.Byte(DwEhPeAbsptr);
	w.Byte(DwCfaDefCfa);
	w.Byte(DwEsp);
	w.Byte(4);
	w.Byte(DwCfaOffset | DwEip);
	w.Byte(1);
	w.EndRecord(cie);

	// FDE: the whole range runs with one rule set.
	const size_t fde = w.Pos();
	w.Word(0);                               // length, patched
	w.Word(static_cast<u32>(fde + 4 - cie)); // distance back to the CIE
	w.Word(static_cast<u32>(begin));         // initial location
	w.Word(static_cast<u32>(end - begin));   // address range
	w.Byte(0);                               // augmentation data length
	if (kind == RecFrameKind::IopFrame)
	{
		w.Byte(DwCfaDefCfa);
		w.Byte(DwEsp);
		w.Byte(16);
		w.Byte(DwCfaOffset | DwEip);
		w.Byte(1); // CFA - 4
		w.Byte(DwCfaOffset | DwEdi);
		w.Byte(2); // CFA - 8
		w.Byte(DwCfaOffset | DwEsi);
		w.Byte(3); // CFA - 12
		w.Byte(DwCfaOffset | DwEbx);
		w.Byte(4); // CFA - 16
		w.EndRecord(fde);
		w.Word(0); // terminator
		return w.Pos();
	}
	w.Byte(DwCfaDefCfa);
	w.Byte(DwEbp);
	w.Byte(8);
	w.Byte(DwCfaOffset | DwEip);
	w.Byte(1); // CFA - 4
	w.Byte(DwCfaOffset | DwEbp);
	w.Byte(2); // CFA - 8
	if (kind == RecFrameKind::EnterExit)
	{
		w.Byte(DwCfaOffset | DwEbx);
		w.Byte(3); // CFA - 12
		w.Byte(DwCfaOffset | DwEsi);
		w.Byte(4); // CFA - 16
		w.Byte(DwCfaOffset | DwEdi);
		w.Byte(5); // CFA - 20
	}
	w.EndRecord(fde);

	w.Word(0); // terminator
	return w.Pos();
}

RecUnwindRange::RecUnwindRange(uptr begin, uptr end, RecFrameKind kind) : m_begin(begin), m_end(end)
{
	m_size = recBuildFrameData(begin, end, kind, nullptr, 0);
	m_data = std::make_unique<u8[]>(m_size);
	recBuildFrameData(begin, end, kind, m_data.get(), m_size);
	if (!s_suspended)
		__register_frame(m_data.get());
	LiveRanges().push_back(this);
}

RecUnwindRange::~RecUnwindRange()
{
	if (!s_suspended)
		__deregister_frame(m_data.get());
	auto& live = LiveRanges();
	live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void recUnwindSuspendAll()
{
	if (s_suspended)
		return;
	for (RecUnwindRange* r : LiveRanges())
		__deregister_frame(const_cast<u8*>(r->FrameData()));
	s_suspended = true;
}

void recUnwindResumeAll()
{
	if (!s_suspended)
		return;
	s_suspended = false;
	for (RecUnwindRange* r : LiveRanges())
		__register_frame(const_cast<u8*>(r->FrameData()));
}
