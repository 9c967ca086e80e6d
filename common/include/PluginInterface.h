#pragma once

// The C interface between the host and its plug-ins.
//
// A plug-in is a shared library that exports plain C functions: the identification trio (KOVAgetLibType,
// KOVAgetLibName, KOVAgetLibVersion2, and optionally KOVAsetEmuVersion), ten common functions per type it serves
// (GSinit, GSclose, ..., PADfreeze, ...) and the functions of the type itself. The host never links a plug-in: it
// opens the library at run time and binds every function by its export name into a function pointer of the types
// below.
//
// Conventions of every export:
// - stdcall (the callee removes its arguments), except GSprintf, which is variadic and therefore cdecl. The host
//   callbacks handed to USBirqCallback and DEV9irqCallback take one int32 in the C convention.
// - Integers are 32 bits unless a width is given; init, open and test return 0 for success.
// - Text crosses as 8-bit UTF-8, zero-terminated. Folders end with a path separator.
// - What a plug-in returns by pointer (its name, a key event, a sector buffer) stays the plug-in's and is valid until
//   its next call; what the host passes by pointer (freeze blocks, DMA areas, the register block, the window-handle
//   variable, folders) stays the host's.
//
// This header is plain C so that any plug-in can include it. A plug-in build defines TAVRI_PLUGIN_EXPORTS before
// including it to get the prototype of every export, which makes the compiler check each definition against the
// interface. The host never defines it: it declares function pointers of the same names instead
// (tavri/System/Plugins.h).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define TV_CALLBACK __attribute__((stdcall))
#define TV_CDECL    __attribute__((cdecl))
#define TV_EXPORT   __attribute__((visibility("default")))

	// ------------------------------------------------------------------------------------------------------------------
	// Plug-in types
	// ------------------------------------------------------------------------------------------------------------------

	// Type bits, as KOVAgetLibType answers them and KOVAgetLibVersion2 is asked. DEV9 is 0x10 and USB 0x20 although
	// DEV9 comes last in the table of types.
	enum PluginTypeBits
	{
		PluginType_GS = 0x01,
		PluginType_PAD = 0x02,
		PluginType_SPU2 = 0x04,
		PluginType_CDVD = 0x08,
		PluginType_DEV9 = 0x10,
		PluginType_USB = 0x20,
		PluginType_FW = 0x40,
	};

	// Index of each type in the host's table, which fixes the order of load, init and open (forwards) and of close,
	// shutdown and unload (backwards). The host's own memory-card component follows as id 8; there is no id 7.
	enum PluginId
	{
		PluginId_GS = 0,
		PluginId_PAD = 1,
		PluginId_SPU2 = 2,
		PluginId_CDVD = 3,
		PluginId_USB = 4,
		PluginId_FW = 5,
		PluginId_DEV9 = 6,
		PluginId_Count = 7,
		PluginId_Mcd = 8,
	};

	// Interface version each type must report in bits 16-23 of its version word to be offered for selection.
	enum PluginApiVersions
	{
		PluginApiVersion_GS = 6,
		PluginApiVersion_PAD = 2,
		PluginApiVersion_SPU2 = 5,
		PluginApiVersion_CDVD = 5,
		PluginApiVersion_USB = 3,
		PluginApiVersion_FW = 2,
		PluginApiVersion_DEV9 = 3,
	};

// Version word returned by KOVAgetLibVersion2: bits 0-7 build, bits 8-15 revision, bits 16-23 interface version of
// the asked type, bits 24-31 a further number. The host shows it as "revision.build.further".
#define PLUGIN_VERSION_WORD(api, revision, build, further)                                                             \
	((((uint32_t)(further)&0xFF) << 24) | (((uint32_t)(api)&0xFF) << 16) | (((uint32_t)(revision)&0xFF) << 8) |        \
	 ((uint32_t)(build)&0xFF))
#define PLUGIN_VERSION_API(word)      (((uint32_t)(word) >> 16) & 0xFF)
#define PLUGIN_VERSION_REVISION(word) (((uint32_t)(word) >> 8) & 0xFF)
#define PLUGIN_VERSION_BUILD(word)    ((uint32_t)(word)&0xFF)
#define PLUGIN_VERSION_FURTHER(word)  (((uint32_t)(word) >> 24) & 0xFF)

