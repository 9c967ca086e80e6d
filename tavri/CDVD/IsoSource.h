#pragma once

// The "Iso" disc source: the drive reads a disc image directly, without a CDVD plug-in. Besides block reads it
// answers what a real drive reports: one data track, sub-channel Q, the table of contents and, for images large
// enough to be dual-layer DVDs, the first block of the second layer. That block is found by looking for the second
// layer's volume descriptor around the middle of the image, once per image, and remembered in
// "LayerBreakCache.ini" in the settings folder under a hash of the image's file name.

#include "CDVD/CdvdSource.h"

#include "Utilities/Path.h"

// The settings folder, where "LayerBreakCache.ini" lives; the plug-in manager sets it from the host's settings
// folder whenever it opens the disc source, on the thread that then reads the disc. While it is empty the layer
// search runs at every mount and its result is not remembered.
extern wxDirName IsoSourceSettingsFolder;

// Images of at least this many blocks (a full single-layer DVD) may have a second layer.
constexpr u32 IsoDualLayerMinBlocks = 2295104;

// The key of an image in "LayerBreakCache.ini": "%X" of the hash of its file name's UTF-16 code units.
wxString IsoLayerBreakCacheKey(const wxString& imageName);
