// Driver data for PAPPL, read from each driver's PPD through the settings
// table.

#include "Drivers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CupsLegacy.h"
#include "Job.h"
#include "Settings.h"

#ifndef ZL_APP_PPD_DIR
// A build may define its own folder here. It takes no trailing slash, because ppdPath() adds one.
#define ZL_APP_PPD_DIR "/usr/share/ppd/ZLRasterToPCL"
#endif

namespace zlapp {

namespace {

// The application's one table of drivers; PAPPL's list (kDrivers) is made
// from it.
const DriverInfo kDriverInfo[] = {
    {"zl_color_laser", "ZL Color Laser", "ZLColorLaser.ppd", "MFG:ZL;MDL:Color Laser;CMD:PJL,PCL;"},
    {"zl_color_laser_dithered", "ZL Color Laser, dithered", "ZLColorLaser-Dither.ppd", nullptr},
};
// Counted from the table, so a new row in kDriverInfo also enlarges kDrivers and kDriverCount.
constexpr int kInfoCount = static_cast<int>(sizeof kDriverInfo / sizeof kDriverInfo[0]);

// Margins of the PPD (*HWMargins, points) in hundredths of millimetres.
int hundredths(double points) { return static_cast<int>(points * 2540.0 / 72.0 + 0.5); }

// Texts PAPPL keeps pointers to: kept for the life of the process.
const char *keep(const std::string &text)
{
    // A std::set never moves its elements, so a pointer handed out earlier stays valid as texts
    // are added. An equal text gets the pointer it got before, so loading the same driver again
    // adds nothing.
    static std::set<std::string> texts;
    return texts.insert(text).first->c_str();
}

// Works only after ppdMarkDefaults(), since it reads the marked choice. Null when nothing is
// marked for the option. The text belongs to the PPD and must not be used after ppdClose().
const char *defaultChoice(ppd_file_t *ppd, const char *option)
{
    ppd_choice_t *choice = legacy::ppdFindMarkedChoice(ppd, option);
    return choice ? choice->choice : nullptr;
}

// IPP values of an attribute whose every row the PPD offers, in table order.
std::vector<const char *> offeredValues(ppd_file_t *ppd, const char *attribute)
{
    // These are pointers into kSettings itself; the loop below compares addresses, not contents.
    std::vector<const SettingRow *> offered = offeredRows(ppd, attribute);
    std::vector<const char *> values;
    for (size_t i = 0; i < kSettingCount; ++i) {
        const SettingRow &row = kSettings[i];
        if (strcmp(row.attribute, attribute) != 0 || strcmp(row.value, "*") == 0)
            continue;
        // Several rows can share one attribute and value. With two such rows of which the PPD
        // offers one, `all` turns false and the value is left out.
        bool all = true;
        for (size_t j = 0; j < kSettingCount; ++j) {
            const SettingRow &other = kSettings[j];
            if (strcmp(other.attribute, attribute) == 0 && strcmp(other.value, row.value) == 0) {
                bool found = false;
                for (const SettingRow *o : offered)
                    found = found || o == &other;
                all = all && found;
            }
        }
        // A value with two rows comes up twice in the outer loop; this check lists it once, at the
        // place of its first row.
        bool seen = false;
        for (const char *v : values)
            seen = seen || strcmp(v, row.value) == 0;
        if (all && !seen)
            values.push_back(row.value);
    }
    // The strings are the settings table's and not the PPD's, so driver data may keep them after
    // the PPD is closed.
    return values;
}

// The IPP value of attribute whose row carries the PPD's default choice.
const char *defaultValue(ppd_file_t *ppd, const char *attribute, const char *option)
{
    const char *choice = defaultChoice(ppd, option);
    if (!choice)
        return nullptr;
    // Only offered values are searched, so a default found here is also in the supported list. A
    // default choice that belongs to no offered value gives null, and the callers then choose
    // their own fallback.
    for (const char *value : offeredValues(ppd, attribute))
        for (size_t i = 0; i < kSettingCount; ++i) {
            const SettingRow &row = kSettings[i];
            if (strcmp(row.attribute, attribute) == 0 && strcmp(row.value, value) == 0 &&
                strcmp(row.option, option) == 0 && strcmp(row.choice, choice) == 0)
                return value;
        }
    return nullptr;
}

// The first option of a "A|B" list that the PPD has.
const char *definedOption(ppd_file_t *ppd, const char *options, std::string *found)
{
    // For "A|B" the first pass tries "A" (bar at 1), the second starts at 2, finds no further bar
    // and tries "B", then the loop ends. Order in the list is therefore priority.
    std::string list = options;
    size_t start = 0;
    while (start <= list.size()) {
        size_t bar = list.find('|', start);
        std::string name = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (legacy::ppdFindOption(ppd, name.c_str())) {
            *found = name;
            // The result points into the caller's string and is good only while that string lives
            // unchanged.
            return found->c_str();
        }
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return nullptr;
}

// Announces one vendor setting and enters its name in data->vendor. Each early return comes before
// the first attribute is added, so a setting that is dropped leaves neither attributes nor a
// vendor entry behind.
void addVendorSetting(ppd_file_t *ppd, const VendorSetting &v, pappl_pr_driver_data_t *data,
                      ipp_t *attrs)
{
    std::string option;
    // A setting that names no option passes with `option` empty; one that names options is dropped
    // when the PPD has none of them.
    if (v.option && !definedOption(ppd, v.option, &option))
        return;
    // The vendor array is of fixed size: once it is full, further settings are left out instead of
    // being written past its end.
    if (data->num_vendor >= PAPPL_MAX_VENDOR)
        return;
    const std::string supported = std::string(v.attribute) + "-supported";
    const std::string byDefault = std::string(v.attribute) + "-default";
    switch (v.type) {
    case VendorType::Keyword: {
        std::vector<const char *> values = offeredValues(ppd, v.attribute);
        if (values.empty())
            return;
        const char *def = defaultValue(ppd, v.attribute, option.c_str());
        // CUPS copies the name and the values for this tag, so the local strings and the vector
        // may go away afterwards.
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                      static_cast<int>(values.size()), nullptr, values.data());
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, byDefault.c_str(), nullptr,
                     def ? def : values[0]);
        break;
    }
    case VendorType::Boolean: {
        bool def = false;
        // Without a PPD option the default is false. With one, only the choices "True" and "On"
        // count as true.
        if (!option.empty()) {
            const char *choice = defaultChoice(ppd, option.c_str());
            def = choice && (strcmp(choice, "True") == 0 || strcmp(choice, "On") == 0);
        }
        ippAddBoolean(attrs, IPP_TAG_PRINTER, supported.c_str(), 1);
        ippAddBoolean(attrs, IPP_TAG_PRINTER, byDefault.c_str(), def ? 1 : 0);
        break;
    }
    case VendorType::Integer: {
        ppd_option_t *o = legacy::ppdFindOption(ppd, option.c_str());
        long low = 0, high = 0;
        bool any = false;
        // The range spans the choices that are whole numbers. Choices "0", "5", "10" and "Auto"
        // give 0 to 10: strtol stops at the "A", so "Auto" is passed over. Numbers between the
        // choices, such as 3, are inside the announced range too.
        for (int i = 0; i < o->num_choices; ++i) {
            char *end = nullptr;
            long n = strtol(o->choices[i].choice, &end, 10);
            if (*end != '\0')
                continue;
            // The first number sets both ends. Starting from the initial zeros would pull a range
            // of 5 to 10 down to 0.
            low = any ? std::min(low, n) : n;
            high = any ? std::max(high, n) : n;
            any = true;
        }
        if (!any)
            return;
        const char *choice = defaultChoice(ppd, option.c_str());
        ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), static_cast<int>(low),
                    static_cast<int>(high));
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, byDefault.c_str(),
                      choice ? atoi(choice) : 0);
        break;
    }
    case VendorType::Text:
        // No "NAME-supported": PAPPL takes a vendor setting without one as
        // text (its web pages, its submit command, its printer defaults).
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, byDefault.c_str(), nullptr, "");
        break;
    }
    // Keeps the pointer to the attribute name, not a copy, so the vendor table's strings have to
    // outlive the driver data.
    data->vendor[data->num_vendor++] = v.attribute;
}

