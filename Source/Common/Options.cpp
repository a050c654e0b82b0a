// Option resolution: the PPD's marked choices, its attributes and the job
// options become the coded fields of the job record, once per job.

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "CupsLegacy.h"
#include "Lookups.h"
#include "Options.h"
#include "Tables.h"
#include "Utility.h"

namespace {

// Coded option: field = default; when the PPD defines the option, the marked
// choice looked up in the table; the flag says whether the PPD defines it.
void codedOption(ppd_file_t *ppd, const char *keyword, const keyword_table *table,
                 int32_t *field, uint8_t *flag = nullptr, int32_t defaultValue = 0)
{
    *field = defaultValue;
    if (hasPPDOption(ppd, keyword)) {
        lookupKeyword(table, getPPDMarkedItem(ppd, keyword), field);
        if (flag)
            *flag = 1;
    } else if (flag) {
        *flag = 0;
    }
}

// Copies text into a 256-byte field, cut to 255 bytes.
void setField(char (&field)[256], const char *text)
{
    if (!text)
        text = "";
    size_t n = strnlen(text, sizeof field - 1);
    memcpy(field, text, n);
    field[n] = '\0';
}

bool startsWithCustom(const char *media)
{
    return strncasecmp(media, "Custom", 6) == 0;
}

// A decimal number (leading-digits conversion) that must fit an int.
bool toIntPart(const char *text, long *value)
{
    *value = strtol(text, nullptr, 10);
    return *value >= INT_MIN && *value <= INT_MAX;
}

// The separators of "Custom.W.wwxH.hh": a ".", a ".", an "x" and a ".".
bool hasHundredthsSeparators(const char *media)
{
    const char *dot1 = strchr(media, '.');
    const char *dot2 = dot1 ? strchr(dot1 + 1, '.') : nullptr;
    const char *x = dot2 ? strchr(dot2 + 1, 'x') : nullptr;
    return x && strchr(x + 1, '.');
}

// "Custom.W.wwxH.hh" in points, read from at most 255 characters; false when
// a separator is missing or a part does not fit an int. The fraction always
// counts hundredths: 612.5 is 612.05.
bool parseHundredthsForm(const char *media, double *width, double *height)
{
    char copy[256];
    size_t n = strnlen(media, sizeof copy - 1);
    memcpy(copy, media, n);
    copy[n] = '\0';
    char *dot1 = strchr(copy, '.');
    if (!dot1)
        return false;
    char *dot2 = strchr(dot1 + 1, '.');
    if (!dot2)
        return false;
    char *x = strchr(dot2 + 1, 'x');
    if (!x)
        return false;
    char *dot3 = strchr(x + 1, '.');
    if (!dot3)
        return false;
    *dot2 = *x = *dot3 = '\0';
    long wi, wf, hi, hf;
    if (!toIntPart(dot1 + 1, &wi) || !toIntPart(dot2 + 1, &wf) || !toIntPart(x + 1, &hi) ||
        !toIntPart(dot3 + 1, &hf))
        return false;
    *width = static_cast<double>(wi) + static_cast<double>(wf) / 100.0;
    *height = static_cast<double>(hi) + static_cast<double>(hf) / 100.0;
    return true;
}

// Digits with an optional decimal fraction; advances p past them.
bool readDecimal(const char *&p, double *value)
{
    if (*p < '0' || *p > '9')
        return false;
    double v = 0.0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 7)
            return false;  // far beyond any paper
        v = v * 10.0 + (*p - '0');
    }
    if (*p == '.') {
        double scale = 0.1;
        for (++p; *p >= '0' && *p <= '9'; ++p, scale /= 10.0)
            v += (*p - '0') * scale;
    }
    *value = v;
    return true;
}

