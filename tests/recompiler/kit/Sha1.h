#pragma once

// SHA-1 of a byte range (FIPS 180-1), for the kit's page digests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace DiffKit
{
using Sha1Digest = std::array<uint8_t, 20>;
Sha1Digest Sha1(const void* data, size_t size);
std::string Hex(const Sha1Digest& digest);
} // namespace DiffKit
