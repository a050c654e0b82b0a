// The settings table against our real PPDs: what a job's IPP values become
// for the filter, and what each driver offers.

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "CupsLegacy.h"

#include "Settings.h"
#include "Strings.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using zlapp::Values;

namespace {

// Later pairs overwrite earlier ones for the same option, so the tests see the value that finally
// holds, not the order or number of the pairs mapToOptions returned.
std::map<std::string, std::string> mapped(const Values &ipp)
{
    std::map<std::string, std::string> out;
    for (const auto &entry : zlapp::mapToOptions(ipp))
        out[entry.first] = entry.second;
    return out;
}

// Opens a PPD from the source tree's ppd folder and closes it when the test's scope ends. The
// pointer can be null after a failed open, which is why the tests assert it before use. Don't copy
// a Ppd: both copies would close the same file.
struct Ppd {
    explicit Ppd(const char *name)
        : ppd(legacy::ppdOpenFile((std::string(ZL_SOURCE_DIR) + "/ppd/" + name).c_str()))
    {
    }
    ~Ppd() { legacy::ppdClose(ppd); }
    ppd_file_t *ppd;
};

// The values offered for one attribute, in table order. A value can have several rows, as "manual"
// does when it sets both ZLPaperSource and ZLManualFeed, so equal neighbours are folded into one.
// Only neighbours are compared: the rows of one value must stand together in the table or it
// appears twice here.
std::vector<std::string> offered(ppd_file_t *ppd, const char *attribute)
{
    std::vector<std::string> values;
    for (const zlapp::SettingRow *row : zlapp::offeredRows(ppd, attribute))
        if (values.empty() || values.back() != row->value)
            values.push_back(row->value);
    return values;
}

}  // namespace

// One value per attribute, checked against the option it turns into. Indexing the map with an
// option that was not set yields an empty string, so a lost mapping fails the comparison instead
// of passing unnoticed.
TEST(SettingsTable, DefaultsAndOverrides)
{
    auto m = mapped({{"media", "na_letter_8.5x11in"},
                     {"sides", "one-sided"},
                     {"print-color-mode", "auto"},
                     {"zl-color-matching", "office"},
                     {"media-source", "manual"},
                     {"multiple-document-handling", "separate-documents-uncollated-copies"}});
    EXPECT_EQ(m["media"], "Letter");
    EXPECT_EQ(m["ZLDuplex"], "None");
    EXPECT_EQ(m["ZLControl"], "Office");  // auto colour keeps the colour matching
    // One IPP value can set more than one option: "manual" picks the paper source and also
    // switches manual feed on.
    EXPECT_EQ(m["ZLPaperSource"], "MPT");
    EXPECT_EQ(m["ZLManualFeed"], "True");
    EXPECT_EQ(m["Collate"], "False");

    // Monochrome replaces the colour-matching choice whatever the order.
    m = mapped({{"print-color-mode", "monochrome"}, {"zl-color-matching", "office"}});
    EXPECT_EQ(m["ZLControl"], "Gray");
}

// A row that accepts any value is a fallback. A size with its own row keeps that row's choice, as
// iso_a4_210x297mm gives A4, while a size without one, as na_govt-letter_8x10in, ends up as
// Custom.
TEST(SettingsTable, AnyValueRowsOnlyWhenNothingElseMatched)
{
    EXPECT_EQ(mapped({{"media", "iso_a4_210x297mm"}})["media"], "A4");
    EXPECT_EQ(mapped({{"media", "custom"}})["media"], "Custom");
    EXPECT_EQ(mapped({{"media", "na_govt-letter_8x10in"}})["media"], "Custom");
    EXPECT_EQ(mapped({{"print-content-optimize", "photo"}})["ZLPhotoMode"], "True");
    EXPECT_EQ(mapped({{"print-content-optimize", "text"}})["ZLPhotoMode"], "False");
}

