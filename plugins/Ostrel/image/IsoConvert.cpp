// Compressing an image into "Z V2" or bzip2 form, and decompressing one back into a plain image.
//
// Both run on the GUI thread inside the modal settings dialog: after every block they move the progress bar and
// dispatch the thread's window messages, through which the stop button sets the stop flag. A stopped conversion
// keeps what it has written and shows no message box; every failure does show one.

#include "IsoConvert.h"

#include "IsoImage.h"

#include <cstdio>
#include <cstring>

namespace
{
struct ImageCloser
{
	IsoImage*& image;
	~ImageCloser()
	{
		isoClose(image);
		image = nullptr;
	}
};

bool FileExists(const std::string& path)
{
	const IsoFileHandle file = isoFileOpenRead(path.c_str());
	isoFileClose(file);
	return file != IsoNoFile;
}

// Why isoCreate refused an output, for the message box.
std::string CreateFailure(const std::string& output, bool withIndex)
{
	if (output.size() > IsoMaxPathLength || (withIndex && output.size() + 4 > IsoMaxPathLength))
		return "the name " + output + " is too long";
	if (withIndex && FileExists(output + ".DAT"))
		return output + ".DAT already exists";
	return "cannot create " + output;
}

enum class Outcome
{
	Done,
	Failed,
	Stopped,
};

// Copies every block of `source` into `output`, keeping the dialog alive between blocks.
Outcome CopyBlocks(ConversionUi& ui, IsoImage* source, IsoImage* output, bool announceBlocks, int32_t& block)
{
	uint8_t buffer[IsoRawBufferSize];
	for (block = 0; block < source->blocks; ++block)
	{
		if (announceBlocks)
		{
			std::printf("block %d \r", block);
			std::fflush(stdout);
		}
		// As stored: the sector headers a CD image's reads are given belong to what the machine sees, not to
		// the file.
		if (isoReadBlockStored(static_cast<uint32_t>(block), source, buffer) == -1 ||
			isoWriteBlock(static_cast<uint32_t>(block), buffer, output) == -1)
			return Outcome::Failed;
		ui.SetProgress(static_cast<int>(int64_t(block) * 100 / source->blocks));
		ui.Pump();
		if (ui.StopRequested())
		{
			++block;
			return Outcome::Stopped;
		}
	}
	return Outcome::Done;
}
} // namespace

void CompressImage(ConversionUi& ui)
{
	const std::string path = ui.PathText();
	ui.StoreImagePath(path);
	const bool zlib = ui.Method() == 0;
	const int32_t kind = zlib ? IMG_ZLIB_BLOCKS : IMG_BZIP2_CHUNKS;
	const std::string outputPath = path + (zlib ? ".Z2" : IsoBzip2Extension);

	IsoImage* source = isoOpen(path.c_str());
	if (!source)
	{
		ui.ShowMessage("Error compressing iso image: cannot open " + path);
		return;
	}
	ImageCloser closeSource{source};
	IsoImage* output = isoCreate(outputPath.c_str(), kind);
	if (!output)
	{
		ui.ShowMessage("Error compressing iso image: " + CreateFailure(outputPath, true));
		return;
	}
	ImageCloser closeOutput{output};
	if (isoWriteHeader(output, source->blockofs, source->blocksize, source->blocks) == -1)
	{
		ui.ShowMessage("Error compressing iso image: cannot write to " + outputPath);
		return;
	}

	ui.EnableButtons(false);
	ui.ClearStop();
	int32_t block = 0;
	const Outcome outcome = CopyBlocks(ui, source, output, false, block);
	const int32_t blocks = source->blocks;
	isoClose(source);
	source = nullptr;
	isoClose(output);
	output = nullptr;
	if (outcome != Outcome::Stopped)
		ui.SetPathText(outputPath);
	ui.EnableButtons(true);

	if (outcome == Outcome::Stopped)
		std::printf("Compression stopped after %d of %d blocks; %s keeps what was written\n", block, blocks,
					outputPath.c_str());
	else if (outcome == Outcome::Failed)
		ui.ShowMessage("Error compressing iso image");
	else
		ui.ShowMessage("Iso image compressed OK");
}

void DecompressImage(ConversionUi& ui)
{
	const std::string path = ui.PathText();
	ui.StoreImagePath(path);

	IsoImage* source = isoOpen(path.c_str());
	if (!source)
	{
		ui.ShowMessage("Error decompressing iso image: cannot open " + path);
		return;
	}
	ImageCloser closeSource{source};

	size_t strip = 0;
	if (source->kind & IMG_ZLIB_INDEXED)
		strip = 2;
	else if (source->kind & (IMG_ZLIB_BLOCKS | IMG_BZIP2_CHUNKS))
		strip = 3;
	if (strip == 0 || path.size() <= strip)
	{
		char text[512];
		std::snprintf(text, sizeof(text), "%s is not a compressed image", path.c_str());
		ui.ShowMessage(text);
		return;
	}
	const std::string outputPath = path.substr(0, path.size() - strip);

	IsoImage* output = isoCreate(outputPath.c_str(), 0);
	if (!output)
	{
		ui.ShowMessage("Error decompressing iso image: " + CreateFailure(outputPath, false));
		return;
	}
	ImageCloser closeOutput{output};
	// A plain image gets no header; the values give the output its layout.
	isoWriteHeader(output, source->blockofs, source->blocksize, source->blocks);

	ui.EnableButtons(false);
	ui.ClearStop();
	int32_t block = 0;
	const Outcome outcome = CopyBlocks(ui, source, output, true, block);
	const int32_t blocks = source->blocks;
	if (outcome != Outcome::Stopped)
		ui.SetPathText(outputPath);
	isoClose(source);
	source = nullptr;
	isoClose(output);
	output = nullptr;
	ui.EnableButtons(true);

	if (outcome == Outcome::Stopped)
		std::printf("Decompression stopped after %d of %d blocks; %s keeps what was written\n", block, blocks,
					outputPath.c_str());
	else if (outcome == Outcome::Failed)
		ui.ShowMessage("Error decompressing iso image");
	else
		ui.ShowMessage("Iso image decompressed OK");
}
