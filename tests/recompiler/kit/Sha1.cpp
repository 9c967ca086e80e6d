/*
 * Computes SHA-1 digests and prints them as hex. Sha1 feeds whole 64-byte blocks of the input to
 * Block, then one or two padded blocks built in a local tail. Block folds each into the five
 * running words, so blocks must come in input order.
 */
#include "Sha1.h"

#include <cstdio>
#include <cstring>

namespace DiffKit
{
namespace
{
// n must be 1 to 31, as n = 0 would shift by 32, which is undefined.
uint32_t Rol(uint32_t v, int n)
{
	return (v << n) | (v >> (32 - n));
}

void Block(uint32_t h[5], const uint8_t* p)
{
	uint32_t w[80];
	for (int i = 0; i < 16; ++i)
		w[i] = uint32_t(p[i * 4]) << 24 | uint32_t(p[i * 4 + 1]) << 16 | uint32_t(p[i * 4 + 2]) << 8 | p[i * 4 + 3];
	for (int i = 16; i < 80; ++i)
		w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
	uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
	for (int i = 0; i < 80; ++i)
	{
		uint32_t f, k;
		if (i < 20)
			f = (b & c) | (~b & d), k = 0x5A827999;
		else if (i < 40)
			f = b ^ c ^ d, k = 0x6ED9EBA1;
		else if (i < 60)
			f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
		else
			f = b ^ c ^ d, k = 0xCA62C1D6;
		const uint32_t t = Rol(a, 5) + f + e + k + w[i];
		e = d;
		d = c;
		c = Rol(b, 30);
		b = a;
		a = t;
	}
	h[0] += a;
	h[1] += b;
	h[2] += c;
	h[3] += d;
	h[4] += e;
}
} // namespace

Sha1Digest Sha1(const void* data, size_t size)
{
	uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
	const uint8_t* p = static_cast<const uint8_t*>(data);
	size_t left = size;
	for (; left >= 64; left -= 64, p += 64)
		Block(h, p);
	uint8_t tail[128] = {};
	if (left)
		std::memcpy(tail, p, left);
	tail[left] = 0x80;
	// Padding needs one 0x80 byte and eight length bytes: 55 leftover bytes fit one block exactly
	// (55 + 9 = 64), while 56 need a second.
	const size_t tailSize = left < 56 ? 64 : 128;
	const uint64_t bits = uint64_t(size) * 8;
	for (int i = 0; i < 8; ++i)
		tail[tailSize - 1 - i] = uint8_t(bits >> (i * 8));
	for (size_t off = 0; off < tailSize; off += 64)
		Block(h, tail + off);
	Sha1Digest out;
	for (int i = 0; i < 5; ++i)
		for (int j = 0; j < 4; ++j)
			out[i * 4 + j] = uint8_t(h[i] >> (24 - j * 8));
	return out;
}

std::string Hex(const Sha1Digest& digest)
{
	std::string s;
	char buf[3];
	for (uint8_t b : digest)
	{
		std::snprintf(buf, sizeof(buf), "%02x", b);
		s += buf;
	}
	return s;
}
} // namespace DiffKit