// The steps change at 20 and 60 on either side of zero, and the cases sit on both sides of each
// threshold: 19 still gives 0 while 20 gives 1, and -59 gives -1 while -60 gives -2.
TEST(SettingsTable, DarknessSteps)
{
    const struct {
        int darkness;
        const char *density;
    } cases[] = {{-100, "-2"}, {-60, "-2"}, {-59, "-1"}, {-20, "-1"}, {-19, "0"}, {0, "0"},
                 {19, "0"},    {20, "1"},   {59, "1"},   {60, "2"},   {100, "2"}};
    for (const auto &c : cases)
        EXPECT_EQ(mapped({{"print-darkness", std::to_string(c.darkness)}})["ZLDensity"], c.density)
            << c.darkness;
    // A darkness above 100 is dropped, not clamped to the top step. count is used because indexing
    // the map would itself create the entry.
    EXPECT_EQ(mapped({{"print-darkness", "101"}}).count("ZLDensity"), 0u);
}

// One brightness value feeds two options with different ranges. 20 fits both, whereas -80 fits
// only the dither option, and the colour option is then left out entirely instead of receiving a
// clamped number.
TEST(SettingsTable, BrightnessGoesToTheOptionsWhoseRangeHoldsIt)
{
    auto m = mapped({{"zl-brightness", "20"}});
    EXPECT_EQ(m["ZLColorBrightness"], "20");
    EXPECT_EQ(m["ZLDitherBrightness"], "20");
    m = mapped({{"zl-brightness", "-80"}});
    EXPECT_EQ(m.count("ZLColorBrightness"), 0u);
    EXPECT_EQ(m["ZLDitherBrightness"], "-80");
}

// Accounting and authentication are separate switches that each bring a group of options. The
// starred and unstarred names are different keys, so both ZLJobAccountName entries are expected
// side by side.
TEST(SettingsTable, AccountingAndAuthentication)
{
    auto m = mapped({{"zl-job-accounting", "true"},
                     {"zl-job-account-name", "Team A"},
                     {"zl-job-account-id", "42"},
                     {"zl-user-authentication", "true"},
                     {"zl-user-auth-account", "alice"},
                     {"zl-user-auth-password", "s3cret"}});
    EXPECT_EQ(m["*ZLJobAccountName"], "None");
    EXPECT_EQ(m["*ZLJobAccountID"], "None");
    // Account name and ID are written as the hex codes of their characters: T is 54, the space 20
    // and A 41. The ID is treated as text too, so "42" becomes 3432, the codes of its two digits.
    // The user name and password below stay as typed.
    EXPECT_EQ(m["ZLJobAccountName"], "5465616D2041");
    EXPECT_EQ(m["ZLJobAccountID"], "3432");
    EXPECT_EQ(m["*APDialogExtension"], "ZELUserAuth");
    EXPECT_EQ(m["ZLUseUserAuth"], "1");
    EXPECT_EQ(m["ZLUAUserName"], "alice");
    EXPECT_EQ(m["ZLUAPassword"], "s3cret");
    EXPECT_EQ(m["ZLJAUserID"], "0");

    // Without an account: the access-ID form, every option present.
    m = mapped({{"zl-user-authentication", "true"}});
    EXPECT_EQ(m["ZLUseUserAuth"], "0");
    // Only the presence of the two options is checked here, not their value.
    EXPECT_EQ(m.count("ZLUAUserName"), 1u);
    EXPECT_EQ(m.count("ZLUAPassword"), 1u);
    // Switched off, nothing of it reaches the filter.
    m = mapped({{"zl-user-authentication", "false"}, {"zl-job-accounting", "false"}});
    EXPECT_TRUE(m.empty());
}

TEST(SettingsTable, CustomSizesInPointsWithHundredths)
{
    // The arguments are hundredths of a millimetre and the result is in points, 72 to the inch:
    // 21590 * 72 / 2540 = 612.00. In the second case 14800 * 72 / 2540 = 419.527..., which must
    // round to 419.53.
    EXPECT_EQ(zlapp::customSizeChoice(21590, 27940), "Custom.612.00x792.00");
    EXPECT_EQ(zlapp::customSizeChoice(10000, 14800), "Custom.283.46x419.53");
}

