// What a print dialog shows for the PPDs' options: libcups opens a PPD and
// localizes it (ppdLocalize) for the language of the process's locale. The
// program runs once per language, each run under its own LANG
// (tests/CMakeLists.txt): ja_JP.UTF-8, de_DE.UTF-8, fr_FR.UTF-8, and C for
// the English texts. libcups takes the language once per process, so one run
// checks one language. ZL_L10N_PPD_DIR=<folder> checks the PPDs of that
// folder instead of the tree's (scripts/check-package.sh: the installed ones).

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <gtest/gtest.h>

#include "CupsLegacy.h"

namespace {

enum Lang { En, Ja, De, Fr };

struct Texts {
    const char *en, *ja, *de, *fr;
    const char *of(Lang l) const { return l == Ja ? ja : l == De ? de : l == Fr ? fr : en; }
};

// The PPDs of the tree, or those of another folder (ZL_L10N_PPD_DIR), such
// as the installed ones.
std::string ppdDir()
{
    const char *dir = getenv("ZL_L10N_PPD_DIR");
    return dir && *dir ? dir : ZL_SOURCE_DIR "/ppd";
}
const std::string kColorPath = ppdDir() + "/ZLColorLaser.ppd";
const std::string kDitherPath = ppdDir() + "/ZLColorLaser-Dither.ppd";
const char *const kColor = kColorPath.c_str();
const char *const kDither = kDitherPath.c_str();

// The language this run was started for, from LANG as the test runner set it.
Lang askedLanguage()
{
    const char *lang = getenv("LANG");
    std::string l = lang ? lang : "";
    if (l.rfind("ja", 0) == 0)
        return Ja;
    if (l.rfind("de", 0) == 0)
        return De;
    if (l.rfind("fr", 0) == 0)
        return Fr;
    return En;
}

// The process's locale from its environment, as a dialog program sets it.
// Null when the locale is not installed on this system.
const char *setUpLocale()
{
    static const char *name = [] {
        const char *n = setlocale(LC_ALL, "");
        return n ? strdup(n) : nullptr;
    }();
    return name;
}

struct PpdCloser {
    void operator()(ppd_file_t *p) const { legacy::ppdClose(p); }
};
using Ppd = std::unique_ptr<ppd_file_t, PpdCloser>;

// The PPD as libcups reads it, localized for this process's language or
// (localize false) with its English texts.
Ppd openPpd(const char *path, bool localize)
{
    setUpLocale();
    Ppd ppd(legacy::ppdOpenFile(path));
    if (ppd && localize) {
        EXPECT_EQ(legacy::ppdLocalize(ppd.get()), 0) << path;
    }
    return ppd;
}

bool validUtf8(const char *s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        int extra = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && *p < 0xC2))
            return false;
        ++p;
        for (int i = 0; i < extra; ++i, ++p)
            if ((*p & 0xC0) != 0x80)
                return false;
    }
    return true;
}

// Every option of a PPD by keyword.
std::map<std::string, ppd_option_t *> optionsOf(ppd_file_t *ppd)
{
    std::map<std::string, ppd_option_t *> all;
    for (ppd_option_t *o = legacy::ppdFirstOption(ppd); o; o = legacy::ppdNextOption(ppd))
        all[o->keyword] = o;
    return all;
}

// PageRegion mirrors PageSize and is no option of its own in a dialog.
bool shownInDialogs(const ppd_option_t *o) { return strcmp(o->keyword, "PageRegion") != 0; }

TEST(PpdTranslations, TheLocaleOfTheRunIsInstalled)
{
    Lang lang = askedLanguage();
    const char *locale = setUpLocale();
    ASSERT_NE(locale, nullptr) << "the locale LANG=" << getenv("LANG")
                               << " is not installed (locale-gen; scripts/setup-deps.sh generates it)";
    cups_lang_t *cupsLang = cupsLangDefault();
    ASSERT_NE(cupsLang, nullptr);
    const char *code = lang == Ja ? "ja" : lang == De ? "de" : lang == Fr ? "fr" : nullptr;
    if (code) {
        EXPECT_EQ(std::string(cupsLang->language).substr(0, 2), code) << "libcups's language";
    }
}

