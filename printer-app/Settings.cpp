// The one table from IPP attributes to the filter's PPD choices and job
// options, and the lookups over it.

#include "Settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cups/cups.h>

#include "CupsLegacy.h"

namespace zlapp {

// How a job's IPP values become the filter's settings.
//
// Matching: for every attribute of the job, each row whose value matches
// applies; a "*" row applies only when no other row of the attribute
// matched. Rows apply in this order, and a later row replaces the value an
// earlier row gave the same option (so print-color-mode = monochrome wins
// over the colour-matching choice).
//
// Options:
//   - a PPD option (ZLDuplex, Collate, ...): the choice is marked in the PPD;
//   - a job option the filter reads from the job itself (media, ZLDensity,
//     the brightness, contrast, job-account and authentication options);
//   - "*NAME": a line added to the printer's PPD for the job: "*APDialogExtension"
//     declares the authentication job wrapper, "*ZLJobAccountName" and
//     "*ZLJobAccountID" add the job-account options with the one choice given.
//
// Choices: a PPD choice, "*" for the IPP value itself, "#" for the IPP value
// in hexadecimal (the job-account options' form), "Custom" for the media
// size of the job in points ("Custom.612.00x792.00").
//
// PAPPL folds print-quality into printer-resolution (draft: the lowest,
// normal: the default, high: the highest resolution) before the table is
// read; for raster documents the resolution is the one the page was
// rendered at.
const SettingRow kSettings[] = {
    // Media size: the PPD's page sizes by their PWG names.
    {"media", "na_letter_8.5x11in", "media", "Letter"},
    {"media", "na_legal_8.5x14in", "media", "Legal"},
    {"media", "iso_a4_210x297mm", "media", "A4"},
    {"media", "na_executive_7.25x10.5in", "media", "Executive"},
    {"media", "iso_a5_148x210mm", "media", "A5"},
    {"media", "iso_a6_105x148mm", "media", "A6"},
    {"media", "jis_b5_182x257mm", "media", "B5"},
    {"media", "iso_a3_297x420mm", "media", "A3"},
    {"media", "jis_b4_257x364mm", "media", "B4"},
    {"media", "na_ledger_11x17in", "media", "Tabloid"},
    {"media", "na_invoice_5.5x8.5in", "media", "Statement"},
    {"media", "na_foolscap_8.5x13in", "media", "FanFoldGermanLegal"},
    {"media", "jpn_hagaki_100x148mm", "media", "Postcard"},
    {"media", "na_number-10_4.125x9.5in", "media", "Env10"},
    {"media", "na_monarch_3.875x7.5in", "media", "EnvMonarch"},
    {"media", "iso_dl_110x220mm", "media", "EnvDL"},
    {"media", "iso_c5_162x229mm", "media", "EnvC5"},
    {"media", "na_index-4x6_4x6in", "media", "4x6"},
    {"media", "om_b6half_90x128mm", "media", "B6HALF"},
    {"media", "*", "media", "Custom"},

    // Trays; the manual feed is the multi-purpose tray fed by hand.
    {"media-source", "auto", "ZLPaperSource", "Auto"},
    {"media-source", "tray-1", "ZLPaperSource", "Tray1"},
    {"media-source", "tray-2", "ZLPaperSource", "Tray2"},
    {"media-source", "tray-3", "ZLPaperSource", "Tray3"},
    {"media-source", "by-pass-tray", "ZLPaperSource", "MPT"},
    {"media-source", "by-pass-tray", "ZLManualFeed", "False"},
    {"media-source", "manual", "ZLPaperSource", "MPT"},
    {"media-source", "manual", "ZLManualFeed", "True"},

    // Media types.
    {"media-type", "auto", "ZLMediaType", "PrinterDefault"},
    {"media-type", "stationery", "ZLMediaType", "Plain"},
    {"media-type", "stationery-recycled", "ZLMediaType", "Recycled"},
    {"media-type", "stationery-letterhead", "ZLMediaType", "Letterhead"},
    {"media-type", "stationery-bond", "ZLMediaType", "Bond"},
    {"media-type", "cardstock", "ZLMediaType", "Cardstock"},
    {"media-type", "stationery-rough", "ZLMediaType", "Rough"},
    {"media-type", "labels", "ZLMediaType", "Labels"},
    {"media-type", "transparency", "ZLMediaType", "Transparency"},
    {"media-type", "photographic-glossy", "ZLMediaType", "Glossy"},

    // Two-sided printing.
    {"sides", "one-sided", "ZLDuplex", "None"},
    {"sides", "two-sided-long-edge", "ZLDuplex", "DuplexNoTumble"},
    {"sides", "two-sided-short-edge", "ZLDuplex", "DuplexTumble"},

    // Resolution (print-quality included, see above).
    {"printer-resolution", "300x300dpi", "ZLResolution", "300x300dpi"},
    {"printer-resolution", "600x600dpi", "ZLResolution", "600x600dpi"},
    {"printer-resolution", "600x1200dpi", "ZLResolution", "600x1200dpi"},
    {"printer-resolution", "1200x1200dpi", "ZLResolution", "1200x1200dpi"},

    // Colour: the colour-matching setting picks the colour mode, and
    // monochrome replaces it with the grey mode.
    {"zl-color-matching", "auto", "ZLControl", "Auto"},
    {"zl-color-matching", "office", "ZLControl", "Office"},
    {"zl-color-matching", "none", "ZLControl", "NoPrCm"},
    {"print-color-mode", "monochrome", "ZLControl", "Gray"},
    {"zl-color-render-style", "auto", "ZLColorRenderStyle", "Auto"},
    {"zl-color-render-style", "natural", "ZLColorRenderStyle", "Natural"},
    {"zl-color-render-style", "vivid", "ZLColorRenderStyle", "Vivid"},
    {"zl-color-render-style", "monitor-9300k", "ZLColorRenderStyle", "HighBrightness"},
    {"zl-color-render-style", "digital-camera", "ZLColorRenderStyle", "DigCam"},
    {"zl-color-render-style", "srgb", "ZLColorRenderStyle", "sRGB"},
    {"zl-black-finish", "gloss", "ZLBlackFinish", "Gloss"},
    {"zl-black-finish", "matte", "ZLBlackFinish", "Matte"},

    // Photo enhancement.
    {"print-content-optimize", "photo", "ZLPhotoMode", "True"},
    {"print-content-optimize", "*", "ZLPhotoMode", "False"},

    // Copies: collated copies are made by replaying the job, unless the
    // printer collates.
    {"multiple-document-handling", "separate-documents-collated-copies", "Collate", "True"},
    {"multiple-document-handling", "separate-documents-uncollated-copies", "Collate", "False"},
    {"zl-printer-collates", "true", "ZLHardCollate", "True"},
    {"zl-printer-collates", "false", "ZLHardCollate", "False"},

    // Print density -2..2 from print-darkness -100..100.
    {"print-darkness", "-100..-60", "ZLDensity", "-2"},
    {"print-darkness", "-59..-20", "ZLDensity", "-1"},
    {"print-darkness", "-19..19", "ZLDensity", "0"},
    {"print-darkness", "20..59", "ZLDensity", "1"},
    {"print-darkness", "60..100", "ZLDensity", "2"},

    // Toner, trapping, gloss, drum, checks, weight.
    {"zl-toner-save", "true", "ZLTonerSave", "True"},
    {"zl-toner-save", "false", "ZLTonerSave", "False"},
    {"zl-trapping", "printer-setting", "ZLTrapping", "PrinterSetting"},
    {"zl-trapping", "off", "ZLTrapping", "Off"},
    {"zl-trapping", "narrow", "ZLTrapping", "Narrow"},
    {"zl-trapping", "wide", "ZLTrapping", "Wide"},
    {"zl-high-gloss", "true", "ZLHighGlossMode", "True"},
    {"zl-high-gloss", "false", "ZLHighGlossMode", "False"},
    {"zl-drum-cleaning", "true", "ZLDrumCleaning", "True"},
    {"zl-drum-cleaning", "false", "ZLDrumCleaning", "False"},
    {"zl-paper-size-check", "printer-setting", "ZLPaperSizeCheck", "PrinterDefault"},
    {"zl-paper-size-check", "on", "ZLPaperSizeCheck", "True"},
    {"zl-paper-size-check", "off", "ZLPaperSizeCheck", "False"},
    {"zl-media-weight", "printer-setting", "ZLMediaWeight", "PrinterDefault"},
    {"zl-media-weight", "light", "ZLMediaWeight", "Light"},
    {"zl-media-weight", "medium-light", "ZLMediaWeight", "MediumLight"},
    {"zl-media-weight", "medium", "ZLMediaWeight", "Medium"},
    {"zl-media-weight", "medium-heavy", "ZLMediaWeight", "MediumHeavy"},
    {"zl-media-weight", "heavy", "ZLMediaWeight", "Heavy"},
    {"zl-media-weight", "ultra-heavy", "ZLMediaWeight", "UltraHeavy"},

    // Halftoning of the dithered printers, brightness and contrast.
    {"zl-dither-pattern", "dots", "ZLDitherPattern", "Mesh"},
    {"zl-dither-pattern", "lines", "ZLDitherPattern", "LineArt"},
    {"zl-dither-size", "fine", "ZLDitherSize", "Fine"},
    {"zl-dither-size", "normal", "ZLDitherSize", "Normal"},
    {"zl-dither-size", "coarse", "ZLDitherSize", "Coarse"},
    {"zl-brightness", "-50..50", "ZLColorBrightness", "*"},
    {"zl-brightness", "-100..100", "ZLDitherBrightness", "*"},
    {"zl-contrast", "-50..50", "ZLColorContrast", "*"},
    {"zl-contrast", "-100..100", "ZLDitherContrast", "*"},

    // Job accounting: the printer's switch adds the job-account options to
    // its PPD; the job's name and ID travel in their hexadecimal form.
    {"zl-job-accounting", "true", "*ZLJobAccountName", "None"},
    {"zl-job-accounting", "true", "*ZLJobAccountID", "None"},
    {"zl-job-account-name", "*", "ZLJobAccountName", "#"},
    {"zl-job-account-id", "*", "ZLJobAccountID", "#"},

    // User authentication: the printer's switch declares the MJL job
    // wrapper; without an account the access ID is sent, with one the
    // account and its password.
    {"zl-user-authentication", "true", "*APDialogExtension", "ZELUserAuth"},
    {"zl-user-authentication", "true", "ZLUseUserAuth", "0"},
    {"zl-user-authentication", "true", "ZLUAUserName", ""},
    {"zl-user-authentication", "true", "ZLUAPassword", ""},
    {"zl-user-authentication", "true", "ZLJAUserID", "0"},
    {"zl-user-auth-account", "*", "ZLUseUserAuth", "1"},
    {"zl-user-auth-account", "*", "ZLUAUserName", "*"},
    {"zl-user-auth-password", "*", "ZLUAPassword", "*"},
};
const size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

const VendorSetting kVendorSettings[] = {
    {"zl-color-matching", VendorType::Keyword, "ZLControl"},
    {"zl-color-render-style", VendorType::Keyword, "ZLColorRenderStyle"},
    {"zl-black-finish", VendorType::Keyword, "ZLBlackFinish"},
    {"zl-toner-save", VendorType::Boolean, "ZLTonerSave"},
    {"zl-trapping", VendorType::Keyword, "ZLTrapping"},
    {"zl-high-gloss", VendorType::Boolean, "ZLHighGlossMode"},
    {"zl-drum-cleaning", VendorType::Boolean, "ZLDrumCleaning"},
    {"zl-paper-size-check", VendorType::Keyword, "ZLPaperSizeCheck"},
    {"zl-media-weight", VendorType::Keyword, "ZLMediaWeight"},
    {"zl-dither-pattern", VendorType::Keyword, "ZLDitherPattern"},
    {"zl-dither-size", VendorType::Keyword, "ZLDitherSize"},
    {"zl-brightness", VendorType::Integer, "ZLColorBrightness|ZLDitherBrightness"},
    {"zl-contrast", VendorType::Integer, "ZLColorContrast|ZLDitherContrast"},
    {"zl-printer-collates", VendorType::Boolean, "ZLHardCollate"},
    {"zl-job-accounting", VendorType::Boolean, nullptr},
    {"zl-user-authentication", VendorType::Boolean, nullptr},
    // Printer-ready (PCL) documents while either of the two is on
    // (PrinterReady.h).
    {"zl-printer-ready-allowed", VendorType::Boolean, nullptr},
    // Job accounting and the authentication account (text; the password is
    // a job attribute only, never announced or a default).
    {"zl-job-account-name", VendorType::Text, nullptr},
    {"zl-job-account-id", VendorType::Text, nullptr},
    {"zl-user-auth-account", VendorType::Text, nullptr},
};
const size_t kVendorSettingCount = sizeof kVendorSettings / sizeof kVendorSettings[0];

namespace {

const char *const kJobOptions[] = {
    "media",          "ZLDensity",       "ZLColorBrightness", "ZLDitherBrightness",
    "ZLColorContrast", "ZLDitherContrast", "ZLJobAccountName",  "ZLJobAccountID",
    "ZLUseUserAuth",  "ZLUAUserName",    "ZLUAPassword",      "ZLJAUserID",
};

bool parseRange(const char *pattern, long *low, long *high)
{
    const char *dots = strstr(pattern, "..");
    if (!dots)
        return false;
    char *end = nullptr;
    *low = strtol(pattern, &end, 10);
    if (end != dots)
        return false;
    *high = strtol(dots + 2, &end, 10);
    return *end == '\0';
}

bool parseInteger(const std::string &text, long *value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    *value = strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

void setValue(Values &out, const std::string &option, const std::string &value)
{
    for (auto &entry : out) {
        if (entry.first == option) {
            entry.second = value;
            return;
        }
    }
    out.emplace_back(option, value);
}

// The row's choice for an IPP value: "*" the value itself, "#" the value in
// hexadecimal.
std::string choiceFor(const SettingRow &row, const std::string &value)
{
    if (strcmp(row.choice, "*") == 0)
        return value;
    if (strcmp(row.choice, "#") == 0)
        return hexText(value);
    return row.choice;
}

const std::string *findValue(const Values &ipp, const char *attribute)
{
    for (const auto &entry : ipp)
        if (entry.first == attribute)
            return &entry.second;
    return nullptr;
}

}  // namespace

bool isJobOption(const char *option)
{
    for (const char *name : kJobOptions)
        if (strcmp(name, option) == 0)
            return true;
    return false;
}

bool isTextSetting(const char *attribute)
{
    for (size_t i = 0; i < kVendorSettingCount; ++i)
        if (strcmp(kVendorSettings[i].attribute, attribute) == 0)
            return kVendorSettings[i].type == VendorType::Text;
    return false;
}

bool rowMatches(const SettingRow &row, const std::string &value)
{
    if (strcmp(row.value, "*") == 0)
        return true;
    long low, high, n;
    if (parseRange(row.value, &low, &high))
        return parseInteger(value, &n) && n >= low && n <= high;
    return value == row.value;
}

std::string customSizeChoice(int widthHmm, int lengthHmm)
{
    // Points with two decimals, as CUPS writes a custom size.
    auto points = [](int hmm) { return static_cast<long>(hmm * 72.0 / 2540.0 * 100.0 + 0.5); };
    long w = points(widthHmm), h = points(lengthHmm);
    char text[64];
    snprintf(text, sizeof text, "Custom.%ld.%02ldx%ld.%02ld", w / 100, w % 100, h / 100, h % 100);
    return text;
}

std::string hexText(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Values mapToOptions(const Values &ipp)
{
    Values out;
    size_t i = 0;
    while (i < kSettingCount) {
        // The rows of one attribute are consecutive.
        const char *attribute = kSettings[i].attribute;
        size_t end = i;
        while (end < kSettingCount && strcmp(kSettings[end].attribute, attribute) == 0)
            ++end;
        if (const std::string *value = findValue(ipp, attribute)) {
            bool matched = false;
            for (size_t r = i; r < end; ++r) {
                const SettingRow &row = kSettings[r];
                if (strcmp(row.value, "*") != 0 && rowMatches(row, *value)) {
                    matched = true;
                    setValue(out, row.option, choiceFor(row, *value));
                }
            }
            if (!matched) {
                for (size_t r = i; r < end; ++r) {
                    const SettingRow &row = kSettings[r];
                    if (strcmp(row.value, "*") == 0)
                        setValue(out, row.option, choiceFor(row, *value));
                }
            }
        }
        i = end;
    }
    return out;
}

std::vector<const SettingRow *> offeredRows(ppd_file_t *ppd, const char *attribute)
{
    std::vector<const SettingRow *> rows;
    for (size_t i = 0; i < kSettingCount; ++i) {
        const SettingRow &row = kSettings[i];
        if (strcmp(row.attribute, attribute) != 0 || strcmp(row.value, "*") == 0)
            continue;
        if (row.option[0] == '*') {
            rows.push_back(&row);
            continue;
        }
        if (strcmp(row.option, "media") == 0) {
            if (legacy::ppdFindChoice(legacy::ppdFindOption(ppd, "PageSize"), row.choice))
                rows.push_back(&row);
            continue;
        }
        if (isJobOption(row.option)) {
            if (strcmp(row.option, "ZLDensity") == 0 || legacy::ppdFindOption(ppd, row.option))
                rows.push_back(&row);
            continue;
        }
        if (legacy::ppdFindChoice(legacy::ppdFindOption(ppd, row.option), row.choice))
            rows.push_back(&row);
    }
    return rows;
}

}  // namespace zlapp
