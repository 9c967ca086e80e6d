#pragma once

// Disc sources by index; the labels are those of the application setting "CdvdSource".
enum CdvdSourceType
{
	CDVDsrc_Iso = 0,
	CDVDsrc_Plugin,
	CDVDsrc_NoDisc,
};
inline constexpr const wchar_t* CdvdSourceLabels[] = {L"Iso", L"Plugin", L"NoDisc", nullptr};