// What the dialogs show: option names and choice texts of both PPDs,
// including the shared On/Off and Printer Setting words, a page size, a
// number that stays as it is and the PPD's one group.
TEST(PpdTranslations, OptionAndChoiceTextsAreThoseOfTheLanguage)
{
    struct Row {
        const char *ppd, *option, *choice;  // choice null: the option's own text
        Texts text;
    };
    const Row rows[] = {
        {kColor, "ZLControl", nullptr, {"Color Mode", "カラーモード", "Farbmodus", "Mode couleur"}},
        {kColor, "ZLControl", "Gray", {"Grayscale", "グレースケール", "Graustufen", "Niveaux de gris"}},
        {kColor, "ZLControl", "NoPrCm",
         {"No Color Matching", "カラーマッチングなし", "Kein Farbabgleich", "Sans correspondance des couleurs"}},
        {kColor, "ZLDuplex", nullptr,
         {"Two-Sided Printing", "両面印刷", "Beidseitiger Druck", "Impression recto verso"}},
        {kColor, "ZLDuplex", "DuplexNoTumble",
         {"Long-Edge Binding", "長辺とじ", "Bindung an der langen Kante", "Reliure côté long"}},
        {kColor, "ZLDuplex", "DuplexTumble",
         {"Short-Edge Binding", "短辺とじ", "Bindung an der kurzen Kante", "Reliure côté court"}},
        {kColor, "ZLDuplex", "None", {"Off", "オフ", "Aus", "Désactivé"}},
        {kColor, "ZLPaperSource", "MPT", {"Multi-Purpose Tray", "手差しトレイ", "Mehrzweckfach", "Bac multifonction"}},
        {kColor, "ZLMediaType", nullptr, {"Media Type", "用紙種類", "Papiersorte", "Type de papier"}},
        {kColor, "ZLMediaType", "Plain", {"Plain", "普通紙", "Normalpapier", "Papier ordinaire"}},
        {kColor, "ZLMediaType", "PrinterDefault",
         {"Printer Setting", "プリンターの設定", "Druckereinstellung", "Réglage de l'imprimante"}},
        {kColor, "ZLTonerSave", "True", {"On", "オン", "Ein", "Activé"}},
        {kColor, "ZLColorRenderStyle", "DigCam",
         {"Digital Camera", "デジタルカメラ", "Digitalkamera", "Appareil photo numérique"}},
        {kColor, "PageSize", nullptr, {"Media Size", "用紙サイズ", "Papierformat", "Taille du papier"}},
        {kColor, "PageSize", "Env10", {"Envelope #10", "封筒 #10", "Umschlag #10", "Enveloppe n° 10"}},
        {kColor, "PageSize", "A4", {"A4", "A4", "A4", "A4"}},
        {kColor, "PageSize", "Custom",
         {"Custom", "ユーザー定義サイズ", "Benutzerdefiniertes Format", "Taille personnalisée"}},
        {kColor, "ZLResolution", "1200x1200dpi", {"1200 dpi", "1200 dpi", "1200 dpi", "1200 ppp"}},
        {kDither, "ZLDitherPattern", nullptr, {"Halftone Pattern", "ハーフトーンパターン", "Rastermuster", "Motif de trame"}},
        {kDither, "ZLDitherSize", "Coarse", {"Coarse", "粗い", "Grob", "Grossière"}},
        {kDither, "ZLDitherBrightness", nullptr, {"Brightness", "明るさ", "Helligkeit", "Luminosité"}},
        {kDither, "ZLDitherBrightness", "10", {"+10", "+10", "+10", "+10"}},
        {kDither, "ZLResolution", "600x1200dpi",
         {"600 x 1200 dpi", "600 x 1200 dpi", "600 x 1200 dpi", "600 x 1200 ppp"}},
        {kDither, "Collate", nullptr, {"Collate Copies", "部単位で印刷", "Kopien sortieren", "Assembler les copies"}},
    };
    Lang lang = askedLanguage();
    std::map<std::string, Ppd> ppds;
    for (const char *path : {kColor, kDither}) {
        ppds[path] = openPpd(path, true);
        ASSERT_TRUE(ppds[path]) << path;
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.ppd) + " " + row.option + (row.choice ? std::string(" ") + row.choice : ""));
        ppd_option_t *option = legacy::ppdFindOption(ppds[row.ppd].get(), row.option);
        ASSERT_NE(option, nullptr);
        if (!row.choice) {
            EXPECT_STREQ(option->text, row.text.of(lang));
            continue;
        }
        ppd_choice_t *choice = legacy::ppdFindChoice(option, row.choice);
        ASSERT_NE(choice, nullptr);
        EXPECT_STREQ(choice->text, row.text.of(lang));
    }
    // Every option of these PPDs sits in libcups's one default group.
    const Texts general{"General", "一般", "Allgemein", "Général"};
    for (auto &[path, ppd] : ppds) {
        ASSERT_EQ(ppd->num_groups, 1) << path;
        EXPECT_STREQ(ppd->groups[0].text, general.of(lang)) << path;
    }
}

