#pragma once

// The IPU's macroblock decoder (MPEG-2 video, with the MPEG-1 escape and inverse quantisation
// rules when IPU_CTRL.MP1 is set) and its colour stage. Every step can stop when the bit window
// lacks bits or the output FIFO lacks room; it then keeps its place in the resumption points of
// ipuCommand and continues at the next run of the command.

#include <cstddef>

#include "IPU/Ipu.h"

// Macroblock modes
constexpr u32 MacroblockIntra = 0x01;
constexpr u32 MacroblockPattern = 0x02;
constexpr u32 MacroblockMotionBackward = 0x04;
constexpr u32 MacroblockMotionForward = 0x08;
constexpr u32 MacroblockQuant = 0x10;
constexpr u32 MacroblockInterlacedDct = 0x20;
constexpr u32 MacroblockFrameMotion = 0x80;

// Saved whole in the "IPU" section; the layout is the state format.
struct alignas(16) IpuDecoder
{
	s16 coefficients[64];  // coefficient (r, c) at 8*p(r) + p(c), p = 0,4,1,5,2,6,3,7; zero between blocks
	u8 nonIntraMatrix[64]; // in the order SETIQ read them (scan order)
	u8 intraMatrix[64];
	struct
	{
		u8 Y[256];
		u8 Cb[64];
		u8 Cr[64];
	} mb8;
	struct
	{
		s16 Y[256];
		s16 Cb[64];
		s16 Cr[64];
	} mb16;
	u8 rgb32[1024]; // 16x16 pixels, R G B A
	u16 rgb16[256];
	u32 outputCount; // 16-byte entries still to write
	u32 outputIndex; // next entry, counted from mb8
	s32 quantizerScale;
	s32 codingType;
	s16 dcPredictor[3]; // Y, Cb, Cr
	u16 _pad0;
	s32 intraDcPrecision;
	s32 pictureStructure;
	s32 frameDctOnly;
	s32 _unused0;
	s32 quantizerScaleType;
	s32 intraVlcFormat;
	s32 _unused1;
	s32 signOffset;
	s32 dither;
	s32 outputFormat;
	u32 macroblockModes;
	s32 dcReset;
	u32 codedBlockPattern;
	u8 alternateScan;
	u8 _pad1[3];
	s32 mpeg1;
};
static_assert(offsetof(IpuDecoder, nonIntraMatrix) == 128);
static_assert(offsetof(IpuDecoder, intraMatrix) == 192);
static_assert(offsetof(IpuDecoder, mb8) == 256);
static_assert(offsetof(IpuDecoder, mb16) == 640);
static_assert(offsetof(IpuDecoder, rgb32) == 1408);
static_assert(offsetof(IpuDecoder, rgb16) == 2432);
static_assert(offsetof(IpuDecoder, outputCount) == 2944);
static_assert(offsetof(IpuDecoder, dcPredictor) == 2960);
static_assert(offsetof(IpuDecoder, intraDcPrecision) == 2968);
static_assert(offsetof(IpuDecoder, signOffset) == 2996);
static_assert(offsetof(IpuDecoder, macroblockModes) == 3008);
static_assert(offsetof(IpuDecoder, alternateScan) == 3020);
static_assert(offsetof(IpuDecoder, mpeg1) == 3024);
// The state format holds 3028 bytes; the alignment only pads the object.
constexpr size_t IpuDecoderStateSize = 3028;
static_assert(sizeof(IpuDecoder) >= IpuDecoderStateSize);

extern IpuDecoder ipuDecoder;
// Macroblock addresses skipped since the last output (not saved).
extern s32 ipuSkippedAddresses;

// --------------------------------------------------------------------------------------------
// Tables
// --------------------------------------------------------------------------------------------

// min(max(i, 0), 255) for i = -384..639, indexed from its middle.
extern u8 ipuClipTable[1024];
inline u8 ipuClip(int v)
{
	return ipuClipTable[v + 384];
}
// Zigzag and alternate scans with every entry already at its permuted place in the coefficient
// block.
extern u8 ipuZigzagScan[64];
extern u8 ipuAlternateScan[64];

void ipuBuildTables();

// Maps a 5-bit quantiser scale code (linear or non-linear).
s32 ipuMapQuantizerScale(u32 code, bool nonLinear);

// --------------------------------------------------------------------------------------------
// Variable-length decodes (the caller has made 16 bits ready)
// --------------------------------------------------------------------------------------------

u32 ipuGetMacroblockAddressIncrement();
u32 ipuGetMacroblockModes();
s32 ipuGetQuantizerScale();
u32 ipuGetCodedBlockPattern();
u32 ipuGetMotionCode();
u32 ipuGetDualPrimeVector();
s32 ipuGetLumaDcDiff();
s32 ipuGetChromaDcDiff();

// --------------------------------------------------------------------------------------------
// Blocks and macroblocks
// --------------------------------------------------------------------------------------------

bool ipuDecodeIntraCoefficients();
bool ipuDecodeNonIntraCoefficients(s32& endIndex);
void ipuIdct(s16* block);
bool ipuDecodeIntraBlock(int block, u8* destination, int stride, int component);
bool ipuDecodeNonIntraBlock(int block, s16* destination, int stride);
bool ipuDecodeSlice();
bool ipuDecodeMacroblock();
void ipuSetOutput(const void* buffer, u32 entries);
// Writes the entries still due to the output FIFO; true when none remain.
bool ipuFlushOutput();

// --------------------------------------------------------------------------------------------
// Colour stage
// --------------------------------------------------------------------------------------------

void ipuYcbcrToRgb32();
void ipuYcbcrToRgb32Reference();
void ipuApplyThresholds();
void ipuApplySignOffset();
void ipuRgb32ToRgb16();
bool ipuCmdCsc();
bool ipuCmdPack();