// Name and version word the host hands to KOVAsetEmuVersion.
#define TAVRI_HOST_NAME         "Tavri"
#define TAVRI_HOST_VERSION_WORD 0x90700u

	// ------------------------------------------------------------------------------------------------------------------
	// Records that cross the interface
	// ------------------------------------------------------------------------------------------------------------------

	// A plug-in's savestate block. Modes: load (the plug-in reads size bytes at data), save (the plug-in writes its
	// block at data, which the host made at least as large as the size reported), size (the plug-in stores the size of
	// its block in size and touches nothing else).
	typedef struct freezeData
	{
		int32_t size;
		int8_t* data;
	} freezeData;

	enum FreezeMode
	{
		FreezeMode_Load = 0,
		FreezeMode_Save = 1,
		FreezeMode_Size = 2,
	};

	// A key event: a Windows virtual-key code and 1 (pressed) or 2 (released). Key 0 means no event.
	typedef struct keyEvent
	{
		uint32_t key;
		uint32_t event;
	} keyEvent;

	enum KeyEventKind
	{
		KeyEvent_None = 0,
		KeyEvent_Pressed = 1,
		KeyEvent_Released = 2,
	};

	// First and last track of a disc.
	typedef struct CdvdTrackNumbers
	{
		uint8_t first;
		uint8_t last;
	} CdvdTrackNumbers;

	// One track: its start sector (for track 0, the disc's total number of sectors) and its type (1 audio, 0x41 data
	// mode 1, anything else data mode 2). A packed 5-byte record.
	typedef struct __attribute__((packed)) CdvdTrackDescriptor
	{
		uint32_t lsn;
		uint8_t type;
	} CdvdTrackDescriptor;

	// The CD sub-channel Q in its disc order; the times are BCD.
	typedef struct CdvdSubQ
	{
		uint8_t ctrl_addr;
		uint8_t track;
		uint8_t index;
		uint8_t trackM;
		uint8_t trackS;
		uint8_t trackF;
		uint8_t zero;
		uint8_t discM;
		uint8_t discS;
		uint8_t discF;
	} CdvdSubQ;

	// Read modes of CDVDreadTrack and the bytes of sector data each delivers.
	enum CdvdReadMode
	{
		CdvdReadMode_2352 = 0,
		CdvdReadMode_2340 = 1,
		CdvdReadMode_2328 = 2,
		CdvdReadMode_2048 = 3,
	};

// Smallest buffer the host hands to CDVDgetTOC. For a DVD, byte 14 holds the layer flags (0x60 two layers, 0x10
// opposite track path) and bytes 21-23 (parallel) or 25-27 (opposite track path) the big-endian start of the second
// layer's data area.
#define CDVD_TOC_SIZE 2064

#ifdef __cplusplus
	static_assert(sizeof(freezeData) == 8, "freezeData is two 32-bit words");
	static_assert(sizeof(keyEvent) == 8, "keyEvent is two 32-bit words");
	static_assert(sizeof(CdvdTrackNumbers) == 2, "track numbers are two bytes");
	static_assert(sizeof(CdvdTrackDescriptor) == 5, "a track descriptor is five bytes");
	static_assert(sizeof(CdvdSubQ) == 10, "sub-channel Q is ten bytes");
#endif

	// ------------------------------------------------------------------------------------------------------------------
	// Host callbacks handed to plug-ins
	// ------------------------------------------------------------------------------------------------------------------

	// Interrupt callbacks without arguments (GS, SPU2, FW, the CDVD new-disc callback).
	typedef void(TV_CALLBACK* PluginCallback)(void);
	// USB and DEV9 interrupt callbacks: schedule the interrupt after the given number of IOP cycles. C convention.
	typedef void(TV_CDECL* PluginCyclesCallback)(int32_t cycles);
	// The USB and DEV9 interrupt handlers a plug-in returns: 1 raises the interrupt, anything else drops it.
	typedef int32_t(TV_CALLBACK* PluginIrqHandler)(void);

	// ------------------------------------------------------------------------------------------------------------------
	// Export tables
	//
	// Each list names every export of one group with its result type and parameter list, in binding order:
	//   X(result type, export name, (parameter list))
	// Each export E gets the pointer type E##Fn. Required exports come before optional ones; which required exports
	// have a host stand-in is the host's business (tavri/System/Plugins.h).
	// ------------------------------------------------------------------------------------------------------------------

