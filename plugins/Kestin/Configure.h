#pragma once

namespace Kestin
{
// PADconfigure: the configuration sheet, only while the plug-in is closed.
void Configure();
} // namespace Kestin
