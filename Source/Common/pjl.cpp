// PJL job frame (job start, enter PCL, job end) and the PJL device
// environment with the colour-matching download.
//
// Every line is formatted on its own with the output's 1,024-byte line
// semantics (at most 1,023 bytes of a line go out). Texts from the job's
// submitter are cleaned (cleanPJLText) and always passed as "%s" arguments,
// never as formats; they are also cut so that the line they sit in, quotes
// and line end included, fits into those 1,023 bytes.
//
// Every writer is handed the output it writes to.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "CleanText.h"
#include "Lookups.h"
#include "OutputBuffer.h"
#include "Tables.h"
#include "ccm.h"
#include "pjl.h"

namespace {

constexpr int kLineBufferSize = 1024;
constexpr size_t kMaxLine = kLineBufferSize - 1;

const char kUel[] = "\x1b%-12345X";

// One fixed text (written as data: the universal exit holds a '%').
void put(DataSink &out, const char *text) { out.format("%s", text); }

bool isShiftJISLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Cuts text to at most room bytes without splitting a character: a Shift-JIS
// text keeps whole two-byte characters, any other text whole UTF-8 sequences.
std::string fitText(std::string text, size_t room, bool shiftJIS)
{
    if (text.size() <= room)
        return text;
    size_t cut = 0;
    if (shiftJIS) {
        size_t i = 0;
        while (i < text.size()) {
            size_t width = isShiftJISLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
            if (i + width > room)
                break;
            i += width;
        }
        cut = i;
    } else {
        // Back over at most three continuation bytes (a UTF-8 sequence is at
        // most four bytes long); other text is cut where it must be.
        cut = room;
        while (cut > 0 && room - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
    }
    text.resize(cut);
    return text;
}

// prefix, the cleaned outside text, suffix: one line that never overflows.
void putTextLine(DataSink &out, const char *prefix, const char *text, const char *suffix,
                 bool shiftJIS = false)
{
    size_t fixed = strlen(prefix) + strlen(suffix);
    size_t room = fixed < kMaxLine ? kMaxLine - fixed : 0;
    std::string value = fitText(cleanPJLText(text), room, shiftJIS);
    out.format("%s%s%s", prefix, value.c_str(), suffix);
}

// The title for the document-name and job-account places: its Shift-JIS copy
// when there is one.
const char *documentTitle(const zel_raster *r, bool *shiftJIS)
{
    *shiftJIS = r->titleSJIS != nullptr;
    return r->titleSJIS ? r->titleSJIS : r->title;
}

// The render mode: colour in the colour modes Auto, Office and NoPrCm, grey
// in Gray or without the colour-control option; any other code gets neither.
bool rendersColour(const zel_raster *r)
{
    return r->hasColorControl && r->colorControl >= ColorControl::Auto &&
           r->colorControl <= ColorControl::NoPrCm;
}
bool rendersGrey(const zel_raster *r)
{
    return !r->hasColorControl || r->colorControl == ColorControl::Gray;
}

bool isTwoSided(int32_t duplexMode)
{
    return duplexMode == Duplex::NoTumble || duplexMode == Duplex::Tumble;
}

// The plug-in's job-information lines, as data. A text longer than one
// buffer is cut after its last complete line, so no half line is left for
// the next line to run into.
void putPluginJobInfo(DataSink &out, const std::string &info, const JobContext &context)
{
    std::string text = info.substr(0, info.find('\0'));
    if (text.size() > kMaxLine) {
        size_t end = text.rfind('\n', kMaxLine - 1);
        if (end == std::string::npos) {
            context.write(LogLevel::Debug,
                          "Job information of the plug-in not sent: no line fits into 1023 bytes");
            return;
        }
        context.write(LogLevel::Debug, "Job information of the plug-in cut from " +
                                           std::to_string(text.size()) + " to " +
                                           std::to_string(end + 1) + " bytes");
        text.resize(end + 1);
    }
    put(out, text.c_str());
}

void putJobInformation(DataSink &out, const zel_raster *r)
{
    time_t now = time(nullptr);
    struct tm local;
    memset(&local, 0, sizeof local);
    localtime_r(&now, &local);

    put(out, "@PJL ZELAUXJOBINFO DATA=\"ComputerName=Macintosh\"\n");
    putTextLine(out, "@PJL ZELAUXJOBINFO DATA=\"UserName=", r->userName, "\"\n");
    out.format("@PJL ZELAUXJOBINFO DATA=\"ReceptionTime=%02d:%02d:%02d %04d/%02d/%02d\"\n",
               local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900, local.tm_mon + 1,
               local.tm_mday);
    putTextLine(out, "@PJL ZELAUXJOBINFO DATA=\"PortName=", r->programName, "\"\n");
    bool sjis = false;
    const char *document = documentTitle(r, &sjis);
    putTextLine(out, "@PJL ZELAUXJOBINFO DATA=\"DocumentName=", document, "\"\n", sjis);
    // No application named: the line carries an empty value.
    bool appSJIS = r->applicationName && r->applicationName == r->applicationNameSJIS;
    putTextLine(out, "@PJL ZELAUXJOBINFO DATA=\"ApplicationName=", r->applicationName, "\"\n",
                appSJIS);
    out.format("@PJL ZELAUXJOBINFO DATA=\"MultiPage=%d\"\n", r->numberUp);
}

// "@PJL ZELJOBACCOUNTJOB" with the account ID, the user ID and the job name,
// each left out when empty.
void putJobAccountLine(DataSink &out, const zel_raster *r)
{
    std::string line = "@PJL ZELJOBACCOUNTJOB";

    // The ID stands unquoted: it ends before a space, which would start
    // another parameter of the command.
    std::string id = cleanPJLText(r->jobAccountId);
    id.resize(std::min(id.size(), id.find(' ')));
    if (!id.empty())
        line += " JOBACCOUNTID=" + id;

    std::string name = cleanPJLText(r->jobAccountName);
    if (!name.empty())
        line += " USERID=\"" + name + "\"";

    bool sjis = false;
    const char *jobName = nullptr;
    if (r->titleSJIS && r->titleSJIS[0]) {
        jobName = r->titleSJIS;
        sjis = true;
    } else if (r->title && r->title[0]) {
        jobName = r->title;
    }
    if (jobName) {
        const size_t fixed = line.size() + strlen(" JOBNAME=\"") + strlen("\"\n");
        std::string value =
            fitText(cleanPJLText(jobName), fixed < kMaxLine ? kMaxLine - fixed : 0, sjis);
        if (!value.empty())
            line += " JOBNAME=\"" + value + "\"";
    }
    line += "\n";
    put(out, line.c_str());
}

void putPaperSizeChecks(DataSink &out, const zel_raster *r)
{
    const char *E = "@PJL SET ZELPAPERSIZECHECK=ENABLE\n";
    const char *D = "@PJL SET ZELPAPERSIZECHECK=DISABLE\n";
    const char *CE = "@PJL SET ZELCUPAPERSIZECHECK=ENABLE\n";
    const char *CD = "@PJL SET ZELCUPAPERSIZECHECK=DISABLE\n";
    const bool cu = r->supportCUPaperSizeCheck != 0;
    const bool mpt = r->paperSource == PaperSource::MPT;
    const bool custom = r->paperSize == PaperNumber::Custom;

    if (r->hasMPTPaperSizeCheck && mpt) {
        if (r->mptPaperSizeCheck == Boolean::True) {
            put(out, E);
            if (cu)
                put(out, custom ? CD : CE);
        } else if (r->mptPaperSizeCheck == Boolean::False) {
            put(out, D);
            if (cu)
                put(out, CD);
        }
    } else if (r->supportCustomManualFeedCheckOff) {
        if (r->paperSource == PaperSource::ManualFeed) {
            put(out, D);
            if (cu)
                put(out, CD);
        } else if (r->hasPaperSizeCheck) {
            if (r->paperSizeCheck == Boolean::True) {
                put(out, E);
                if (cu)
                    put(out, mpt && custom ? CD : CE);
            } else if (r->paperSizeCheck == Boolean::False) {
                put(out, D);
                if (cu)
                    put(out, CD);
            }
        }
    } else if (r->hasPaperSizeCheck) {
        if (r->paperSizeCheck == Boolean::True)
            put(out, E);
        else if (r->paperSizeCheck == Boolean::False)
            put(out, D);
    }
}

// Points to whole millimetres, rounded; kept inside the range of int.
int pointsToMillimetres(double points)
{
    double mm = points * 25.4 / 72.0 + 0.5;
    if (!(mm > -2147483648.0))
        return INT32_MIN;
    if (mm >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int>(mm);
}

// Tray numbers of the media lines for each paper source, indexed by its
// code (PaperSource::Auto .. PaperSource::Tray5).
struct TrayList {
    int count;
    int trays[7];
};

static_assert(PaperSource::Auto == 0 && PaperSource::Count == 12);

const TrayList kMediaTrays[PaperSource::Count] = {
    {7, {1, 2, 3, 4, 5, 6, 7}},  // Auto
    {1, {2}},                    // Tray1
    {1, {3}},                    // Tray2
    {1, {1}},                    // MPF
    {1, {1}},                    // ManualFeed
    {1, {5}},                    // Tray3
    {1, {1}},                    // FrontTray
    {1, {2}},                    // PaperFeeder
    {1, {2}},                    // NormalTray
    {1, {1}},                    // MPT
    {1, {6}},                    // Tray4
    {1, {7}},                    // Tray5
};

// The enhanced media-type command has no tray 4; FrontTray and PaperFeeder
// get no enhanced line.
const TrayList kEnhancedMediaTrays[PaperSource::Count] = {
    {6, {1, 2, 3, 5, 6, 7}},  // Auto
    {1, {2}},                 // Tray1
    {1, {3}},                 // Tray2
    {1, {1}},                 // MPF
    {1, {1}},                 // ManualFeed
    {1, {5}},                 // Tray3
    {0, {}},                  // FrontTray
    {0, {}},                  // PaperFeeder
    {1, {2}},                 // NormalTray
    {1, {1}},                 // MPT
    {1, {6}},                 // Tray4
    {1, {7}},                 // Tray5
};

// Value of a PPD attribute when it exists and is not empty, cut to 255 bytes
// and cleaned like every outside text (a line break in the value would
// otherwise end the PJL line and start one of the PPD's choosing).
bool attributeText(ppd_file_t *ppd, const std::string &key, std::string *out)
{
    const char *value = getPPDAttrValue(ppd, key.c_str());
    if (!value || !value[0])
        return false;
    std::string text = cleanPJLText(std::string(value, strnlen(value, 255)).c_str());
    if (text.empty())
        return false;
    *out = text;
    return true;
}

// The name for choice: "<prefix><choice>", replaced by
// "<prefix><choice>_<target>" when a user target is given and that exists.
std::string mediaName(ppd_file_t *ppd, const char *prefix, const std::string &choice,
                      const std::string &target)
{
    std::string name;
    attributeText(ppd, prefix + choice, &name);
    if (!target.empty())
        attributeText(ppd, prefix + choice + "_" + target, &name);
    return name;
}

void putTrayLines(DataSink &out, const TrayList &list, const char *prefix, const std::string &name)
{
    for (int i = 0; i < list.count; ++i)
        out.format("%s%d=%s\n", prefix, list.trays[i], name.c_str());
}

void putMediaLines(DataSink &out, const zel_raster *r)
{
    ppd_file_t *ppd = r->ppd;
    if (!hasPPDOption(ppd, "ZLMediaType"))
        return;
    const std::string M = getPPDMarkedItem(ppd, "ZLMediaType");
    std::string T;
    attributeText(ppd, "ZLUserTarget", &T);

    const std::string typeName = mediaName(ppd, "ZLMediaType_", M, T);
    const std::string W = r->hasMediaWeight ? std::string(getPPDMarkedItem(ppd, "ZLMediaWeight")) : M;
    const std::string weightName = mediaName(ppd, "ZLMediaWeight_", W, T);

    const int source = r->paperSource;
    if (!weightName.empty())
        putTrayLines(out, kMediaTrays[source], "@PJL SET ZELMEDIAINTRAY", weightName);
    if (!r->hasMediaWeight && !r->supportV1200 && !typeName.empty()) {
        if (r->unifiedDriver)
            putTrayLines(out, kEnhancedMediaTrays[source], "@PJL SET ZELENHANCEDMEDIATYPEINTRAY",
                              typeName);
        else
            putTrayLines(out, kMediaTrays[source], "@PJL SET ZELMEDIATYPEINTRAY", typeName);
    }
}

void putTonerSave(DataSink &out, const zel_raster *r)
{
    if (r->hasMultiOutputMode) {
        switch (r->multiOutputMode) {
        case MultiOutputMode::Off:
            put(out, "@PJL SET ZELTONERSAVEMODE=OFF\n");
            put(out, "@PJL SET ZELTONERSAVEVALUE=0\n");
            break;
        case MultiOutputMode::Small:
            put(out, "@PJL SET ZELTONERSAVEMODE=ON\n");
            put(out, "@PJL SET ZELTONERSAVEVALUE=15\n");
            break;
        case MultiOutputMode::Intermediate:
            put(out, "@PJL SET ZELTONERSAVEMODE=ON\n");
            put(out, "@PJL SET ZELTONERSAVEVALUE=35\n");
            break;
        case MultiOutputMode::Large:
            put(out, "@PJL SET ZELTONERSAVEMODE=ON\n");
            put(out, "@PJL SET ZELTONERSAVEVALUE=50\n");
            break;
        case MultiOutputMode::Medium:
            put(out, "@PJL SET ECONOMODE=ON\n");
            break;
        case MultiOutputMode::Light:
            put(out, "@PJL SET ECONOMODE=LIGHT\n");
            break;
        default:
            break;
        }
    } else if (r->hasTonerSave) {
        put(out,
            r->tonerSave == Boolean::True ? "@PJL SET ZELTONERSAVEMODE=ON\n" : "@PJL SET ZELTONERSAVEMODE=OFF\n");
    }
}

// Resolution value for a quality code; null for the qualities without one,
// whose line is then left out whole.
const char *resolutionValue(int32_t code, bool v1200)
{
    switch (code) {
    case PrintQuality::Dpi300x300:
        return "600\n";
    case PrintQuality::Dpi600x600:
    case PrintQuality::DpiQ600xQ600:
    case PrintQuality::Dpi400x400:
        return v1200 ? "600\n" : "X600Y600LEVEL2\n";
    case PrintQuality::Dpi600x1200:
        return v1200 ? "V1200\n" : "X600Y1200LEVEL2\n";
    case PrintQuality::Dpi600x2400:
        return "X600Y2400\n";
    case PrintQuality::Dpi1200x1200:
        return "1200\n";
    case PrintQuality::Dpi600x600Multi:
        return "X600Y600LEVEL4\n";
    default:
        return nullptr;
    }
}

void putResolution(DataSink &out, const zel_raster *r)
{
    const char *value = resolutionValue(r->resolutionCode, r->supportV1200 != 0);
    if (!value) {
        contextOf(r).write(LogLevel::Debug, "No PJL resolution line for quality code " +
                                                std::to_string(r->resolutionCode));
        return;
    }
    out.format("%s%s", r->supportV1200 ? "@PJL SET RESOLUTION=" : "@PJL SET ZELRESOLUTION=", value);
}

void putCopies(DataSink &out, zel_raster *r)
{
    r->deviceCopyCount = 1;
    if (r->hasCollateOption) {
        if (r->deviceCopies && r->collateRequested && r->hardCollate != Boolean::False) {
            out.format("@PJL SET QTY=%d\n", r->copies);
            r->deviceCopyCount = r->copies;
        } else {
            put(out, "@PJL SET QTY=1\n");
        }
    }
    if (r->deviceCopies && !r->collateRequested) {
        out.format("@PJL SET COPIES=%d\n", r->copies);
        r->deviceCopyCount = r->copies;
    } else {
        put(out, "@PJL SET COPIES=1\n");
    }
}

// The parameter block of the job's colour render style, in the Office mode.
void putColourMatchingDownload(DataSink &out, zel_raster *r)
{
    if (!r->hasColorRenderStyle || !r->hasColorControl || r->colorControl != ColorControl::Office ||
        r->colorRenderStyle < ColorRenderStyle::Natural || r->colorRenderStyle > ColorRenderStyle::SRGB)
        return;
    char parameters[kCcmParameterMaxSize];
    memset(parameters, 0, sizeof parameters);
    unsigned long size = 0;
    CCM_Param_Load(r, ccmFileForStyle(r, r->colorRenderStyle), parameters, size);
    if (size == 0)
        return;
    out.format("@PJL ZELWRITE LOCATE:COLORAPPEARANCENT DATA=H0000%04lX\n", size);
    out.write(parameters, static_cast<int>(size));
    put(out, kUel);
}

}  // namespace

int pjlMakeJobStart(DataSink &out, zel_raster *r)
{
    if (!r || !r->ppd)
        return 1;

    put(out, kUel);
    put(out, "@PJL\n");
    putTextLine(out, "@PJL JOB NAME=\"", r->title, "\"\n");

    if (r->userAuth && r->jobAccounting) {
        std::string info;
        r->jobAccounting->getJobInfo(r->userAuth, info);
        putPluginJobInfo(out, info, contextOf(r));
    } else {
        putJobInformation(out, r);
        putJobAccountLine(out, r);
    }

    put(out, "@PJL SET PERSONALITY=PCL\n");
    putPaperSizeChecks(out, r);
    put(out, "@PJL SET ZELPLACEPAGE=CENTER\n");
    put(out, "@PJL SET LPARM:PCL ZELPRINTMARGIN=INCH1D6\n");
    return 0;
}

int pjlMakeEnterLanguagePCL(DataSink &out)
{
    put(out, "@PJL ENTER LANGUAGE=PCL\n");
    return 0;
}

int pjlMakeJobEnd(DataSink &out, zel_raster *r)
{
    if (!r)
        return 1;
    put(out, "\x1b" "E");
    put(out, kUel);
    out.format("@PJL COMMENT PREPRINTINFO : PAPERSIZE=%d\n", r->paperId);
    out.format("@PJL COMMENT PREPRINTINFO : PRINTPAGES=%ld\n",
               static_cast<long>(r->pagesSent) * static_cast<long>(r->deviceCopyCount));
    if (rendersColour(r))
        put(out, "@PJL COMMENT PREPRINTINFO : RENDERMODE=COLOR\n");
    else if (rendersGrey(r))
        put(out, "@PJL COMMENT PREPRINTINFO : RENDERMODE=GRAYSCALE\n");
    if (r->hasDuplex && isTwoSided(r->duplexMode))
        put(out, "@PJL COMMENT PREPRINTINFO : DUPLEX=DUPLEX\n");
    else
        put(out, "@PJL COMMENT PREPRINTINFO : DUPLEX=SIMPLEX\n");
    putTextLine(out, "@PJL EOJ NAME=\"", r->title, "\"\n");
    put(out, kUel);
    put(out, kUel);
    return 0;
}

int pjlMakeUel(DataSink &out)
{
    put(out, kUel);
    put(out, "@PJL\n");
    put(out, "@PJL RESET\n");
    return 0;
}

int pjlMakeEnvironment(DataSink &out, zel_raster *r, page_data *page)
{
    if (!r || !page || r->paperSource < 0 || r->paperSource >= PaperSource::Count)
        return 1;

    // 1. Manual feed and tray sequence.
    if (r->paperSource == PaperSource::ManualFeed) {
        put(out, "@PJL SET MANUALFEED=ON\n");
    } else if (r->paperSource == PaperSource::MPT && r->hasManualFeed) {
        put(out, "@PJL SET ZELTRAYSEQUENCE=PAPERFEEDTRAY\n");
        put(out, "@PJL SET ZELPAPERFEED=FRONTTRAY\n");
        put(out, r->manualFeed == Boolean::True ? "@PJL SET MANUALFEED=ON\n" : "@PJL SET MANUALFEED=OFF\n");
    } else {
        put(out, "@PJL SET MANUALFEED=OFF\n");
    }

    // 2. Density.
    out.format("@PJL SET DENSITY=%d\n", r->density);

    // 3, 4. Sizes announced by their dimensions.
    if (r->paperSize == PaperNumber::Custom) {
        out.format("@PJL SET ZELXDIMENSIONMILLIMETER=%d\n", pointsToMillimetres(r->customWidth));
        out.format("@PJL SET ZELYDIMENSIONMILLIMETER=%d\n", pointsToMillimetres(r->customHeight));
    }
    if (r->paperSize == PaperNumber::B6Half) {
        put(out, "@PJL SET ZELXDIMENSIONMILLIMETER=64\n");
        put(out, "@PJL SET ZELYDIMENSIONMILLIMETER=182\n");
    }

    // 5. Image shift.
    if (r->flapShift != 0.0)
        out.format("@PJL SET ZELXIMAGESHIFT=%.2f\n", r->flapShift);

    // 6, 7. Media weight and media type per tray.
    putMediaLines(out, r);

    // 8. Trapping.
    if (r->hasTrapping) {
        if (r->trapping == Trapping::Off)
            put(out, "@PJL SET ZELTRAP=OFF\n");
        else if (r->trapping == Trapping::Narrow)
            put(out, "@PJL SET ZELTRAP=NARROW\n");
        else if (r->trapping == Trapping::Wide)
            put(out, "@PJL SET ZELTRAP=WIDE\n");
    }

    // 9. Toner saving.
    putTonerSave(out, r);

    // 10. Automatic tray switch.
    if (r->hasTraySwitch)
        put(out, r->traySwitch == Boolean::True ? "@PJL SET ZELAUTOTRAYSWITCH=ON\n"
                                    : "@PJL SET ZELAUTOTRAYSWITCH=OFF\n");

    // 11. Duplex, once per job.
    if (r->hasDuplex && !r->duplexWritten) {
        r->duplexWritten = 1;
        if (isTwoSided(r->duplexMode))
            put(out, "@PJL SET DUPLEX=ON\n");
        else if (r->duplexMode == Duplex::None)
            put(out, "@PJL SET DUPLEX=OFF\n");
    }

    // 12. Resolution.
    putResolution(out, r);

    // 13. Quantity and copies.
    putCopies(out, r);

    // 14. Drum cleaning.
    put(out, r->drumCleaning == Boolean::True ? "@PJL SET ZELDRUMCLEANINGMODE=ON\n"
                                  : "@PJL SET ZELDRUMCLEANINGMODE=OFF\n");

    // 15. Orientation.
    put(out, "@PJL SET ORIENTATION=PORTRAIT\n");

    // 16. Fast monochrome.
    if (r->fastMono && r->colorControl == ColorControl::Gray)
        put(out, "@PJL SET ZELMONOPRINTSPEED=FASTMONO\n");

    // 17. Gloss.
    if (r->hasHighGlossMode) {
        if (r->highGlossMode == Boolean::True)
            put(out, "@PJL SET ZELGLOSSYPRINT=ON\n");
        else if (r->highGlossMode == Boolean::False)
            put(out, "@PJL SET ZELGLOSSYPRINT=OFF\n");
    }

    // 18. True black.
    if (r->hasAlwaysKToner)
        put(out, r->alwaysKToner == Boolean::True ? "@PJL SET LPARM:PCL ZELTRUEBLACK=ON\n"
                                      : "@PJL SET LPARM:PCL ZELTRUEBLACK=OFF\n");

    // 19. Render mode.
    if (rendersColour(r)) {
        put(out, "@PJL SET RENDERMODE = COLOR\n");
        put(out, "@PJL SET ZELCOLORROUTE=ASIC\n");
    } else if (rendersGrey(r)) {
        put(out, "@PJL SET RENDERMODE = GRAYSCALE\n");
    }

    // 20. Black generation.
    if (r->hasBlackFinish) {
        if (r->blackFinish == BlackFinish::Gloss)
            put(out, "@PJL SET ZELBKGENERATEMODE = IMAGE1GRAPHIC1\n");
        else if (r->blackFinish == BlackFinish::Matte)
            put(out, "@PJL SET ZELBKGENERATEMODE = IMAGE2GRAPHIC2\n");
    }

    // 21. Colour-matching parameters of the Office mode.
    putColourMatchingDownload(out, r);

    // 22. Black preservation in the toner-save modes that keep it.
    if (r->hasMultiOutputMode &&
        (r->multiOutputMode == MultiOutputMode::PrinterSetting ||
         r->multiOutputMode == MultiOutputMode::Small ||
         r->multiOutputMode == MultiOutputMode::Intermediate ||
         r->multiOutputMode == MultiOutputMode::Large) &&
        r->hasOutputModeBlack)
        put(out, r->outputModeBlack == Boolean::True ? "@PJL SET ZELTONERSAVEBLACKPRESERVATION=ON\n"
                                         : "@PJL SET ZELTONERSAVEBLACKPRESERVATION=OFF\n");
    return 0;
}

// The filter's entry points: the same writers on the filter's one output.

int pjlMakeJobStart(zel_raster *record) { return pjlMakeJobStart(stdOutput(), record); }
int pjlMakeEnterLanguagePCL() { return pjlMakeEnterLanguagePCL(stdOutput()); }
int pjlMakeJobEnd(zel_raster *record) { return pjlMakeJobEnd(stdOutput(), record); }
int pjlMakeUel() { return pjlMakeUel(stdOutput()); }
int pjlMakeEnvironment(zel_raster *record, page_data *page)
{
    return pjlMakeEnvironment(stdOutput(), record, page);
}