bool parseResolution(const char *text, int *x, int *y)
{
    // "600x600dpi" gives 600 and 600; "600dpi" yields one number only and is refused. x and y may
    // have been written even when the result is false, so callers must not use them then.
    return sscanf(text, "%dx%ddpi", x, y) == 2 && *x > 0 && *y > 0;
}

// Goes through the table the other way, from the PPD's size name to the PWG name. The first
// matching row wins, and a size the table lacks gives null.
const char *pwgSizeName(const char *ppdSize)
{
    for (size_t i = 0; i < kSettingCount; ++i) {
        const SettingRow &row = kSettings[i];
        if (strcmp(row.attribute, "media") == 0 && strcmp(row.choice, ppdSize) == 0)
            return row.value;
    }
    return nullptr;
}

void fillMedia(ppd_file_t *ppd, pappl_pr_driver_data_t *data)
{
    data->num_media = 0;
    for (const char *name : offeredValues(ppd, "media"))
        if (data->num_media < PAPPL_MAX_MEDIA - 2)
            data->media[data->num_media++] = name;
    if (ppd->variable_sizes) {
        char name[128];
        // PAPPL reads the pair of custom_min and custom_max names as the range of custom sizes. A
        // minimum of 72 points becomes 2540 hundredths, which is 25.4 mm.
        pwgFormatSizeName(name, sizeof name, "custom", "min", hundredths(ppd->custom_min[0]),
                          hundredths(ppd->custom_min[1]), nullptr);
        // `name` is a local buffer that is used again for the maximum, while the driver data holds
        // a bare pointer; hence keep().
        data->media[data->num_media++] = keep(name);
        pwgFormatSizeName(name, sizeof name, "custom", "max", hundredths(ppd->custom_max[0]),
                          hundredths(ppd->custom_max[1]), nullptr);
        data->media[data->num_media++] = keep(name);
    }
    // The margins: those of the default page size's imageable area (the
    // area CUPS renders for the filter and the job core prints), else the
    // PPD's margins for custom sizes.
    double sideMargin = std::max(ppd->custom_margins[0], ppd->custom_margins[2]);
    // The PPD's order is left, bottom, right, top. PAPPL has one value for each opposite pair, so
    // the larger of the two is taken and neither edge is cut off.
    double endMargin = std::max(ppd->custom_margins[1], ppd->custom_margins[3]);
    if (const char *name = defaultChoice(ppd, "PageSize"))
        for (int i = 0; i < ppd->num_sizes; ++i)
            if (strcmp(ppd->sizes[i].name, name) == 0) {
                const ppd_size_t &size = ppd->sizes[i];
                // size.right and size.top are positions measured from the left and bottom edges,
                // not margins. A page 612 points wide with left 12 and right 600 has 12 points on
                // both sides, which hundredths() makes 423.
                sideMargin = std::max(size.left, size.width - size.right);
                endMargin = std::max(size.bottom, size.length - size.top);
            }
    data->left_right = hundredths(sideMargin);
    data->bottom_top = hundredths(endMargin);

    // PAPPL announces "auto" itself, after the driver's sources, and takes it
    // for the printer's choice: the driver lists only the trays, else
    // media-source-supported (and the PPD that CUPS makes from it) has
    // "auto" twice.
    data->num_source = 0;
    for (const char *source : offeredValues(ppd, "media-source"))
        if (data->num_source < PAPPL_MAX_SOURCE && strcmp(source, "auto") != 0)
            data->source[data->num_source++] = source;

    data->num_type = 0;
    for (const char *type : offeredValues(ppd, "media-type"))
        if (data->num_type < PAPPL_MAX_TYPE)
            data->type[data->num_type++] = type;
    if (data->num_type == 0)
        data->type[data->num_type++] = "stationery";  // a PPD without media types

    const char *size = defaultChoice(ppd, "PageSize");
    const char *pwgName = size ? pwgSizeName(size) : nullptr;
    // A default size that is missing from the table falls back to US Letter, so the default media
    // still has dimensions.
    pwg_media_t *pwg = pwgMediaForPWG(pwgName ? pwgName : "na_letter_8.5x11in");
    const char *type = defaultValue(ppd, "media-type", "ZLMediaType");
    // Fills one media entry. Size, margins and type are the same for every entry and only the
    // source differs, so the margins and the type list must be complete before the first call.
    auto mediaIn = [&](pappl_media_col_t &m, const char *source) {
        memset(&m, 0, sizeof m);
        if (pwg) {
            snprintf(m.size_name, sizeof m.size_name, "%s", pwg->pwg);
            m.size_width = pwg->width;
            m.size_length = pwg->length;
        }
        m.left_margin = m.right_margin = data->left_right;
        m.top_margin = m.bottom_margin = data->bottom_top;
        snprintf(m.source, sizeof m.source, "%s", source);
        if (type)
            snprintf(m.type, sizeof m.type, "%s", type);
        else if (data->num_type > 0)
            snprintf(m.type, sizeof m.type, "%s", data->type[0]);
    };
    // media_ready runs parallel to source: entry i describes tray i. Each tray starts out with the
    // default size and type.
    for (int i = 0; i < data->num_source; ++i)
        mediaIn(data->media_ready[i], data->source[i]);
    // When the PPD's default tray has no offered value, the printer chooses: "auto", which the
    // source list above leaves to PAPPL.
    const char *source = defaultValue(ppd, "media-source", "ZLPaperSource");
    mediaIn(data->media_default, source ? source : "auto");
}

}  // namespace