// Every PPD choice the table names exists in one of our PPDs: a misspelt
// choice would silently leave the PPD default in force.
TEST(SettingsTable, EveryChoiceExistsInAPpd)
{
    Ppd colour("ZLColorLaser.ppd"), dither("ZLColorLaser-Dither.ppd");
    ASSERT_TRUE(colour.ppd && dither.ppd);
    const char *absent[] = {"ZLBlackFinish", "ZLDrumCleaning"};  // no shipped PPD has them
    for (size_t i = 0; i < zlapp::kSettingCount; ++i) {
        const zlapp::SettingRow &row = zlapp::kSettings[i];
        // Starred options and job options are not looked up under their own name. Media is the
        // exception: its choices must exist as PageSize choices of the colour PPD, apart from
        // Custom, which is left out of the check.
        if (row.option[0] == '*' || zlapp::isJobOption(row.option)) {
            if (strcmp(row.option, "media") == 0 && strcmp(row.choice, "Custom") != 0) {
                EXPECT_TRUE(legacy::ppdFindChoice(legacy::ppdFindOption(colour.ppd, "PageSize"), row.choice))
                    << row.choice;
            }
            continue;
        }
        bool skip = false;
        for (const char *a : absent)
            skip = skip || strcmp(a, row.option) == 0;
        if (skip)
            continue;
        // One of the two PPDs is enough, because some options belong to a single driver, such as
        // the dither pattern.
        const bool found = legacy::ppdFindChoice(legacy::ppdFindOption(colour.ppd, row.option), row.choice) ||
                           legacy::ppdFindChoice(legacy::ppdFindOption(dither.ppd, row.option), row.choice);
        EXPECT_TRUE(found) << row.attribute << " " << row.value << " -> " << row.option << "="
                           << row.choice;
    }
}

// The lists are compared with their order, so moving rows in the table or adding a value to a PPD
// shows up here. An empty list means the driver does not offer that setting at all.
TEST(SettingsTable, WhatEachDriverOffers)
{
    Ppd colour("ZLColorLaser.ppd"), dither("ZLColorLaser-Dither.ppd");
    ASSERT_TRUE(colour.ppd && dither.ppd);
    EXPECT_EQ(offered(colour.ppd, "printer-resolution"),
              (std::vector<std::string>{"300x300dpi", "600x600dpi", "1200x1200dpi"}));
    EXPECT_EQ(offered(dither.ppd, "printer-resolution"),
              (std::vector<std::string>{"300x300dpi", "600x600dpi", "600x1200dpi", "1200x1200dpi"}));
    EXPECT_EQ(offered(colour.ppd, "media-source"),
              (std::vector<std::string>{"auto", "tray-1", "tray-2", "tray-3", "by-pass-tray", "manual"}));
    EXPECT_TRUE(offered(dither.ppd, "media-source").empty());
    EXPECT_TRUE(offered(dither.ppd, "zl-color-matching").empty());
    EXPECT_EQ(offered(dither.ppd, "zl-dither-pattern"), (std::vector<std::string>{"dots", "lines"}));
    EXPECT_EQ(offered(colour.ppd, "sides"),
              (std::vector<std::string>{"one-sided", "two-sided-long-edge", "two-sided-short-edge"}));
    EXPECT_EQ(offered(colour.ppd, "media").size(), 19u);
}

// The settings' texts per language, from the PPDs through the table.
namespace {

// Reads quoted strings in pairs, key then text, and ignores whatever stands between them, so "a" =
// "b"; gives a -> b. A stray quote outside a string would shift every later pair.
std::map<std::string, std::string> parseStrings(const std::string &file)
{
    std::map<std::string, std::string> out;
    size_t pos = 0;
    // Appends the next quoted string to text and returns false when no opening quote is left. A
    // backslash makes the following character literal, so an escaped quote doesn't end the string.
    // Because it appends, the caller has to clear both strings after each pair.
    auto readQuoted = [&](std::string *text) {
        pos = file.find('"', pos);
        if (pos == std::string::npos)
            return false;
        for (++pos; pos < file.size() && file[pos] != '"'; ++pos) {
            if (file[pos] == '\\')
                ++pos;
            *text += file[pos];
        }
        // Step past the closing quote, or the next search would take it for an opening one.
        ++pos;
        return true;
    };
    std::string key, text;
    while (readQuoted(&key) && readQuoted(&text)) {
        EXPECT_EQ(out.count(key), 0u) << "key twice: " << key;
        out[key] = text;
        key.clear();
        text.clear();
    }
    return out;
}

}  // namespace

