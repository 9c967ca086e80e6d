// SIO2 and SIO command sequences against memory cards in files: sub-command lists, command bytes through the
// FIFO, control writes, reply reads and SIO's own registers, in any order, with the multitaps on or off. The
// cards are files in a private temporary folder (a PS2 card of 64 sectors in port 0, a PS1 card file with its
// header in port 1); whatever the guest sends, neither file may change its size, and no reply may be read or
// written outside SIO's and SIO2's buffers.
//
// Input: byte 0 sets the multitaps (bits 0 and 1) and the card ejection after a state load (bit 2); then
// operations, each an opcode byte and its operands:
//   0 SIO2 CTRL (4 bytes)       1 SEND3[n] (1 + 4 bytes)    2 SEND1/SEND2[n] (1 + 4 bytes)
//   3 FIFO bytes (count, bytes) 4 FIFO reads (count)        5 RECV1/RECV3 reads
//   6 SIO control (2 bytes)     7 SIO bytes (count, bytes)  8 SIO reads (count)

#include "FuzzSupport.h"

#include "Config.h"
#include "IOP/IopHw.h"
#include "IOP/McdFile.h"
#include "IOP/Sio.h"
#include "IOP/Sio2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{
struct Card
{
	std::string path;
	std::vector<u8> bytes;
};

// The folder and its cards, removed when the program ends.
struct Cards
{
	std::filesystem::path folder;
	Card cards[2];
	McdCardApi* component = nullptr;

	Cards()
	{
		std::string pattern = (std::filesystem::temp_directory_path() / "tavri-sio-fuzz-XXXXXX").string();
		if (!mkdtemp(pattern.data()))
			std::abort();
		folder = pattern;
		cards[0] = {(folder / "Mcd001.ps2").string(), std::vector<u8>(64 * mcdSectorSize)};
		cards[1] = {(folder / "Mcd002.mcd").string(), std::vector<u8>(131136)};
		for (size_t i = 0; i < cards[0].bytes.size(); ++i)
			cards[0].bytes[i] = static_cast<u8>(i % 251); // no page reads as erased
		std::memset(cards[1].bytes.data(), 0xff, cards[1].bytes.size());
		for (u32 slot = 0; slot < 2; ++slot)
		{
			Restore(slot);
			mcdSlotSettings[slot].path = wxString::FromUTF8(cards[slot].path);
			mcdSlotSettings[slot].enabled = true;
		}
		EmuConfig.MultitapPort0_Enabled = false;
		EmuConfig.MultitapPort1_Enabled = false;
		component = FileMcd.newInstance(8);
		component->open(component, nullptr);
		mcdActiveCard = component;
	}
	~Cards()
	{
		mcdActiveCard = nullptr;
		component->close(component);
		FileMcd.deleteInstance(component);
		std::error_code ec;
		std::filesystem::remove_all(folder, ec);
	}

	// The card's bytes as they were, written in place (the component keeps its file open).
	void Restore(u32 slot)
	{
		const int fd = open(cards[slot].path.c_str(), O_WRONLY | O_CREAT, 0644);
		if (fd < 0 || pwrite(fd, cards[slot].bytes.data(), cards[slot].bytes.size(), 0) !=
						  static_cast<ssize_t>(cards[slot].bytes.size()))
			std::abort();
		close(fd);
	}
	void CheckSizes() const
	{
		for (const Card& card : cards)
		{
			struct stat st;
			if (stat(card.path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != card.bytes.size())
			{
				std::fprintf(stderr, "card file %s changed its size\n", card.path.c_str());
				std::abort();
			}
		}
	}
};

constexpr u32 Page8 = 0x1f808000;

struct Reader
{
	const uint8_t* data;
	size_t left;
	bool Byte(u8& v)
	{
		if (!left)
			return false;
		v = *data++;
		--left;
		return true;
	}
	bool Word(u32& v)
	{
		if (left < 4)
			return false;
		std::memcpy(&v, data, 4);
		data += 4;
		left -= 4;
		return true;
	}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	if (size < 1)
		return 0;
	static Cards cards;
	cards.Restore(0);
	cards.Restore(1);
	EmuConfig.MultitapPort0_Enabled = data[0] & 1;
	EmuConfig.MultitapPort1_Enabled = data[0] & 2;
	EmuConfig.McdEnableEjection = data[0] & 4;
	sioReset();
	std::memset(&sio2, 0, sizeof(sio2));

	Reader in{data + 1, size - 1};
	u8 op, n, b;
	u32 w;
	volatile u32 sink = 0;
	while (in.Byte(op))
	{
		switch (op % 9)
		{
			case 0:
				if (in.Word(w))
					iopHwWrite32Page8(Page8 + 0x268, w);
				break;
			case 1:
				if (in.Byte(n) && in.Word(w))
					iopHwWrite32Page8(Page8 + 0x200 + 4 * (n % 16), w);
				break;
			case 2:
				if (in.Byte(n) && in.Word(w))
					iopHwWrite32Page8(Page8 + 0x240 + 4 * (n % 8), w);
				break;
			case 3:
				if (in.Byte(n))
					while (n-- > 0 && in.Byte(b))
						iopHwWrite8Page8(Page8 + 0x260, b);
				break;
			case 4:
				if (in.Byte(n))
					while (n-- > 0)
						sink = sink + iopHwRead8Page8(Page8 + 0x264);
				break;
			case 5: sink = sink + iopHwRead32Page8(Page8 + 0x26c) + iopHwRead32Page8(Page8 + 0x274); break;
			case 6:
				if (in.Byte(n) && in.Byte(b))
					sioWriteCtrl(static_cast<u16>(n | b << 8));
				break;
			case 7:
				if (in.Byte(n))
					while (n-- > 0 && in.Byte(b))
						sioWriteByte(b, 0);
				break;
			default:
				if (in.Byte(n))
					while (n-- > 0)
						sink = sink + sioReadByte();
				break;
		}
	}
	cards.CheckSizes();
	return 0;
}