// The custom-size form that CUPS clients on Linux send: "Custom." W "x" H
// with an optional unit ("pt", "in", "ft", "cm", "mm", "m"; points without).
// withUnit selects texts that carry a unit.
bool parseUnitForm(const char *media, bool withUnit, double *width, double *height)
{
    if (media[6] != '.')
        return false;
    const char *p = media + 7;
    double w, h;
    if (!readDecimal(p, &w) || *p != 'x')
        return false;
    ++p;
    if (!readDecimal(p, &h))
        return false;
    static const struct {
        const char *unit;
        double points;
    } units[] = {{"pt", 1.0}, {"in", 72.0}, {"ft", 864.0}, {"cm", 72.0 / 2.54},
                 {"mm", 72.0 / 25.4}, {"m", 72.0 / 0.0254}};
    double scale = 0.0;
    if (*p == '\0') {
        if (withUnit)
            return false;
        scale = 1.0;
    } else if (withUnit) {
        for (const auto &u : units)
            if (strcmp(p, u.unit) == 0)
                scale = u.points;
    }
    if (scale == 0.0)
        return false;
    *width = w * scale;
    *height = h * scale;
    return true;
}

// Custom page sizes. The hundredths form "Custom.612.00x792.00" is read as
// the job sends it; a text with a unit, or one without the four separators
// such as "Custom.612x792", is read in the CUPS form. Anything else leaves
// both sides at 0.
bool parseCustomSize(const char *media, double *width, double *height)
{
    if (parseUnitForm(media, true, width, height))
        return true;
    if (hasHundredthsSeparators(media))
        return parseHundredthsForm(media, width, height);
    return parseUnitForm(media, false, width, height);
}

// Decimal number with the usual leading-digits conversion; values beyond the
// long range read as LONG_MIN/LONG_MAX and so fail every range test.
long toNumber(const char *text)
{
    return text ? strtol(text, nullptr, 10) : 0;
}

// The attribute prefix + media. A PPD keyword has at most PPD_MAX_NAME - 1
// characters, and libcups would cut a longer one and find another attribute,
// so a longer name has no attribute.
const char *paperAttrValue(ppd_file_t *ppd, const char *prefix, const char *media)
{
    std::string key = std::string(prefix) + media;
    if (key.size() >= PPD_MAX_NAME)
        return nullptr;
    return getPPDAttrValue(ppd, key.c_str());
}

// The page size that the job's size request ("media" with a PWG or PPD
// name, "PageSize", "PageRegion", as a dialog or cupsd sends them) marked in
// the PPD: libcups's cupsMarkOptions maps those names to the PPD's sizes
// through its PPD cache. "" when the job asks for no size, or for a custom
// one (the "media" text rules decide those).
const char *requestedPageSize(const zel_raster *r)
{
    if (!r->ppd || (!*getCupsOptionValue(r, "media") && !*getCupsOptionValue(r, "PageSize") &&
                    !*getCupsOptionValue(r, "PageRegion")))
        return "";
    const char *marked = getPPDMarkedItem(r->ppd, "PageSize");
    if (!*marked)
        marked = getPPDMarkedItem(r->ppd, "PageRegion");
    if (strcasecmp(marked, "Custom") == 0)
        return "";
    return marked;
}

// Whether the job's options name the option (then it decides).
bool jobNames(const zel_raster *r, const char *name)
{
    return cupsGetOption(name, r->numOptions, r->options) != nullptr;
}

// The ZLDuplex choice for a two-sided request the way IPP clients ("sides")
// and desktop dialogs ("Duplex") ask for it; "" for anything else. A
// one-sided request leaves the queue's choice: clients send "one-sided"
// whenever the user did not ask for two sides, because CUPS announces no
// two-sided printing for this PPD.
const char *requestedDuplex(const zel_raster *r)
{
    const char *sides = getCupsOptionValue(r, "sides");
    if (strcmp(sides, "two-sided-long-edge") == 0)
        return "DuplexNoTumble";
    if (strcmp(sides, "two-sided-short-edge") == 0)
        return "DuplexTumble";
    const char *duplex = getCupsOptionValue(r, "Duplex");
    if (strcasecmp(duplex, "DuplexNoTumble") == 0)
        return "DuplexNoTumble";
    if (strcasecmp(duplex, "DuplexTumble") == 0)
        return "DuplexTumble";
    return "";
}