pappl_pr_driver_t kDrivers[kInfoCount];
// Visible to other files only because Drivers.h declares it extern; a const at namespace scope is
// otherwise local to its file.
const int kDriverCount = kInfoCount;

namespace {

// The flag exists for its initialiser, which fills kDrivers before main() runs. Initialisers in
// other source files must not count on the list, since the order between files is not fixed.
const bool kDriversListed = [] {
    for (int i = 0; i < kInfoCount; ++i)
        kDrivers[i] = {kDriverInfo[i].name, kDriverInfo[i].description, kDriverInfo[i].deviceId,
                       nullptr};
    return true;
}();

}  // namespace

const DriverInfo *findDriver(const char *name)
{
    // A null name matches nothing. The result points into the static table, so it stays valid and
    // is not to be freed.
    for (const DriverInfo &d : kDriverInfo)
        if (name && strcmp(d.name, name) == 0)
            return &d;
    return nullptr;
}

std::string ppdFolder()
{
    // An empty or relative ZL_PPD_DIR is ignored in favour of the built-in folder. The variable is
    // read at each call, not once at start.
    const char *dir = getenv("ZL_PPD_DIR");
    return (dir && dir[0] == '/') ? dir : ZL_APP_PPD_DIR;
}

std::string ppdPath(const DriverInfo &driver) { return ppdFolder() + "/" + driver.ppdFile; }

