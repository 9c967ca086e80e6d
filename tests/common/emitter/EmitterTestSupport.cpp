/*
 * Turns emitted bytes into hex text, executable code or a parsed objdump listing, so tests can
 * check an encoding in three ways. An ExecPage maps its memory once, and each Reset refills it and
 * aims the emit pointer at its start, so whatever is emitted next can be run there. Disassemble
 * sends the bytes through a scratch file to objdump and keeps the offset and instruction text of
 * each listing line. A failed mapping, file write or objdump run throws std::runtime_error.
 */
#include "EmitterTestSupport.h"

#include <gtest/gtest.h>

#include "ScratchDir.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace EmitterTest
{

std::string Hex(const Bytes& bytes)
{
	std::string s;
	char buf[4];
	for (u8 b : bytes)
	{
		std::snprintf(buf, sizeof(buf), s.empty() ? "%02x" : " %02x", b);
		s += buf;
	}
	return s;
}

ExecPage::ExecPage(size_t size) : m_size(size)
{
	void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (p == MAP_FAILED)
		throw std::runtime_error("mmap of an executable page failed");
	m_base = static_cast<u8*>(p);
	Reset();
}

ExecPage::~ExecPage()
{
	munmap(m_base, m_size);
}

u8* ExecPage::Reset()
{
	// 0xCC is int3, so control that runs past the emitted code traps at once.
	std::memset(m_base, 0xCC, m_size);
	x86Emitter::EmitPtr = m_base;
	return m_base;
}

namespace
{
std::string Collapse(const std::string& s)
{
	std::string out;
	bool blank = false;
	for (char c : s)
	{
		// A blank is only remembered here and written before the next visible character, which
		// drops leading and trailing blanks.
		if (c == ' ' || c == '\t')
			blank = !out.empty();
		else
		{
			if (blank)
				out += ' ';
			blank = false;
			out += c;
		}
	}
	return out;
}
} // namespace

std::vector<DisasmLine> Disassemble(const Bytes& code)
{
	// The shared scratch folder (it honours TMPDIR and is removed with its contents).
	const ScratchDir scratch("tavri-emitter");
	const std::string path = scratch.Path("code.bin").string();
	{
		// The enclosing block closes the stream, so the bytes are on disk before objdump opens the
		// file.
		std::ofstream out(path, std::ios::binary);
		out.write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
		if (!out)
			throw std::runtime_error("cannot write the temporary file for objdump");
	}

	const std::string cmd = std::string("objdump -D -b binary -m i386 -M intel -w ") + path + " 2>&1";
	FILE* pipe = popen(cmd.c_str(), "r");
	if (pipe == nullptr)
	{
		throw std::runtime_error("cannot run objdump");
	}

	std::vector<DisasmLine> lines;
	char buf[1024];
	while (std::fgets(buf, sizeof(buf), pipe) != nullptr)
	{
		// "   1a:\t0f 58 ca             \taddps  xmm1,xmm2"
		std::string line(buf);
		while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
			line.pop_back();
		const size_t colon = line.find(":\t");
		if (colon == std::string::npos)
			continue;
		const std::string offset = line.substr(0, colon);
		if (offset.find_first_not_of(" 0123456789abcdef") != std::string::npos)
			continue;
		const size_t tab = line.find('\t', colon + 2);
		if (tab == std::string::npos)
			continue;
		lines.push_back({static_cast<u32>(std::stoul(offset, nullptr, 16)), Collapse(line.substr(tab + 1))});
	}
	const int rc = pclose(pipe);
	if (rc != 0)
		throw std::runtime_error("objdump failed");
	return lines;
}

} // namespace EmitterTest
