// The job record and the page record: the one record that carries a print
// job through the filter. It is created zero-filled by main and passed by
// pointer to every stage; every stage after option resolution reads only it.
#pragma once

// The codecs and the platform layer are built without the job record (their
// libraries define ZL_NO_JOB_RECORD): a file of theirs that reached for it
// stops the build here.
#ifdef ZL_NO_JOB_RECORD
#error "the job record is not for the codecs or the platform layer"
#endif

#include <cstdint>

#include <cups/ppd.h>
#include <cups/raster.h>

#include "JobContext.h"
#include "MacMemory.h"
#include "PluginInterfaces.h"

// The page record: the current page of the job.
struct page_data {
    unsigned long rasterBufferSize;   // bytes read into one page buffer
    unsigned char *rasterBuffers[4];  // page buffers, bufferCount of them
    long padRows;                     // zero rows after the page's rows: 1..256
    long pageNumber;                  // 1-based; 1 selects the job header
    uint8_t bufferCount;              // always 1
    cups_page_header_t header;        // version-1 raster page header
};

// One entry of the table that a dither library exports (six per symbol).
struct dither_entry {
    unsigned char *matrix;    // width x height thresholds, row after row
    unsigned char *gamma;     // 256 bytes
    uint16_t width;           // columns
    uint16_t height;          // rows
};

// Size of a dither cell: rows first, then columns.
struct dither_cell_size {
    int16_t v;
    int16_t h;
};

struct zel_raster {
    // The front end's context of the job (JobContext.h): its log and its
    // settings. Not owned; null runs with the defaults and logs nowhere.
    const JobContext *context;

    // Job arguments and CUPS handles.
    const char *programName;
    const char *userName;
    const char *title;
    const char *copiesArg;
    const char *ppdPath;
    const char *applicationName;
    int32_t numOptions;
    int32_t inputFd;
    cups_option_t *options;
    ppd_file_t *ppd;
    cups_raster_t *raster;

    // Page record.
    page_data page;

    // Dither library.
    const char *ditherLibraryPath;
    void *ditherLibrary;
    dither_entry *ditherGamma600x2400;
    dither_entry *ditherGamma600x1200;
    dither_entry *ditherGamma600x600;
    dither_entry *ditherGamma300x300;
    dither_entry *ditherGamma1200x1200;

    // Device constants and flags.
    int32_t deviceClass;
    int32_t deviceHighResolution;
    uint8_t upgrade300To600;
    uint8_t collateRequested;
    uint8_t duplexWritten;
    uint8_t hasCollateOption;
    uint8_t deviceCopies;
    uint8_t supportCUPaperSizeCheck;
    uint8_t supportCustomManualFeedCheckOff;
    uint8_t supportV1200;
    uint8_t supportPCLMediaTypeUserType;
    uint8_t sendCustomDimensions;
    uint8_t hasMediaWeight;
    uint8_t hasDuplex;
    uint8_t hasTraySwitch;
    uint8_t hasLongEdgeFeed;
    uint8_t hasPaperSizeCheck;
    uint8_t hasMPTPaperSizeCheck;
    uint8_t hasManualFeed;
    uint8_t hasColorControl;
    uint8_t hasColorRenderStyle;
    uint8_t hasTonerSave;
    uint8_t hasMultiOutputMode;
    uint8_t hasOutputModeBlack;
    uint8_t hasJobAccount;
    uint8_t hasTrapping;
    uint8_t hasHighGlossMode;
    uint8_t hasBrightness;
    uint8_t hasContrast;
    uint8_t fastMono;
    uint8_t hasBlackFinish;
    uint8_t hasAlwaysKToner;
    uint8_t supportBorder;
    uint8_t extendedPageCommands;

    // Paper, media and finishing values.
    double customWidth;
    double customHeight;
    int32_t hardCollate;
    int32_t copies;
    int32_t paperSize;
    int32_t numberUp;
    int32_t paperSource;
    int32_t mediaType;
    uint8_t unifiedDriver;
    int32_t duplexMode;
    int32_t traySwitch;
    int32_t longEdgeFeed;
    int32_t longEdgeFeedActive;
    int32_t paperSizeCheck;
    int32_t mptPaperSizeCheck;
    int32_t manualFeed;

    // Quality, toner and output values.
    int32_t resolutionCode;
    int32_t tonerSave;
    int32_t multiOutputMode;
    int32_t outputModeBlack;
    int32_t alwaysKToner;
    int32_t drumCleaning;
    int32_t density;
    char jobAccountName[256];
    char jobAccountId[256];
    int32_t outputToFile;
    int32_t photoMode;
    int32_t trapping;
    int32_t highGlossMode;
    int32_t brightness;
    int32_t contrast;
    int32_t ditherPattern;
    int32_t ditherSize;
    int32_t paperId;
    int32_t marketEdition;
    char *titleSJIS;             // owned, 800 bytes, or null
    char *applicationNameSJIS;   // owned, 800 bytes, or null
    int32_t paperOrientation;
    double flapShift;

    // Dither tables and page geometry (per page).
    Handle gammaTable;
    Handle ditherMatrix;
    dither_cell_size ditherCellSize;
    int32_t rasterWidth;
    int32_t rasterBytesPerLine;
    int32_t rasterHeight;
    int32_t outputWidth;
    uint32_t planeBytesPerLine;
    int32_t outputHeight;
    uint32_t planeBytes;

    // Colour values and colour-matching files.
    int32_t colorControl;
    int32_t colorRenderStyle;
    int32_t blackFinish;
    const char *ccmParamPath;
    const char *ccmFileMonitor6500kContrast;
    const char *ccmFileMonitor6500kVivid;
    const char *ccmFileMonitor9300k;
    const char *ccmFileDigitalCamera;
    const char *ccmFileSRGB;

    // Output state.
    int32_t pclUnit;
    uint32_t bandRows;
    int32_t pagesSent;
    int32_t deviceCopyCount;

    // Plug-in bundle.
    void *pluginBundle;
    CupsOptionGetInterfaceFn cupsOptionGetInterface;
    DestroyInterfaceFn cupsOptionDestroyInterface;
    InstallableOptionGetInterfaceFn installableOptionGetInterface;
    DestroyInterfaceFn installableOptionDestroyInterface;
    UserAuthGetInterfaceFn userAuthGetInterface;
    DestroyInterfaceFn userAuthDestroyInterface;
    JobAccountingGetInterfaceFn jobAccountingGetInterface;
    DestroyInterfaceFn jobAccountingDestroyInterface;
    JobAccountingInterface *jobAccounting;
    UserAuthInterface *userAuth;
};

// The record's context, or the defaults (which log nothing) without one.
inline const JobContext &contextOf(const zel_raster *record)
{
    static const JobContext defaults;
    return record && record->context ? *record->context : defaults;
}
