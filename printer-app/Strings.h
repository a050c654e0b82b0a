// The ZL settings in the users' languages, as PAPPL strings files
// ("key" = "text"; lines), for the web pages.
//
// Keys are the vendor attribute names ("zl-toner-save") and
// "attribute.value" pairs ("zl-trapping.narrow", "zl-toner-save.true"),
// as PAPPL looks them up, plus the ZL Settings page's own texts. The texts
// are the ones our PPDs give a print dialog: an option's English text or
// its "*ll.Translation" line, a choice's English text or its "*ll.Option"
// line, found through the settings table (vendor attribute and value ->
// PPD option and choice). Settings with no PPD option, and the page's own
// texts, come from a small table of their own.
#pragma once

#include <string>
#include <vector>

#include "CupsLegacy.h"

namespace zlapp {

// The languages the application's texts come in.
extern const char *const kStringLanguages[];
extern const size_t kStringLanguageCount;

// The strings file of a language, from the given PPDs (an option is taken
// from the first PPD that has it). Keys without a text in that language are
// left out, so PAPPL shows them untranslated. The PPDs must have been opened
// in that language (libcups keeps the translations of one language only).
std::string settingStrings(const std::vector<ppd_file_t *> &ppds, const std::string &language);

// The same from PPD files, opened in the language. libcups takes the
// language from the environment (LC_ALL first): it is set for the opening
// and put back, so call this before the program starts other threads.
std::string settingStringsOf(const std::vector<std::string> &ppdFiles, const std::string &language);

}  // namespace zlapp
