#pragma once

// Small pieces both GS plug-ins keep in the same form, each over its own state.

#include <cstring>
#include <type_traits>

#include "Utilities/Types.h"

// GSgetLastTag: the plug-in's last-tag word is stored into *tag and returned, and the word is cleared, so a
// second call in a row gives 0.
inline s32 TakeLastTag(u32& lastTag, u32* tag)
{
	const u32 value = lastTag;
	*tag = value;
	lastTag = 0;
	return static_cast<s32>(value);
}

// A drawing context as the plug-in builds it when it loads: every byte zero but a 1 x 1 texture.
template <class Context>
void ConstructDrawContext(Context& context)
{
	static_assert(std::is_trivially_copyable_v<Context>, "the context is plain data");
	std::memset(&context, 0, sizeof(context));
	context.tex0.tw = 1;
	context.tex0.th = 1;
}