#define TAVRI_IDENTIFICATION_EXPORTS(X)                                                                                \
	X(uint32_t, KOVAgetLibType, (void))                                                                                \
	X(const char*, KOVAgetLibName, (void))                                                                             \
	X(uint32_t, KOVAgetLibVersion2, (uint32_t type))                                                                   \
	X(void, KOVAsetEmuVersion, (const char* hostName, uint32_t hostVersion))

// The ten common functions of a type, bound as short name + suffix in this order. The pad's init takes the port
// mask (the host passes 3, ports 1 and 2); every other init takes nothing.
#define TAVRI_COMMON_SUFFIXES(X)                                                                                       \
	X(init) X(close) X(shutdown) X(keyEvent) X(setSettingsDir) X(setLogDir) X(freeze) X(test) X(configure) X(about)

	typedef int32_t(TV_CALLBACK* PluginInitFn)(void);
	typedef int32_t(TV_CALLBACK* PADinitFn)(uint32_t ports);
	typedef void(TV_CALLBACK* PluginCloseFn)(void);
	typedef void(TV_CALLBACK* PluginShutdownFn)(void);
	typedef void(TV_CALLBACK* PluginKeyEventFn)(keyEvent* ev);
	typedef void(TV_CALLBACK* PluginSetDirFn)(const char* folder);
	typedef int32_t(TV_CALLBACK* PluginFreezeFn)(int32_t mode, freezeData* data);
	typedef int32_t(TV_CALLBACK* PluginTestFn)(void);
	typedef void(TV_CALLBACK* PluginConfigureFn)(void);
	typedef void(TV_CALLBACK* PluginAboutFn)(void);

#define TAVRI_GS_REQUIRED_EXPORTS(X)                                                                                   \
	X(int32_t, GSopen, (uintptr_t * windowHandle, const char* title, int32_t mode))                                    \
	X(void, GSvsync, (int32_t field))                                                                                  \
	X(void, GSgifTransfer, (const uint32_t* data, uint32_t qwc))                                                       \
	X(void, GSgifTransfer2, (const uint32_t* data, uint32_t qwc))                                                      \
	X(void, GSgifTransfer3, (const uint32_t* data, uint32_t qwc))                                                      \
	X(void, GSreadFIFO2, (uint64_t * dest, uint32_t qwc))                                                              \
	X(int32_t, GSmakeSnapshot, (const char* folder))                                                                   \
	X(void, GSirqCallback, (PluginCallback callback))                                                                  \
	/* GSprintf is variadic: see below. */                                                                             \
	X(void, GSsetBaseMem, (void* regs))                                                                                \
	X(void, GSwriteCSR, (uint32_t value))                                                                              \
	X(void, GSsetGameCRC, (uint32_t crc, int32_t options))                                                             \
	X(void, GSsetFrameSkip, (int32_t skip))                                                                            \
	X(void, GSsetVsync, (int32_t enable))                                                                              \
	X(void, GSsetExclusive, (int32_t enable))                                                                          \
	X(void, GSchangeSaveState, (int32_t slot, const char* filename))                                                   \
	X(void, GSgetTitleInfo2, (char* dest, uint32_t size))

#define TAVRI_GS_OPTIONAL_EXPORTS(X)                                                                                   \
	X(int32_t, GSopen2, (uintptr_t * windowHandle, uint32_t flags))                                                    \
	X(void, GSreset, (void))                                                                                           \
	X(int32_t, GSsetupRecording, (int32_t start, void* data))                                                          \
	X(void, GSmakeSnapshot2, (const char* folder, int32_t* done, int32_t jpeg))                                        \
	X(void, GSgifSoftReset, (uint32_t pathMask))                                                                       \
	X(void, GSreadFIFO, (uint64_t * dest))                                                                             \
	X(void, GSgifTransfer1, (const uint32_t* data, uint32_t address))

	// Required, bound between GSirqCallback and GSsetBaseMem; the only cdecl export.
	typedef void(TV_CDECL* GSprintfFn)(int32_t time, const char* format, ...);

