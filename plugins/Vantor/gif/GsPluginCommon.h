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

// The bilinear choice of a draw: the Bilinear setting 2 forces it, 0 turns it off, and so does the lack of the
// four-neighbour block-layout texture the filtered programs read; otherwise TEX1's MMAG and MMIN decide, 1 exactly
// for the combinations that sample linearly (the mipmap modes count by the filter of their level).
inline u32 ChooseBilinearFilter(u32 setting, bool haveQuadTexture, u32 mmag, u32 mmin)
{
	if (setting == 2)
		return 1;
	if (setting == 0 || !haveQuadTexture)
		return 0;
	u32 b;
	if (mmin <= 1)
		b = mmin | mmag;
	else if (mmag)
		b = (mmin + 2) & 5;
	else
		b = mmin;
	return b == 1 || b == 4 || b == 5 ? 1 : 0;
}