namespace {
// One text per thread, so printers set up at the same time on different threads do not get each
// other's message.
thread_local std::string tMissingPpd;
}

std::string takeMissingPpd()
{
    // The swap hands the text over and leaves the stored one empty, so a second call returns "".
    // Call it on the thread that ran driverCallback().
    std::string text;
    text.swap(tMissingPpd);
    return text;
}

// Opens the PPD, marks its defaults, fills the driver data from it and closes it again. Both
// failures return before *attrs is allocated, so the caller gets no attributes to free from them.
bool driverCallback(pappl_system_t *system, const char *driverName, const char *, const char *,
                    pappl_pr_driver_data_t *data, ipp_t **attrs, void *)
{
    // Cleared before anything can fail, so that an unknown driver or a later success does not
    // leave an earlier printer's message to be taken.
    tMissingPpd.clear();
    const DriverInfo *info = findDriver(driverName);
    if (!info) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unknown driver '%s'.", driverName ? driverName : "");
        return false;
    }
    const std::string path = ppdPath(*info);
    ppd_file_t *ppd = legacy::ppdOpenFile(path.c_str());
    if (!ppd) {
        // Saved at once, because the logging call may change errno before the message below is
        // built. Zero means that no system call failed, so the text says that the file is not a
        // PPD.
        const int error = errno;
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to load PPD file \"%s\"!", path.c_str());
        tMissingPpd = std::string("Driver '") + info->name + "' needs the PPD file \"" + path +
                      "\", which cannot be read (" + (error ? strerror(error) : "not a PPD file") +
                      "); the setting ZL_PPD_DIR names another folder of PPDs.";
        return false;
    }
    // Has to come before the first defaultChoice() or defaultValue(), which see marked choices
    // only.
    legacy::ppdMarkDefaults(ppd);

    // Points at the entry in the static table, so nothing has to be freed with the driver data.
    // The cast is there only because the field is not const; the entry must not be written through
    // it.
    data->extension = const_cast<DriverInfo *>(info);
    data->printfile_cb = printRawFile;
    data->rstartjob_cb = rasterStartJob;
    data->rstartpage_cb = rasterStartPage;
    data->rwriteline_cb = rasterWriteLine;
    data->rendpage_cb = rasterEndPage;
    data->rendjob_cb = rasterEndJob;
    data->identify_cb = identifyPrinter;
    // PAPPL gives a document that already has this format to printfile_cb. The image filters are
    // registered for the driver's output format as well, so a change here has to be made there
    // too.
    data->format = "application/vnd.hp-pcl";

    // Copied, because modelname is the PPD's memory and goes with ppdClose().
    snprintf(data->make_and_model, sizeof data->make_and_model, "%s",
             ppd->modelname ? ppd->modelname : info->description);
    ppd_attr_t *throughput = legacy::ppdFindAttr(ppd, "Throughput", nullptr);
    // A missing Throughput gives 1; a text that is no number gives 0 from atoi and is raised to 1
    // below.
    data->ppm = throughput && throughput->value ? atoi(throughput->value) : 1;
    if (data->ppm < 1)
        data->ppm = 1;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE | PAPPL_KIND_POSTCARD;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->scaling_default = PAPPL_SCALING_AUTO;

    // Every page reaches the job core as 8-bit RGB; grey pages are widened.
    // A printer without colour modes takes grey pages only (PAPPL passes
    // no colour raster to a monochrome printer).
    if (legacy::ppdFindOption(ppd, "ZLControl")) {
        data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
        data->ppm_color = data->ppm;
        data->color_supported =
            PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
        const char *mode = defaultChoice(ppd, "ZLControl");
        // Only the choice "Gray" makes monochrome the default; any other choice, or none, leaves
        // it to PAPPL's automatic mode.
        data->color_default = mode && strcmp(mode, "Gray") == 0 ? PAPPL_COLOR_MODE_MONOCHROME
                                                                : PAPPL_COLOR_MODE_AUTO;
    } else {
        data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
        data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    }

    data->num_resolution = 0;
    const char *defaultResolution = defaultChoice(ppd, "ZLResolution");
    for (const char *value : offeredValues(ppd, "printer-resolution")) {
        int x, y;
        // A value that does not parse, or that comes when the arrays are full, is skipped and
        // takes no place in the list.
        if (data->num_resolution >= PAPPL_MAX_RESOLUTION || !parseResolution(value, &x, &y))
            continue;
        data->x_resolution[data->num_resolution] = x;
        data->y_resolution[data->num_resolution] = y;
        ++data->num_resolution;
        // The PPD's choice is compared as text with the IPP value, so it must be spelled the same
        // way, as in "600x600dpi". Otherwise the defaults stay unset here.
        if (defaultResolution && strcmp(defaultResolution, value) == 0) {
            data->x_default = x;
            data->y_default = y;
        }
    }
    if (data->num_resolution == 0) {
        // Without a resolution option the filter sends 300 dpi in 600-dpi units.
        data->num_resolution = 1;
        data->x_resolution[0] = data->y_resolution[0] = 300;
    }
    // Zero means that no listed resolution matched the PPD's default, so the first one is used.
    // This relies on x_default being 0 when the callback is entered.
    if (data->x_default == 0) {
        data->x_default = data->x_resolution[0];
        data->y_default = data->y_resolution[0];
    }
    // PAPPL turns print-quality into a resolution by position: draft the
    // first, high the last, normal the middle one. The PPD's default goes
    // to the middle.
    for (int i = 0, middle = data->num_resolution / 2; i < data->num_resolution; ++i) {
        // With 600, 1200, 2400 and a default of 600, middle is 1 and the list becomes 1200, 600,
        // 2400. One or two resolutions have no place between first and last, so the conditions on
        // middle leave them as they are.
        if (data->x_resolution[i] == data->x_default && data->y_resolution[i] == data->y_default &&
            i != middle && middle > 0 && middle < data->num_resolution - 1) {
            // x and y move together, since entry i of both arrays is one resolution.
            std::swap(data->x_resolution[i], data->x_resolution[middle]);
            std::swap(data->y_resolution[i], data->y_resolution[middle]);
            break;
        }
    }

    // One-sided is there whatever the PPD offers; the two-sided bits are added to it, and
    // data->duplex below follows from whether any was.
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    for (const char *sides : offeredValues(ppd, "sides")) {
        if (strcmp(sides, "two-sided-long-edge") == 0)
            data->sides_supported |= PAPPL_SIDES_TWO_SIDED_LONG_EDGE;
        else if (strcmp(sides, "two-sided-short-edge") == 0)
            data->sides_supported |= PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    }
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->duplex = data->sides_supported != PAPPL_SIDES_ONE_SIDED ? PAPPL_DUPLEX_NORMAL
                                                                   : PAPPL_DUPLEX_NONE;

    fillMedia(ppd, data);

    // print-darkness: five density steps.
    data->darkness_supported = 5;
    data->darkness_default = 0;
    data->darkness_configured = 50;

    // Toner supplies: the printer reports no levels over this connection.
    data->has_supplies = true;

    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

    *attrs = ippNew();
    // Attributes PAPPL leaves to the driver: no preferred-attributes, and
    // the one rendering intent there is (the printer's own colour handling).
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default",
                 nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
                 nullptr, "auto");
    // Every IPP Everywhere printer names its back sides; PAPPL names them
    // for duplex printers only.
    if (data->duplex == PAPPL_DUPLEX_NONE)
        ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back",
                     nullptr, "normal");
    // Must be reset before the loop: addVendorSetting() appends at this index and checks it
    // against the limit.
    data->num_vendor = 0;
    for (size_t i = 0; i < kVendorSettingCount; ++i)
        addVendorSetting(ppd, kVendorSettings[i], data, *attrs);

    // From here on nothing in the driver data may point into the PPD: names come from the settings
    // table or keep(), the model name was copied, and the IPP attributes hold their own strings.
    legacy::ppdClose(ppd);
    return true;
}