// Whether the job asks for grey pages the way IPP clients
// ("print-color-mode") and desktop dialogs ("ColorModel") do. A colour
// request leaves the queue's colour mode, for the same reason as above.
bool greyRequested(const zel_raster *r)
{
    static const char *const kModes[] = {"monochrome", "auto-monochrome", "process-monochrome",
                                         "bi-level"};
    const char *mode = getCupsOptionValue(r, "print-color-mode");
    for (const char *m : kModes)
        if (strcmp(mode, m) == 0)
            return true;
    static const char *const kModels[] = {"Gray", "Grayscale", "Grey", "Mono", "Monochrome",
                                          "Black"};
    const char *model = getCupsOptionValue(r, "ColorModel");
    for (const char *m : kModels)
        if (strcasecmp(model, m) == 0)
            return true;
    return false;
}

// Every printer this filter drives is of device class 5, with the
// high-resolution flag set.
constexpr int32_t kDeviceClass = 5;
constexpr int32_t kDeviceHighResolution = 1;

// The device classes that take the 300x300 quality in 600-dpi units.
bool sends300In600Units(int32_t deviceClass) { return deviceClass == 4 || deviceClass == 5; }

void resolvePaperMediaFinishing(zel_raster *r)
{
    ppd_file_t *ppd = r->ppd;

    // Device constants.
    r->deviceClass = kDeviceClass;
    r->deviceHighResolution = kDeviceHighResolution;
    r->upgrade300To600 = 0;
    r->collateRequested = 0;
    r->duplexWritten = 0;
    r->hasCollateOption = 0;
    r->sendCustomDimensions = 1;

    // Dither library.
    r->ditherLibraryPath = getPPDAttrValue(ppd, "ZLDitherLibrary");

    // Copies and collation.
    long copies = toNumber(r->copiesArg);
    r->copies = (copies <= 0 || copies > INT32_MAX) ? 1 : static_cast<int32_t>(copies);
    r->collateRequested =
        strcasecmp(getCupsOptionValue(r, "com.apple.print.PrintSettings.PMCopyCollate..b."),
                   "False") != 0;
    r->hasCollateOption = hasPPDOption(ppd, "Collate");
    // CUPS clients ask for uncollated copies through the PPD's own option
    // ("Collate=False", or "multiple-document-handling", which libcups marks
    // as that option).
    if (r->hasCollateOption && strcmp(getPPDMarkedItem(ppd, "Collate"), "False") == 0)
        r->collateRequested = 0;
    r->deviceCopies = 0;
    if (const char *manual = getPPDAttrValue(ppd, "cupsManualCopies"))
        r->deviceCopies = strcasecmp(manual, "False") == 0;
    codedOption(ppd, "ZLHardCollate", gBooleanTable, &r->hardCollate);

    // Support attributes.
    r->supportCUPaperSizeCheck = isPPDAttrTrue(ppd, "ZLSupportCUPaperSizeCheck");
    r->supportCustomManualFeedCheckOff = isPPDAttrTrue(ppd, "ZLSupportCustomManualFeed_CheckOFF");
    r->supportV1200 = isPPDAttrTrue(ppd, "ZLSupport_V1200");
    r->supportBorder = isPPDAttrTrue(ppd, "ZLSupportBorder");
    r->extendedPageCommands = isPPDAttrTrue(ppd, "ZL0042817");
    {
        const char *v = getPPDAttrValue(ppd, "ZLSupportPCLMediaTypeUSERTYPE");
        r->supportPCLMediaTypeUserType = v && strcasecmp(v, "Yes") == 0;
    }

    // Paper size: the job's "media" when it is a paper name of the tables,
    // else the PPD page size that the job's size request marked, else the
    // PPD's default page size.
    r->paperSize = 0;
    r->paperId = PaperId::None;
    const char *media = getCupsOptionValue(r, "media");
    // The name the per-paper attributes are looked up by.
    const char *sizeName = media;
    if (startsWithCustom(media)) {
        r->paperSize = PaperNumber::Custom;
    } else {
        const char *paperName = nullptr;
        if (*media && lookupKeyword(gPaperNumberTable, media, nullptr)) {
            paperName = media;
        } else if (const char *marked = requestedPageSize(r); *marked) {
            paperName = marked;
            sizeName = marked;
        } else if (*media) {
            paperName = media;
        } else if (ppd) {
            if (ppd_option_t *pageSize = legacy::ppdFindOption(ppd, "PageSize"))
                paperName = pageSize->defchoice;
        }
        if (paperName) {
            lookupKeyword(gPaperNumberTable, paperName, &r->paperSize);
            lookupKeyword(gPaperIDTable, paperName, &r->paperId);
        }
    }

    // Orientation and image shift per paper: for the media text, else for
    // the PPD size that the job's request named.
    auto perPaper = [&](const char *prefix) {
        if (sizeName == media)
            return paperAttrValue(ppd, prefix, media);
        const char *v = *media ? paperAttrValue(ppd, prefix, media) : nullptr;
        return v ? v : paperAttrValue(ppd, prefix, sizeName);
    };
    r->paperOrientation = PageOrientation::None;
    if (const char *v = perPaper("ZLPageOrientation_"); v && v[0] != '0')
        lookupKeyword(gPageOrientationTable, v, &r->paperOrientation);
    r->flapShift = 0.0;
    if (const char *v = perPaper("ZLFlapShift_"); v && v[0] != '0') {
        double shift = strtod(v, nullptr);
        r->flapShift = std::isfinite(shift) ? shift : 0.0;
    }

    long numberUp = toNumber(getCupsOptionValue(r, "number-up"));
    r->numberUp = (numberUp < 1 || numberUp > INT32_MAX) ? 1 : static_cast<int32_t>(numberUp);

    codedOption(ppd, "ZLPaperSource", gPaperSourceTable, &r->paperSource);
    codedOption(ppd, "ZLMediaType", gMediaTypeTable, &r->mediaType);
    r->hasMediaWeight = hasPPDOption(ppd, "ZLMediaWeight");
    r->unifiedDriver = isPPDAttrTrue(ppd, "ZLUnifiedDriver");

    codedOption(ppd, "ZLTraySwitch", gBooleanTable, &r->traySwitch, &r->hasTraySwitch);
    codedOption(ppd, "ZLLongEdgeFeed", gBooleanTable, &r->longEdgeFeed, &r->hasLongEdgeFeed);
    codedOption(ppd, "ZLPaperSizeCheck", gBooleanTable, &r->paperSizeCheck, &r->hasPaperSizeCheck);
    codedOption(ppd, "ZLMPTPaperSizeCheck", gBooleanTable, &r->mptPaperSizeCheck,
                &r->hasMPTPaperSizeCheck);
    codedOption(ppd, "ZLManualFeed", gBooleanTable, &r->manualFeed, &r->hasManualFeed);

    // Custom size; a text that cannot be split leaves both sides at 0.
    r->customWidth = 0.0;
    r->customHeight = 0.0;
    if (startsWithCustom(media)) {
        double w = 0.0, h = 0.0;
        if (parseCustomSize(media, &w, &h)) {
            r->customWidth = w;
            r->customHeight = h;
        }
    }

    // Duplex, with the binding swapped on a landscape custom page.
    codedOption(ppd, "ZLDuplex", gDuplexTable, &r->duplexMode, &r->hasDuplex);
    if (r->hasDuplex && !jobNames(r, "ZLDuplex"))
        lookupKeyword(gDuplexTable, requestedDuplex(r), &r->duplexMode);
    if (r->paperSize == PaperNumber::Custom && r->customWidth > r->customHeight) {
        if (r->duplexMode == Duplex::Tumble)
            r->duplexMode = Duplex::NoTumble;
        else if (r->duplexMode == Duplex::NoTumble)
            r->duplexMode = Duplex::Tumble;
    }
}