// The custom page size's dialog fields.
TEST(PpdTranslations, CustomPageSizeFields)
{
    Lang lang = askedLanguage();
    Ppd ppd = openPpd(kColor, true);
    ASSERT_TRUE(ppd);
    ppd_coption_t *custom = legacy::ppdFindCustomOption(ppd.get(), "PageSize");
    ASSERT_NE(custom, nullptr);
    const struct {
        const char *param;
        Texts text;
    } rows[] = {
        {"Width", {"Width", "幅", "Breite", "Largeur"}},
        {"Height", {"Height", "高さ", "Höhe", "Hauteur"}},
    };
    for (const auto &row : rows) {
        ppd_cparam_t *param = legacy::ppdFindCustomParam(custom, row.param);
        ASSERT_NE(param, nullptr) << row.param;
        EXPECT_STREQ(param->text, row.text.of(lang)) << row.param;
    }
}

// Every option of both PPDs, not only the table above: in a translated
// language each option has a name of that language (never the English one
// left over), and every text is whole UTF-8 that fits libcups's text field
// with room to spare (a longer translation would be cut, possibly inside a
// character). In English nothing changes.
TEST(PpdTranslations, EveryOptionIsNamedInTheLanguage)
{
    Lang lang = askedLanguage();
    for (const char *path : {kColor, kDither}) {
        SCOPED_TRACE(path);
        Ppd english = openPpd(path, false);
        Ppd local = openPpd(path, true);
        ASSERT_TRUE(english && local);
        auto englishOptions = optionsOf(english.get());
        auto localOptions = optionsOf(local.get());
        ASSERT_EQ(englishOptions.size(), localOptions.size());
        for (auto &[keyword, option] : localOptions) {
            SCOPED_TRACE(keyword);
            ppd_option_t *base = englishOptions.at(keyword);
            if (lang == En || !shownInDialogs(option)) {
                EXPECT_STREQ(option->text, base->text);
            } else {
                EXPECT_STRNE(option->text, base->text) << "the option keeps its English name";
            }
            EXPECT_TRUE(validUtf8(option->text)) << option->text;
            EXPECT_LT(strlen(option->text), sizeof(option->text) - 1) << option->text;
            ASSERT_EQ(option->num_choices, base->num_choices);
            for (int i = 0; i < option->num_choices; ++i) {
                const ppd_choice_t &c = option->choices[i];
                EXPECT_STREQ(c.choice, base->choices[i].choice) << "choice names never change";
                if (lang == En) {
                    EXPECT_STREQ(c.text, base->choices[i].text) << c.choice;
                }
                EXPECT_NE(c.text[0], '\0') << c.choice;
                EXPECT_TRUE(validUtf8(c.text)) << c.choice << ": " << c.text;
                EXPECT_LT(strlen(c.text), sizeof(c.text) - 1) << c.choice << ": " << c.text;
            }
        }
    }
}

// The two PPDs share most options; a dialog must name them alike in both.
TEST(PpdTranslations, SharedOptionsReadAlikeInBothPpds)
{
    Ppd color = openPpd(kColor, true);
    Ppd dither = openPpd(kDither, true);
    ASSERT_TRUE(color && dither);
    auto colorOptions = optionsOf(color.get());
    int shared = 0;
    for (auto &[keyword, option] : optionsOf(dither.get())) {
        auto other = colorOptions.find(keyword);
        if (other == colorOptions.end())
            continue;
        ++shared;
        SCOPED_TRACE(keyword);
        EXPECT_STREQ(option->text, other->second->text);
        for (int i = 0; i < option->num_choices; ++i) {
            const ppd_choice_t &c = option->choices[i];
            if (ppd_choice_t *o = legacy::ppdFindChoice(other->second, c.choice)) {
                EXPECT_STREQ(c.text, o->text) << c.choice;
            }
        }
    }
    EXPECT_GE(shared, 6);
}

}  // namespace