// Picks a driver for a printer found on the network or USB by its maker and command set; the model
// is not compared. Null means that no driver fits.
const char *autoAddCallback(const char *, const char *, const char *deviceId, void *)
{
    if (!deviceId)
        return nullptr;
    cups_option_t *values = nullptr;
    int count = papplDeviceParseID(deviceId, &values);
    // Device IDs spell their keys long or short; the long form is tried first for both the maker
    // and the command set.
    const char *make = cupsGetOption("MANUFACTURER", count, values);
    if (!make)
        make = cupsGetOption("MFG", count, values);
    const char *commands = cupsGetOption("COMMAND SET", count, values);
    if (!commands)
        commands = cupsGetOption("CMD", count, values);
    // The first driver of the table whose device ID names the same maker.
    const char *driver = nullptr;
    for (const DriverInfo &d : kDriverInfo) {
        // The first match is kept, and table rows without a device ID, such as the dithered
        // driver, are never chosen. The command test looks for "PCL" anywhere in the text, so
        // "PJL,PCL" passes.
        if (driver || !d.deviceId || !make || !commands || !strstr(commands, "PCL"))
            continue;
        cups_option_t *own = nullptr;
        const int ownCount = papplDeviceParseID(d.deviceId, &own);
        const char *ownMake = cupsGetOption("MFG", ownCount, own);
        if (ownMake && strcmp(make, ownMake) == 0)
            driver = d.name;
        // Freed on each pass. `driver` stays valid because it points to the table's name and not
        // into the parsed values.
        cupsFreeOptions(ownCount, own);
    }
    // Only after the loop, since `make` and `commands` point into these values.
    cupsFreeOptions(count, values);
    return driver;
}

}  // namespace zlapp

