/*
 * Maps the image layer's file calls onto POSIX descriptors. Reads and writes start at the
 * descriptor's own position, which they advance and the seeks set, so calls on one handle depend
 * on their order. Failures come back as return values, with nothing logged.
 */
#include "IsoFileIo.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "image files need 64-bit positions");

IsoFileHandle isoFileOpenRead(const char* path)
{
	return ::open(path, O_RDONLY | O_CLOEXEC);
}

IsoFileHandle isoFileCreateNew(const char* path)
{
	return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

IsoFileHandle isoFileCreateTruncate(const char* path)
{
	return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int32_t isoFileRead(IsoFileHandle file, void* buffer, int32_t count)
{
	auto* bytes = static_cast<char*>(buffer);
	int32_t done = 0;
	// One read may deliver less than asked, say 2000 of 2352 bytes and then 352. An error after
	// the first part still returns the 2000, so callers compare the result with count.
	while (done < count)
	{
		const ssize_t got = ::read(file, bytes + done, static_cast<size_t>(count - done));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		done += static_cast<int32_t>(got);
	}
	return done;
}

int32_t isoFileWrite(IsoFileHandle file, const void* buffer, int32_t count)
{
	const auto* bytes = static_cast<const char*>(buffer);
	int32_t done = 0;
	while (done < count)
	{
		const ssize_t put = ::write(file, bytes + done, static_cast<size_t>(count - done));
		if (put < 0 && errno == EINTR)
			continue;
		if (put <= 0)
			break;
		done += static_cast<int32_t>(put);
	}
	return done;
}

int isoFileSeek(IsoFileHandle file, int64_t position)
{
	return ::lseek(file, position, SEEK_SET) < 0 ? -1 : 0;
}

int isoFileSeekEnd(IsoFileHandle file, int64_t position)
{
	return ::lseek(file, position, SEEK_END) < 0 ? -1 : 0;
}

int64_t isoFileTell(IsoFileHandle file)
{
	return ::lseek(file, 0, SEEK_CUR);
}

int64_t isoFileSize(IsoFileHandle file)
{
	struct stat st;
	return ::fstat(file, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void isoFileClose(IsoFileHandle file)
{
	// A handle of -1 is ignored, so a record can be closed whole even when some of its files were
	// never opened.
	if (file >= 0)
		::close(file);
}
