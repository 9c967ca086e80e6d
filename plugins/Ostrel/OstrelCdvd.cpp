// Ostrel's CDVD exports over the image layer: one current image, one block-dump writer, one read buffer.
//
// The host calls the reading and information exports on its core thread, CDVDconfigure and CDVDabout on its GUI
// thread. CDVDopen may need the open-file dialog or a message box; those run on the GUI thread (OstrelDialogs).

#include "OstrelConfig.h"
#include "OstrelDialogs.h"

#include "IsoImage.h"
#include "PluginInterface.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
IsoImage* currentImage = nullptr;
IsoImage* dumpWriter = nullptr;
uint8_t readBuffer[IsoRawBufferSize];
uint8_t* readPointer = nullptr;
int32_t diskType = 0;
char lastImagePath[OstrelPathSize];

// The dual-layer search's result: -1 not searched, -2 searched without result, else layer 1's first block +
// 0x2FFFF. It belongs to the image it was searched on and is forgotten when another image is opened.
int32_t layer1Start = -1;
std::string layer1Image;

uint8_t Bcd(uint32_t value)
{
	return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

void Msf(uint32_t n, uint8_t* out)
{
	out[0] = Bcd(n / 4500);
	out[1] = Bcd((n / 75) % 60);
	out[2] = Bcd(n % 75);
}

void CloseImages()
{
	isoClose(currentImage);
	currentImage = nullptr;
	isoClose(dumpWriter);
	dumpWriter = nullptr;
}

// The dump's name: the image's file name without folder and extension, then ".dump", in the current folder.
std::string DumpName(const char* imagePath)
{
	std::string name = imagePath;
	const size_t slash = name.find_last_of('/');
	if (slash != std::string::npos)
		name.erase(0, slash + 1);
	const size_t dot = name.find_last_of('.');
	if (dot != std::string::npos && dot > 0)
		name.erase(dot);
	return name + ".dump";
}

// Looks for the second layer's volume descriptor around the middle of the image, alternating down and up.
void SearchLayer1()
{
	std::printf("CDVD: searching for layer1...");
	std::fflush(stdout);
	uint8_t buffer[IsoRawBufferSize];
	const int32_t s = (currentImage->blocks / 2) & ~15;
	int32_t down = s, up = s;
	const int32_t at = currentImage->blockofs;
	for (int32_t i = 0; i < s - 16; i += 16, up += 16, down -= 16)
	{
		int32_t hit = -1;
		if (isoReadBlock(uint32_t(down), currentImage, buffer) == 0 && std::memcmp(buffer + at + 1, "CD001", 5) == 0)
			hit = down;
		else if (isoReadBlock(uint32_t(up), currentImage, buffer) == 0 && std::memcmp(buffer + at + 1, "CD001", 5) == 0)
			hit = up;
		if (hit < 0)
			continue;
		if (buffer[at] != 1)
		{
			std::fprintf(stderr, "(HarboOstrel): Invalid partition type on layer 1!? (type=0x%x)", buffer[at]);
			std::fflush(stderr);
		}
		std::printf("(HarboOstrel): found at 0x%8.8x\n", hit);
		layer1Start = hit + 0x2FFFF;
		return;
	}
	std::printf("(HarboOstrel): Couldn't find second layer on dual layer... ignoring\n");
	layer1Start = -2;
}

void SingleLayerToc(uint8_t* toc)
{
	std::memset(toc, 0, 2048);
	const uint8_t head[6] = {0x04, 0x02, 0xF2, 0x00, 0x86, 0x72};
	std::memcpy(toc, head, 6);
	toc[17] = 0x03;
}
} // namespace

uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_CDVD;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	return "REVARER";
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return 0x50009;
}

int32_t TV_CALLBACK CDVDinit()
{
	std::memset(lastImagePath, 0, sizeof(lastImagePath));
	return 0;
}

void TV_CALLBACK CDVDshutdown()
{
	std::memset(lastImagePath, 0, sizeof(lastImagePath));
}

void TV_CALLBACK CDVDsetSettingsDir(const char* folder)
{
	OstrelSetSettingsFolder(folder);
}

int32_t TV_CALLBACK CDVDopen(const char* path)
{
	// An image still open (the host skipped CDVDclose) is given up first.
	CloseImages();

	LoadConfig();
	if (path)
	{
		if (std::strlen(path) > IsoMaxPathLength)
			return -1;
		OstrelSetPath(IsoFile, path);
	}
	if (!IsoFile[0])
		OstrelSetPath(IsoFile, lastImagePath);
	if (!IsoFile[0])
	{
		if (!ChooseImageFile(true))
			return 1;
		// The chosen file is for this run only: the settings keep no image, lastImagePath carries it on.
		char chosen[OstrelPathSize];
		std::memcpy(chosen, IsoFile, sizeof(chosen));
		std::memset(IsoFile, 0, sizeof(IsoFile));
		SaveConfig();
		std::memcpy(IsoFile, chosen, sizeof(chosen));
	}

	currentImage = isoOpen(IsoFile);
	if (!currentImage)
	{
		if (isoOpenFailure()[0])
			ShowMessage("Error loading %s\n%s\n", IsoFile, isoOpenFailure());
		else
			ShowMessage("Error loading %s\n", IsoFile);
		return -1;
	}
	if (layer1Image != IsoFile)
	{
		layer1Start = -1;
		layer1Image = IsoFile;
	}
	diskType = currentImage->type == ISOTYPE_DVD ? 0x14 : currentImage->type == ISOTYPE_AUDIO ? 0xFD : 0x12;

	if (BlockDump)
	{
		const std::string name = DumpName(IsoFile);
		dumpWriter = isoCreate(name.c_str(), IMG_BLOCK_DUMP);
		if (dumpWriter)
			isoWriteHeader(dumpWriter, currentImage->blockofs, currentImage->blocksize, currentImage->blocks);
	}
	return 0;
}

