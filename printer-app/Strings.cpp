// The ZL settings' texts per language (see Strings.h).

#include "Strings.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "CupsLegacy.h"
#include "Settings.h"

namespace zlapp {

const char *const kStringLanguages[] = {"en", "ja", "de", "fr"};
const size_t kStringLanguageCount = sizeof kStringLanguages / sizeof kStringLanguages[0];

namespace {

// Texts that no PPD option gives: the settings of the application itself
// and the ZL Settings page's own lines (PAPPL translates "Save Changes",
// "Changes saved." and "Invalid form data." itself).
struct OwnText {
    const char *key;
    const char *text[4];  // en, ja, de, fr
};

const OwnText kOwnTexts[] = {
    {"ZL Settings", {"ZL Settings", "ZL設定", "ZL-Einstellungen", "Paramètres ZL"}},
    {"A value is not supported.",
     {"A value is not supported.", "サポートされていない値があります。",
      "Ein Wert wird nicht unterstützt.", "Une valeur n'est pas prise en charge."}},
    {"Unable to save the changes.",
     {"Unable to save the changes.", "変更を保存できませんでした。",
      "Die Änderungen konnten nicht gespeichert werden.",
      "Impossible d'enregistrer les modifications."}},
    {"zl-job-accounting",
     {"Job Accounting", "部門管理", "Auftragsabrechnung", "Comptabilité des travaux"}},
    {"zl-job-accounting.true", {"On", "オン", "Ein", "Activé"}},
    {"zl-job-accounting.false", {"Off", "オフ", "Aus", "Désactivé"}},
    {"zl-user-authentication",
     {"User Authentication", "ユーザー認証", "Benutzerauthentifizierung",
      "Authentification des utilisateurs"}},
    {"zl-user-authentication.true", {"On", "オン", "Ein", "Activé"}},
    {"zl-user-authentication.false", {"Off", "オフ", "Aus", "Désactivé"}},
    {"zl-printer-ready-allowed",
     {"Printer-Ready Documents with Accounting", "部門管理中のプリンター用データ",
      "Druckfertige Dokumente bei Abrechnung", "Documents prêts à imprimer avec comptabilité"}},
    {"zl-printer-ready-allowed.true", {"Accepted", "受け付ける", "Angenommen", "Acceptés"}},
    {"zl-printer-ready-allowed.false", {"Refused", "拒否する", "Abgelehnt", "Refusés"}},
    {"zl-job-account-name", {"Account Name", "部門名", "Kontoname", "Nom du compte"}},
    {"zl-job-account-id", {"Account ID", "部門ID", "Konto-ID", "ID du compte"}},
    {"zl-user-auth-account",
     {"Authentication Account", "認証アカウント", "Authentifizierungskonto",
      "Compte d'authentification"}},
};

int languageIndex(const std::string &language)
{
    for (size_t i = 0; i < kStringLanguageCount; ++i)
        if (language == kStringLanguages[i])
            return static_cast<int>(i);
    return -1;
}

// The English texts of our PPDs are ISO Latin-1 (their LanguageEncoding);
// the translations are UTF-8, as CUPS reads them.
std::string latin1ToUtf8(const char *text)
{
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

// A string of a strings file: quotes and backslashes escaped, control
// characters dropped.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out + "\"";
}

// The PPD and option behind a vendor setting ("A|B": the first option
// found, in the first PPD that has it).
bool findOption(const std::vector<ppd_file_t *> &ppds, const char *options, ppd_file_t **ppd,
                ppd_option_t **option)
{
    std::string list = options;
    size_t start = 0;
    while (start <= list.size()) {
        size_t bar = list.find('|', start);
        const std::string name = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        for (ppd_file_t *candidate : ppds) {
            if (ppd_option_t *found = candidate ? legacy::ppdFindOption(candidate, name.c_str()) : nullptr) {
                *ppd = candidate;
                *option = found;
                return true;
            }
        }
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return false;
}

// An option's text in the language, or empty.
std::string optionText(ppd_file_t *ppd, ppd_option_t *option, const std::string &language)
{
    if (language == "en")
        return latin1ToUtf8(option->text);
    ppd_attr_t *attr = legacy::ppdFindAttr(ppd, (language + ".Translation").c_str(), option->keyword);
    return attr && attr->text[0] ? attr->text : "";
}

// A choice's text in the language, or empty.
std::string choiceText(ppd_file_t *ppd, ppd_option_t *option, const char *choice,
                       const std::string &language)
{
    if (language == "en") {
        ppd_choice_t *found = legacy::ppdFindChoice(option, choice);
        return found ? latin1ToUtf8(found->text) : "";
    }
    ppd_attr_t *attr = legacy::ppdFindAttr(ppd, (language + "." + option->keyword).c_str(), choice);
    return attr && attr->text[0] ? attr->text : "";
}

}  // namespace

std::string settingStrings(const std::vector<ppd_file_t *> &ppds, const std::string &language)
{
    const int index = languageIndex(language);
    if (index < 0)
        return "";
    // No comments: PAPPL 1.3 misreads the line after one.
    std::string out;
    std::set<std::string> keys;
    auto add = [&](const std::string &key, const std::string &text) {
        if (!text.empty() && keys.insert(key).second)
            out += quoted(key) + " = " + quoted(text) + ";\n";
    };
    for (const OwnText &own : kOwnTexts)
        add(own.key, own.text[index]);
    for (size_t i = 0; i < kVendorSettingCount; ++i) {
        const VendorSetting &setting = kVendorSettings[i];
        ppd_file_t *ppd = nullptr;
        ppd_option_t *option = nullptr;
        if (!setting.option || !findOption(ppds, setting.option, &ppd, &option))
            continue;
        add(setting.attribute, optionText(ppd, option, language));
        // The values: the table's rows from this attribute to a choice of
        // this option (ranges and "*" rows carry numbers or text).
        for (size_t r = 0; r < kSettingCount; ++r) {
            const SettingRow &row = kSettings[r];
            if (strcmp(row.attribute, setting.attribute) != 0 || strcmp(row.option, option->keyword) != 0 ||
                strcmp(row.value, "*") == 0 || strstr(row.value, "..") || strcmp(row.choice, "*") == 0 ||
                strcmp(row.choice, "#") == 0)
                continue;
            add(std::string(setting.attribute) + "." + row.value,
                choiceText(ppd, option, row.choice, language));
        }
    }
    return out;
}

std::string settingStringsOf(const std::vector<std::string> &ppdFiles, const std::string &language)
{
    const char *before = getenv("LC_ALL");
    const std::string saved = before ? before : "";
    setenv("LC_ALL", language.c_str(), 1);
    std::vector<ppd_file_t *> ppds;
    for (const std::string &file : ppdFiles)
        if (ppd_file_t *ppd = legacy::ppdOpenFile(file.c_str()))
            ppds.push_back(ppd);
    if (before)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    std::string strings = settingStrings(ppds, language);
    for (ppd_file_t *ppd : ppds)
        legacy::ppdClose(ppd);
    return strings;
}

}  // namespace zlapp
