// The pack built into the library: written from the program templates at build time (tools/BriselShaderPackTool.cpp)
// and linked in as a blob.

#include "BriselShaders.h"

extern "C" const u8 BriselShaderPackBlob[];
extern "C" const u8 BriselShaderPackBlobEnd[];

std::span<const u8> BuiltInShaderPack()
{
	return {BriselShaderPackBlob, static_cast<size_t>(BriselShaderPackBlobEnd - BriselShaderPackBlob)};
}