// GSopen2 flags: bit 0 always set; bit 2 while the user forces the software renderer.
#define GSOPEN2_FLAG_ALWAYS          0x1u
#define GSOPEN2_FLAG_FORCED_SOFTWARE 0x4u

#define TAVRI_PAD_REQUIRED_EXPORTS(X)                                                                                  \
	X(int32_t, PADopen, (uintptr_t * windowHandle))                                                                    \
	X(uint8_t, PADstartPoll, (int32_t pad))                                                                            \
	X(uint8_t, PADpoll, (uint8_t value))                                                                               \
	X(uint32_t, PADquery, (void))                                                                                      \
	X(keyEvent*, PADkeyEvent, (void))                                                                                  \
	X(int32_t, PADsetSlot, (uint8_t port, uint8_t slot))                                                               \
	X(int32_t, PADqueryMtap, (uint8_t port))

#define TAVRI_PAD_OPTIONAL_EXPORTS(X)                                                                                  \
	X(void, PADupdate, (int32_t pad))                                                                                  \
	X(void, PADWriteEvent, (keyEvent * ev))

#define TAVRI_SPU2_REQUIRED_EXPORTS(X)                                                                                 \
	X(int32_t, SPU2open, (uintptr_t * windowHandle))                                                                   \
	X(void, SPU2reset, (void))                                                                                         \
	X(void, SPU2write, (uint32_t address, uint16_t value))                                                             \
	X(uint16_t, SPU2read, (uint32_t address))                                                                          \
	X(void, SPU2readDMA4Mem, (uint16_t * mem, uint32_t count))                                                         \
	X(void, SPU2readDMA7Mem, (uint16_t * mem, uint32_t count))                                                         \
	X(void, SPU2writeDMA4Mem, (uint16_t * mem, uint32_t count))                                                        \
	X(void, SPU2writeDMA7Mem, (uint16_t * mem, uint32_t count))                                                        \
	X(void, SPU2interruptDMA4, (void))                                                                                 \
	X(void, SPU2interruptDMA7, (void))                                                                                 \
	X(uint32_t, SPU2ReadMemAddr, (int32_t core))                                                                       \
	X(void, SPU2irqCallback, (PluginCallback spu2Irq, PluginCallback dma4Done, PluginCallback dma7Done))

#define TAVRI_SPU2_OPTIONAL_EXPORTS(X)                                                                                 \
	X(void, SPU2setClockPtr, (uint32_t * iopCycles))                                                                   \
	X(void, SPU2async, (uint32_t cycles))                                                                              \
	X(void, SPU2WriteMemAddr, (int32_t core, uint32_t address))                                                        \
	X(void, SPU2setDMABaseAddr, (uintptr_t base))                                                                      \
	X(int32_t, SPU2setupRecording, (int32_t start, void* data))

// The CDVD exports in the slot order of the host's disc-source table. CDVDopen returns -1 for failure, 1 when the
// user cancelled the plug-in's own open dialog and any other value when opened. The last four have host stand-ins.
#define TAVRI_CDVD_REQUIRED_EXPORTS(X)                                                                                 \
	X(void, CDVDclose, (void))                                                                                         \
	X(int32_t, CDVDopen, (const char* path))                                                                           \
	X(int32_t, CDVDreadTrack, (uint32_t lsn, int32_t mode))                                                            \
	X(uint8_t*, CDVDgetBuffer, (void))                                                                                 \
	X(int32_t, CDVDreadSubQ, (uint32_t lsn, CdvdSubQ * subq))                                                          \
	X(int32_t, CDVDgetTN, (CdvdTrackNumbers * buffer))                                                                 \
	X(int32_t, CDVDgetTD, (uint8_t track, CdvdTrackDescriptor * buffer))                                               \
	X(int32_t, CDVDgetTOC, (void* toc))                                                                                \
	X(int32_t, CDVDgetDiskType, (void))                                                                                \
	X(int32_t, CDVDgetTrayStatus, (void))                                                                              \
	X(int32_t, CDVDctrlTrayOpen, (void))                                                                               \
	X(int32_t, CDVDctrlTrayClose, (void))                                                                              \
	X(void, CDVDnewDiskCB, (PluginCallback callback))                                                                  \
	X(int32_t, CDVDreadSector, (uint8_t * dest, uint32_t lsn, int32_t mode))                                           \
	X(int32_t, CDVDgetBuffer2, (uint8_t * dest))                                                                       \
	X(int32_t, CDVDgetDualInfo, (int32_t * layerType, uint32_t * layer1Start))