TEST(SettingStrings, EveryOfferedSettingAndValueInEveryLanguage)
{
    Ppd color("ZLColorLaser.ppd"), dither("ZLColorLaser-Dither.ppd");
    ASSERT_TRUE(color.ppd && dither.ppd);
    const std::vector<ppd_file_t *> ppds = {color.ppd, dither.ppd};
    const std::string folder = std::string(ZL_SOURCE_DIR) + "/ppd/";
    const char *lcAll = getenv("LC_ALL");
    // Copied into a string because the pointer from getenv may not survive a later change of the
    // environment. The placeholder lets an unset variable differ from an empty one.
    const std::string lcAllBefore = lcAll ? lcAll : "(unset)";
    std::map<std::string, std::map<std::string, std::string>> byLanguage;
    for (size_t i = 0; i < zlapp::kStringLanguageCount; ++i)
        byLanguage[zlapp::kStringLanguages[i]] = parseStrings(zlapp::settingStringsOf(
            {folder + "ZLColorLaser.ppd", folder + "ZLColorLaser-Dither.ppd"}, zlapp::kStringLanguages[i]));
    // The language of the environment is put back.
    lcAll = getenv("LC_ALL");
    EXPECT_EQ(lcAll ? lcAll : "(unset)", lcAllBefore);

    // Every vendor setting either PPD offers, and each keyword or boolean
    // value of it, has a text in each language.
    for (ppd_file_t *ppd : ppds) {
        for (size_t v = 0; v < zlapp::kVendorSettingCount; ++v) {
            const char *attribute = zlapp::kVendorSettings[v].attribute;
            const auto rows = zlapp::offeredRows(ppd, attribute);
            // A setting tied to an option is skipped when this PPD has no rows for it. One without
            // an option is still checked, since its own name needs a text even if it has no rows.
            if (zlapp::kVendorSettings[v].option && rows.empty())
                continue;
            for (const auto &[language, strings] : byLanguage) {
                EXPECT_FALSE(strings.count(attribute) == 0 || strings.at(attribute).empty())
                    << language << ": " << attribute;
                for (const zlapp::SettingRow *row : rows) {
                    // Open values, such as ranges, have no text of their own; only fixed values
                    // are looked up.
                    if (strchr(row->choice, '*') || strchr(row->choice, '#') || strstr(row->value, ".."))
                        continue;
                    // A value's text is filed under attribute.value, as in zl-trapping.narrow, and
                    // the setting's own name under the bare attribute.
                    const std::string key = std::string(attribute) + "." + row->value;
                    EXPECT_EQ(strings.count(key), 1u) << language << ": " << key;
                }
            }
        }
    }

    // The texts are the PPDs' own, translations and English alike.
    const auto &ja = byLanguage["ja"], &de = byLanguage["de"], &fr = byLanguage["fr"],
               &en = byLanguage["en"];
    EXPECT_EQ(ja.at("zl-toner-save"), "トナー節約");
    EXPECT_EQ(ja.at("zl-trapping.narrow"), "狭い");
    EXPECT_EQ(de.at("zl-trapping.printer-setting"), "Druckereinstellung");
    EXPECT_EQ(fr.at("zl-toner-save"), "Économie de toner");
    EXPECT_EQ(en.at("zl-toner-save"), "Toner Save");
    EXPECT_EQ(en.at("zl-toner-save.true"), "On");
    // The dithered printer's settings come from its own PPD.
    EXPECT_EQ(de.count("zl-dither-pattern"), 1u);
    // A text with a quote survives the file's quoting.
    EXPECT_EQ(fr.at("zl-printer-collates"), "Assemblage par l'imprimante");
    // An unknown language gives an empty result, not the English texts.
    EXPECT_EQ(zlapp::settingStrings(ppds, "xx"), "");
}
