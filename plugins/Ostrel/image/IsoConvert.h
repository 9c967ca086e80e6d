#pragma once

// Converting images between plain and compressed form, as the settings dialog starts it. The dialog is reached
// through ConversionUi, so the procedures run the same under any front end (and in tests).

#include <string>

class ConversionUi
{
public:
	virtual ~ConversionUi() = default;
	virtual std::string PathText() = 0; // the path box
	virtual void SetPathText(const std::string& path) = 0;
	virtual void StoreImagePath(const std::string& path) = 0; // into the image path setting
	virtual int Method() = 0;                                 // 0 zlib blocks, any other bzip2 chunks
	virtual void EnableButtons(bool enable) = 0;              // compress and decompress
	virtual void SetProgress(int percent) = 0;
	virtual void Pump() = 0; // dispatches the thread's pending window messages (the stop button among them)
	virtual bool StopRequested() = 0;
	virtual void ClearStop() = 0;
	virtual void ShowMessage(const std::string& text) = 0;
};

// The extension a bzip2 image gets; a dot and two characters, which decompressing strips again.
constexpr const char* IsoBzip2Extension = ".BZ";

void CompressImage(ConversionUi& ui);
void DecompressImage(ConversionUi& ui);
