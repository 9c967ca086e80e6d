#pragma once

// The options dialog (control numbers are its control ids) and the rule by which its OK turns the boxes into
// settings.

#include "Utilities/Types.h"

#include "BriselPlugin.h"

extern const char* const BriselOptionsTitle;
extern const char* const BriselAboutTitle;

enum BriselControl : int
{
	BriselId_Ok = 1,
	BriselId_Cancel = 2,
	BriselId_Defaults = 3,
	BriselId_Interlace = 1017,
	BriselId_CaptureAvi = 1018,
	BriselId_Fullscreen = 1019,
	BriselId_Widescreen = 1020,
	BriselId_SnapshotBmp = 1021,
	BriselId_Bilinear = 1025,
	BriselId_Size640 = 1026, // 1026-1032: the seven window sizes
	BriselId_Wireframe = 1034,
	BriselId_OrOfIds = 1045,
	BriselId_ComputeOr = 1048,
	BriselId_Aa0 = 2000, // 2000-2004: none, 2x, 4x, 8x, 16x
	BriselId_AboutText = 1100,
};

// A game-option box: its control, the bit it stands for, its label (the bit in hexadecimal) and its hint.
struct GameOptionBox
{
	int id;
	u32 bit;
	const char* label;
	const char* hint;
};
extern const GameOptionBox GameOptionBoxes[25];

// What the boxes hold when OK is pressed.
struct OptionsChoice
{
	int interlace; // 0 unchecked, 1 checked, 2 the third state
	bool bilinear;
	int antialiasing; // the checked radio button, -1 for none
	bool wireframe, captureAvi, fullscreen, snapshotBmp;
	int sizeIndex; // the checked size button, -1 for none
	u32 advancedOptions;
};

// The settings OK makes of the boxes, from those the dialog opened with.
BriselSettings ApplyOptionsChoice(const BriselSettings& opened, const OptionsChoice& choice);