void TV_CALLBACK CDVDclose()
{
	if (!currentImage)
		return;
	std::memcpy(lastImagePath, IsoFile, sizeof(lastImagePath));
	CloseImages();
}

int32_t TV_CALLBACK CDVDreadTrack(uint32_t lsn, int32_t mode)
{
	if (!currentImage)
		return -1;
	if (static_cast<int32_t>(lsn) < 0)
		lsn += static_cast<uint32_t>(currentImage->blocks);
	// A block that cannot be read is a failed read (the host retries or reports it), and no dump record.
	if (isoReadBlock(lsn, currentImage, readBuffer) == -1)
		return -1;
	if (dumpWriter)
		isoWriteBlock(lsn, readBuffer, dumpWriter);
	switch (mode)
	{
		case CdvdReadMode_2340: readPointer = readBuffer + 12; break;
		case CdvdReadMode_2328:
		case CdvdReadMode_2048: readPointer = readBuffer + 24; break;
		default: readPointer = readBuffer; break;
	}
	return 0;
}

uint8_t* TV_CALLBACK CDVDgetBuffer()
{
	return readPointer;
}

int32_t TV_CALLBACK CDVDreadSubQ(uint32_t lsn, CdvdSubQ* subq)
{
	if (!currentImage)
		return -1;
	uint8_t track[3], disc[3];
	Msf(lsn + 150, track);
	Msf(lsn + 300, disc);
	subq->ctrl_addr = 0x14;
	subq->track = 1;
	subq->index = 1;
	subq->trackM = track[0];
	subq->trackS = track[1];
	subq->trackF = track[2];
	subq->zero = 0;
	subq->discM = disc[0];
	subq->discS = disc[1];
	subq->discF = disc[2];
	return 0;
}

int32_t TV_CALLBACK CDVDgetTN(CdvdTrackNumbers* buffer)
{
	buffer->first = 1;
	buffer->last = 1;
	return 0;
}

int32_t TV_CALLBACK CDVDgetTD(uint8_t track, CdvdTrackDescriptor* buffer)
{
	if (!currentImage)
		return -1;
	if (track == 0)
		buffer->lsn = static_cast<uint32_t>(currentImage->blocks);
	else
	{
		buffer->lsn = 0;
		buffer->type = 0x41;
	}
	return 0;
}

int32_t TV_CALLBACK CDVDgetTOC(void* toc)
{
	if (!currentImage)
		return -1;
	auto* t = static_cast<uint8_t*>(toc);
	switch (diskType)
	{
		case 0x10:
		case 0x11:
		case 0x12:
		case 0x13:
		case 0xFD:
		{
			std::memset(t, 0, 1024);
			const uint32_t n = static_cast<uint32_t>(currentImage->blocks) + 150;
			t[0] = 0x41;
			t[2] = 0xA0;
			t[7] = 1;
			t[12] = 0xA1;
			t[17] = 1;
			t[22] = 0xA2;
			t[27] = Bcd(n / 4500);
			t[28] = Bcd((n / 75) % 60);
			t[40] = 0x41;
			t[42] = 1;
			t[47] = 0;
			t[48] = 2;
			t[49] = 0;
			return 0;
		}
		case 0x14:
		case 0xFE:
		{
			if (layer1Start == -2 || currentImage->blocks < 0x300000)
			{
				SingleLayerToc(t);
				return 0;
			}
			std::memset(t, 0, 2048);
			const uint8_t head[6] = {0x24, 0x02, 0xF2, 0x00, 0x41, 0x95};
			std::memcpy(t, head, 6);
			t[14] = 0x60;
			t[17] = 0x03;
			if (layer1Start == -1)
				SearchLayer1();
			if (layer1Start < 0)
			{
				SingleLayerToc(t);
				return 0;
			}
			t[20] = static_cast<uint8_t>(layer1Start >> 24);
			t[21] = static_cast<uint8_t>(layer1Start >> 16);
			t[22] = static_cast<uint8_t>(layer1Start >> 8);
			t[23] = static_cast<uint8_t>(layer1Start);
			return 0;
		}
		default: return -1;
	}
}

int32_t TV_CALLBACK CDVDgetDiskType()
{
	return diskType;
}

int32_t TV_CALLBACK CDVDgetTrayStatus()
{
	return 0;
}

int32_t TV_CALLBACK CDVDctrlTrayOpen()
{
	return 0;
}

int32_t TV_CALLBACK CDVDctrlTrayClose()
{
	return 0;
}

int32_t TV_CALLBACK CDVDtest()
{
	if (!IsoFile[0])
		return 0;
	IsoImage* trial = isoOpen(IsoFile);
	if (!trial)
		return -1;
	isoClose(trial);
	return 0;
}

void TV_CALLBACK CDVDconfigure()
{
	ShowSettingsDialog();
}

void TV_CALLBACK CDVDabout()
{
	ShowAboutBox();
}