// Brightness or contrast from the job option named by the PPD's option.
void adjustment(zel_raster *r, const char *colorKey, const char *ditherKey, int32_t *field,
                uint8_t *flag)
{
    *field = 0;
    if (hasPPDOption(r->ppd, colorKey)) {
        long n = toNumber(getCupsOptionValue(r, colorKey));
        *field = (n >= -50 && n <= 50) ? static_cast<int32_t>(n) : 0;
        *flag = 1;
    } else {
        *flag = 0;
    }
    if (!*flag && hasPPDOption(r->ppd, ditherKey)) {
        long n = toNumber(getCupsOptionValue(r, ditherKey));
        *field = (n >= -100 && n <= 100) ? static_cast<int32_t>(n) : 0;
        *flag = 1;
    }
}

void resolveJobAccount(zel_raster *r)
{
    r->jobAccountName[0] = '\0';
    r->jobAccountId[0] = '\0';
    const char *user = r->userName ? r->userName : "";
    // The job-account options are read only when the PPD offers both.
    if (hasPPDOption(r->ppd, "ZLJobAccountName") && hasPPDOption(r->ppd, "ZLJobAccountID")) {
        const char *nameOption = cupsGetOption("ZLJobAccountName", r->numOptions, r->options);
        const char *idOption = cupsGetOption("ZLJobAccountID", r->numOptions, r->options);
        if (contextOf(r).jobAccountPlain) {
            setField(r->jobAccountName, (nameOption && *nameOption) ? nameOption : user);
            setField(r->jobAccountId, (idOption && *idOption) ? idOption : "0");
        } else {
            char decoded[256];
            if (!nameOption) {
                setField(r->jobAccountName, user);
            } else {
                hexStrToHex(nameOption, decoded, sizeof decoded);
                setField(r->jobAccountName, strcmp(decoded, "None") == 0 ? user : decoded);
            }
            if (!idOption) {
                setField(r->jobAccountId, "0");
            } else {
                hexStrToHex(idOption, decoded, sizeof decoded);
                setField(r->jobAccountId, strcmp(decoded, "None") == 0 ? "0" : decoded);
            }
        }
    } else {
        char name[256] = "";
        char id[800] = "";
        int status = makeJobAccountUserNameUserID(contextOf(r), r->userName, name, id);
        if (status == JobAccountFile::NoFile) {
            setField(r->jobAccountName, user);
            setField(r->jobAccountId, "0");
        } else {
            setField(r->jobAccountName, name);
            setField(r->jobAccountId, id);
        }
    }
    r->hasJobAccount = 1;
}