#define TAVRI_CDVD_OPTIONAL_EXPORTS(X)

#define TAVRI_USB_REQUIRED_EXPORTS(X)                                                                                  \
	X(int32_t, USBopen, (uintptr_t * windowHandle))                                                                    \
	X(uint8_t, USBread8, (uint32_t address))                                                                           \
	X(uint16_t, USBread16, (uint32_t address))                                                                         \
	X(uint32_t, USBread32, (uint32_t address))                                                                         \
	X(void, USBwrite8, (uint32_t address, uint8_t value))                                                              \
	X(void, USBwrite16, (uint32_t address, uint16_t value))                                                            \
	X(void, USBwrite32, (uint32_t address, uint32_t value))                                                            \
	X(void, USBirqCallback, (PluginCyclesCallback callback))                                                           \
	X(PluginIrqHandler, USBirqHandler, (void))

#define TAVRI_USB_OPTIONAL_EXPORTS(X) X(void, USBasync, (uint32_t cycles))

#define TAVRI_FW_REQUIRED_EXPORTS(X)                                                                                   \
	X(int32_t, FWopen, (uintptr_t * windowHandle))                                                                     \
	X(uint32_t, FWread32, (uint32_t address))                                                                          \
	X(void, FWwrite32, (uint32_t address, uint32_t value))                                                             \
	X(void, FWirqCallback, (PluginCallback callback))

#define TAVRI_FW_OPTIONAL_EXPORTS(X)

#define TAVRI_DEV9_REQUIRED_EXPORTS(X)                                                                                 \
	X(int32_t, DEV9open, (uintptr_t * windowHandle))                                                                   \
	X(uint8_t, DEV9read8, (uint32_t address))                                                                          \
	X(uint16_t, DEV9read16, (uint32_t address))                                                                        \
	X(uint32_t, DEV9read32, (uint32_t address))                                                                        \
	X(void, DEV9write8, (uint32_t address, uint8_t value))                                                             \
	X(void, DEV9write16, (uint32_t address, uint16_t value))                                                           \
	X(void, DEV9write32, (uint32_t address, uint32_t value))                                                           \
	X(void, DEV9readDMA8Mem, (uint32_t * mem, int32_t size))                                                           \
	X(void, DEV9writeDMA8Mem, (uint32_t * mem, int32_t size))                                                          \
	X(void, DEV9irqCallback, (PluginCyclesCallback callback))                                                          \
	X(PluginIrqHandler, DEV9irqHandler, (void))

#define TAVRI_DEV9_OPTIONAL_EXPORTS(X)

// Exports that plug-ins carry but the host never binds; the PSE trio and PADreadPort1/2 are the older pad
// interface's identification and reads.
#define TAVRI_UNBOUND_EXPORTS(X)                                                                                       \
	X(int32_t, GSgetLastTag, (uint32_t * tag))                                                                         \
	X(void, USBsetRAM, (void* mem))                                                                                    \
	X(int32_t, DEV9dmaRead, (int32_t channel, uint32_t * data, uint32_t bytes, uint32_t * bytesDone))                  \
	X(int32_t, DEV9dmaWrite, (int32_t channel, uint32_t * data, uint32_t bytes, uint32_t * bytesDone))                 \
	X(void, DEV9dmaInterrupt, (int32_t channel))                                                                       \
	X(uint32_t, PSEgetLibType, (void))                                                                                 \
	X(const char*, PSEgetLibName, (void))                                                                              \
	X(uint32_t, PSEgetLibVersion, (void))                                                                              \
	X(int32_t, PADreadPort1, (uint8_t * record))                                                                       \
	X(int32_t, PADreadPort2, (uint8_t * record))

