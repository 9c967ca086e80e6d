#pragma once

// Thin wrappers over the host's files, with 64-bit positions. A handle is a file descriptor, -1 for none.

#include <cstdint>

using IsoFileHandle = int;
constexpr IsoFileHandle IsoNoFile = -1;

// Opens an existing file for reading.
IsoFileHandle isoFileOpenRead(const char* path);
// Creates a new file for writing; fails when it exists.
IsoFileHandle isoFileCreateNew(const char* path);
// Creates a file for writing, replacing one that exists.
IsoFileHandle isoFileCreateTruncate(const char* path);

// Bytes read or written (short only at the end of the file or on an error).
int32_t isoFileRead(IsoFileHandle file, void* buffer, int32_t count);
int32_t isoFileWrite(IsoFileHandle file, const void* buffer, int32_t count);
// 0, or -1 when the position cannot be reached.
int isoFileSeek(IsoFileHandle file, int64_t position);
int isoFileSeekEnd(IsoFileHandle file, int64_t position);
int64_t isoFileTell(IsoFileHandle file);
// The file's size, -1 on an error.
int64_t isoFileSize(IsoFileHandle file);
void isoFileClose(IsoFileHandle file);