// Shift-JIS copy of text in a new 800-byte buffer, or null.
char *shiftJISCopy(const char *text)
{
    if (!text)
        return nullptr;
    char *buffer = static_cast<char *>(calloc(1, 800));
    if (!buffer)
        return nullptr;
    if (unicodeToShiftJIS(text, buffer) == 0) {
        free(buffer);
        return nullptr;
    }
    return buffer;
}

void resolveColourQualityOutput(zel_raster *r)
{
    ppd_file_t *ppd = r->ppd;

    codedOption(ppd, "ZLAlwaysKToner", gBooleanTable, &r->alwaysKToner, &r->hasAlwaysKToner);
    codedOption(ppd, "ZLDrumCleaning", gBooleanTable, &r->drumCleaning);
    codedOption(ppd, "ZLResolution", gPrintQuarlityTable, &r->resolutionCode);
    codedOption(ppd, "ZLControl", gPrintModeTable, &r->colorControl, &r->hasColorControl);
    if (r->hasColorControl && !jobNames(r, "ZLControl") && greyRequested(r) &&
        legacy::ppdFindChoice(legacy::ppdFindOption(ppd, "ZLControl"), "Gray"))
        r->colorControl = ColorControl::Gray;
    codedOption(ppd, "ZLColorRenderStyle", gColorRenderStyleTable, &r->colorRenderStyle,
                &r->hasColorRenderStyle);
    codedOption(ppd, "ZLBlackFinish", gBlackFinishTable, &r->blackFinish, &r->hasBlackFinish);

    r->ccmParamPath = getPPDAttrValue(ppd, "ZLCCMParamPath");
    r->ccmFileMonitor6500kContrast = getPPDAttrValue(ppd, "ZLCCMParamFile_Monitor6500k_Contrast");
    r->ccmFileMonitor6500kVivid = getPPDAttrValue(ppd, "ZLCCMParamFile_Monitor6500k_Vivid");
    r->ccmFileMonitor9300k = getPPDAttrValue(ppd, "ZLCCMParamFile_Monitor9300k");
    r->ccmFileDigitalCamera = getPPDAttrValue(ppd, "ZLCCMParamFile_DigitalCamera");
    r->ccmFileSRGB = getPPDAttrValue(ppd, "ZLCCMParamFile_sRGB");

    codedOption(ppd, "ZLTonerSave", gBooleanTable, &r->tonerSave, &r->hasTonerSave);
    codedOption(ppd, "ZLMultiOutputMode", gMultiOutputModeTable, &r->multiOutputMode,
                &r->hasMultiOutputMode);
    codedOption(ppd, "ZLOutputModeBlack", gBooleanTable, &r->outputModeBlack,
                &r->hasOutputModeBlack);

    long density = toNumber(getCupsOptionValue(r, "ZLDensity"));
    r->density = (density >= -2 && density <= 2) ? static_cast<int32_t>(density) : 0;

    resolveJobAccount(r);

    codedOption(ppd, "ZLOutputToFile", gBooleanTable, &r->outputToFile);
    codedOption(ppd, "ZLDitherPattern", gDitherKindTable, &r->ditherPattern);
    codedOption(ppd, "ZLDitherSize", gDitherSizeTable, &r->ditherSize);
    codedOption(ppd, "ZLPhotoMode", gBooleanTable, &r->photoMode);
    codedOption(ppd, "ZLTrapping", gTrappingTable, &r->trapping, &r->hasTrapping);
    codedOption(ppd, "ZLHighGlossMode", gBooleanTable, &r->highGlossMode, &r->hasHighGlossMode);

    adjustment(r, "ZLColorBrightness", "ZLDitherBrightness", &r->brightness, &r->hasBrightness);
    adjustment(r, "ZLColorContrast", "ZLDitherContrast", &r->contrast, &r->hasContrast);

    // The 300x300 quality is sent in 600-dpi units.
    if (r->resolutionCode == PrintQuality::Dpi300x300 && r->deviceHighResolution != 0 &&
        sends300In600Units(r->deviceClass))
        r->upgrade300To600 = 1;

    r->marketEdition = MarketEdition::Rgn0;
    if (const char *edition = getPPDAttrValue(ppd, "ZLUSER"))
        lookupKeyword(gZeluserTable, edition, &r->marketEdition);
    bool shiftJIS = r->marketEdition == MarketEdition::Rgn1 || r->marketEdition == MarketEdition::Rgn5;

    r->applicationName = nullptr;
    r->applicationNameSJIS = nullptr;
    const char *application =
        cupsGetOption("com.apple.print.JobInfo.PMApplicationName", r->numOptions, r->options);
    if (application) {
        r->applicationName = application;
        r->applicationNameSJIS = nullptr;
        if (shiftJIS) {
            r->applicationNameSJIS = shiftJISCopy(application);
            if (r->applicationNameSJIS)
                r->applicationName = r->applicationNameSJIS;
        }
    }

    r->titleSJIS = shiftJIS ? shiftJISCopy(r->title) : nullptr;

    r->fastMono = isZLFastMono(ppd) ? 1 : 0;
}

}  // namespace

void makeZelOption(zel_raster *record)
{
    if (!record)
        return;
    resolvePaperMediaFinishing(record);
    resolveColourQualityOutput(record);
}