#define TAVRI_EXPORTS_ALL(X)                                                                                           \
	TAVRI_IDENTIFICATION_EXPORTS(X)                                                                                    \
	TAVRI_GS_REQUIRED_EXPORTS(X)                                                                                       \
	TAVRI_GS_OPTIONAL_EXPORTS(X)                                                                                       \
	TAVRI_PAD_REQUIRED_EXPORTS(X) TAVRI_PAD_OPTIONAL_EXPORTS(X) TAVRI_SPU2_REQUIRED_EXPORTS(X)                         \
		TAVRI_SPU2_OPTIONAL_EXPORTS(X) TAVRI_CDVD_REQUIRED_EXPORTS(X) TAVRI_CDVD_OPTIONAL_EXPORTS(X)                   \
			TAVRI_USB_REQUIRED_EXPORTS(X) TAVRI_USB_OPTIONAL_EXPORTS(X) TAVRI_FW_REQUIRED_EXPORTS(X)                   \
				TAVRI_FW_OPTIONAL_EXPORTS(X) TAVRI_DEV9_REQUIRED_EXPORTS(X) TAVRI_DEV9_OPTIONAL_EXPORTS(X)             \
					TAVRI_UNBOUND_EXPORTS(X)

#define TAVRI_DECLARE_EXPORT_TYPE(result, name, params) typedef result(TV_CALLBACK* name##Fn) params;
	TAVRI_EXPORTS_ALL(TAVRI_DECLARE_EXPORT_TYPE)
#undef TAVRI_DECLARE_EXPORT_TYPE

// ------------------------------------------------------------------------------------------------------------------
// Plug-in side: prototypes of every export
// ------------------------------------------------------------------------------------------------------------------
#ifdef TAVRI_PLUGIN_EXPORTS

#define TAVRI_DECLARE_EXPORT(result, name, params) TV_EXPORT result TV_CALLBACK name params;
	TAVRI_EXPORTS_ALL(TAVRI_DECLARE_EXPORT)
#undef TAVRI_DECLARE_EXPORT

	TV_EXPORT void TV_CDECL GSprintf(int32_t time, const char* format, ...);

// The common functions of each type. PADkeyEvent is the pad's own function (declared above), not the common one.
#define TAVRI_DECLARE_COMMON_EXPORTS(type)                                                                             \
	TV_EXPORT void TV_CALLBACK type##close(void);                                                                      \
	TV_EXPORT void TV_CALLBACK type##shutdown(void);                                                                   \
	TV_EXPORT void TV_CALLBACK type##setSettingsDir(const char* folder);                                               \
	TV_EXPORT void TV_CALLBACK type##setLogDir(const char* folder);                                                    \
	TV_EXPORT int32_t TV_CALLBACK type##freeze(int32_t mode, freezeData* data);                                        \
	TV_EXPORT int32_t TV_CALLBACK type##test(void);                                                                    \
	TV_EXPORT void TV_CALLBACK type##configure(void);                                                                  \
	TV_EXPORT void TV_CALLBACK type##about(void);
#define TAVRI_DECLARE_COMMON_EXPORTS_NOPAD(type)                                                                       \
	TAVRI_DECLARE_COMMON_EXPORTS(type)                                                                                 \
	TV_EXPORT int32_t TV_CALLBACK type##init(void);                                                                    \
	TV_EXPORT void TV_CALLBACK type##keyEvent(keyEvent* ev);

	TAVRI_DECLARE_COMMON_EXPORTS_NOPAD(GS)
	TAVRI_DECLARE_COMMON_EXPORTS_NOPAD(SPU2)
	TAVRI_DECLARE_COMMON_EXPORTS_NOPAD(CDVD)
	TAVRI_DECLARE_COMMON_EXPORTS_NOPAD(USB)
	TAVRI_DECLARE_COMMON_EXPORTS_NOPAD(FW)
	TAVRI_DECLARE_COMMON_EXPORTS_NOPAD(DEV9)
	TAVRI_DECLARE_COMMON_EXPORTS(PAD)
	TV_EXPORT int32_t TV_CALLBACK PADinit(uint32_t ports);

#undef TAVRI_DECLARE_COMMON_EXPORTS_NOPAD
#undef TAVRI_DECLARE_COMMON_EXPORTS

#endif // TAVRI_PLUGIN_EXPORTS

#ifdef __cplusplus
} // extern "C"
#endif
